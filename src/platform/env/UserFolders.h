#pragma once
// The user's standard folders, as the XDG variables and the home folder
// give them at the time of the call (nothing is cached), and private
// folders of the user.
#include <QString>

namespace quillo::env {

// The Documents folder (XDG_DOCUMENTS_DIR, else ~/Documents); not created.
QString UserDocumentsFolder();
// The config folder (XDG_CONFIG_HOME, else ~/.config); not created.
QString UserConfigFolder();
// The cache folder (XDG_CACHE_HOME, else ~/.cache); not created.
QString UserCacheFolder();

// Makes path a folder that only the user can reach: created with mode 0700
// when missing (missing parents are created as usual); an existing one must
// be a real folder, not a link, owned by the user, and loses any group and
// other permissions. False when path cannot be made so; nothing is deleted.
bool EnsurePrivateFolder(const QString& path);

} // namespace quillo::env
