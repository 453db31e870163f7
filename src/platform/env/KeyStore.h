#pragma once
// The user's key store: named keys in a tree, kept as folders under
// "quillo/registry" in the user's XDG config folder. Key names are paths of
// components separated by "/" or "\" ("Software/Quillo/Updater"); a
// component may not be empty, "." or "..". Names are matched exactly.
#include <QString>

namespace quillo::env {

// Folder of the key store's root.
QString KeyStoreRoot();
// Folder of a key; "" for a name that is not a valid key name.
QString KeyStorePath(const QString& key);
// Opens a key for writing: creates it when missing and checks that it can
// be written to. False when the key cannot be had for writing.
bool KeyStoreOpenForWrite(const QString& key);
// Creates a key with its missing parents (an existing key is fine).
bool KeyStoreCreateKey(const QString& key);
bool KeyStoreKeyExists(const QString& key);

} // namespace quillo::env
