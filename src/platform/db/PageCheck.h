#pragma once
// The page authentication of notebook files, checked outside SQLCipher.
//
// Every page of a notebook carries an HMAC-SHA1 made with a key derived from
// the page key, so a page that passes its check proves the key: a file whose
// first page fails under a key while later pages pass is a damaged notebook
// opened with its right password, not a notebook under another password.
#include "KeyDerivation.h"

#include <QString>

namespace quillo::db {

// True when one of the pages after the first (a bounded number of them, as
// far as the file holds whole pages) passes its HMAC check under key with
// the file's salt. False when none does or the file cannot be read.
bool LaterPagesPassWith(const QString& file, const PageKey& key, const FileSalt& salt);

} // namespace quillo::db
