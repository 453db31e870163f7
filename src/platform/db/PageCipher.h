#pragma once
// The page cipher SQLCipher uses for every page it reads or writes, made
// cheaper per page. SQLCipher's OpenSSL provider sets up a new cipher and
// HMAC context, with its key, for each page, and draws each page's random
// reserve (the IV) with a call of its own; a bulk write of thousands of
// pages spends more on that than on the cipher itself. In its place each
// thread keeps its cipher and HMAC contexts keyed for the key last used, and
// a small store of random bytes drawn from SQLCipher's own source in
// larger pieces (dropped in a forked child, which would otherwise repeat
// its parent's IVs). The pages are the same to the byte: AES-256-CBC and
// HMAC-SHA1 as SQLCipher's provider makes them, so any SQLCipher 3.4 reads
// the files, and ours reads theirs.
//
// Only SQLCipher 3.4 with its OpenSSL provider is changed this way; with any
// other library the provider is left as it is.
namespace quillo::db {

// Installs the cheaper functions in SQLCipher's provider, once per process,
// before the first keyed connection. True when installed.
bool InstallPageCipher();

} // namespace quillo::db
