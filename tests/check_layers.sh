#!/usr/bin/env bash
# Every include of a header under src/ names its folder from src/, and the
# folders lean only on the ones below them: a file of a folder may include
# its own folder's headers and those of the folders listed for it here.
# Prints each include that runs the wrong way and fails if there is one.
set -euo pipefail
src="${1:?usage: check_layers.sh SRC_DIR}"

declare -A below=(
  [platform/core]=""
  [platform/db]="platform/core"
  [platform/tcp]="platform/core"
  [platform/https]="platform/core"
  [platform/env]="platform/core"
  [codec]="platform/core"
  [store]="codec platform/core platform/db"
  [settings]="codec platform/core platform/env"
  [sync]="store settings codec platform/core platform/db platform/tcp"
  [account]="settings codec platform/core platform/env platform/https"
  [ui/widgets]=""
  [ui/list]="ui/widgets store codec settings platform/core"
  [ui/note]="ui/widgets store codec settings platform/core"
  [ui/sync]="ui/widgets sync account store settings codec platform/core platform/https"
  [ui/desktop]="ui/widgets settings platform/core"
  [ui/window]="ui/widgets ui/list ui/note ui/sync ui/desktop sync account store settings codec platform/core platform/db platform/https"
  [app]="ui/window ui/desktop ui/widgets sync account store settings codec platform/core"
)

bad=0
while IFS= read -r file; do
  rel="${file#"$src"/}"
  folder="$(dirname "$rel")"
  if [ -z "${below[$folder]+set}" ]; then
    echo "$rel: its folder has no place in the layers"
    bad=1
    continue
  fi
  while IFS= read -r inc; do
    if [[ "$inc" != */* ]]; then
      # A bare name is a header beside the file.
      if [ ! -f "$(dirname "$file")/$inc" ]; then
        echo "$rel: \"$inc\" is not beside it; name its folder"
        bad=1
      fi
      continue
    fi
    target="$(dirname "$inc")"
    if [ "$target" = "$folder" ]; then
      continue
    fi
    ok=0
    for allowed in ${below[$folder]}; do
      if [ "$target" = "$allowed" ]; then ok=1; fi
    done
    if [ "$ok" = 0 ]; then
      echo "$rel: includes \"$inc\", which its folder may not lean on"
      bad=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find "$src" -name '*.h' -o -name '*.cpp' -o -name '*.h.in' | sort)
if [ "$bad" = 0 ]; then
  echo "layers ok"
fi
exit "$bad"
