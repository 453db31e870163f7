#pragma once
// The file layer our connections open their databases through: the
// system's own, except that the writes which follow on from each other in a
// database file or its rollback journal are gathered in memory and handed
// to the system as one. A bulk write changes thousands of pages; the engine
// writes each page on its own (and three pieces for each page of the
// journal), and every one of those calls costs more than copying the page.
//
// What another connection or process can see, and what a crash leaves,
// stays as without gathering:
// - gathered writes reach the file before the file is synced, read, sized,
//   truncated, controlled, unlocked or closed, and before any write of
//   another place in it;
// - a database's gathered writes reach its file before its journal is
//   deleted, truncated or has its header written (what ends a transaction),
//   and a journal's before any write to its database reaches the file, so a
//   killed process never leaves changed pages without the journal that
//   undoes them, even with syncing off;
// - a write that fails when handed on fails every later call on that file
//   until its lock is let go: the engine never builds on a write that was
//   lost.
// Write-ahead logs and temporary files pass straight through.
namespace quillo::db {

// The layer's name for sqlite3_open_v2; registered (over the default layer
// at that moment) on the first call.
const char* GatheringVfsName();

} // namespace quillo::db
