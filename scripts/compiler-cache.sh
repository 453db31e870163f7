# Sourced by the build scripts: when ccache is installed, every build folder
# compiles through it. Paths are hashed relative to the checkout, so a fresh
# clone elsewhere on the same machine reuses what an earlier build compiled.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$root"
  export CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
