#pragma once
// Keeps the process's memory (notebook passwords and keys, note texts) from
// leaving it through a core file or another process of the same user.

namespace quillo {

// No core file on a crash (core size limit 0, also for the programs this
// one starts) and no dumpable state (no core, no ptrace attach or reading
// of the process's memory by other processes of the user). The first thing
// the program does. False when one of the two could not be set.
bool MakeProcessUndumpable() noexcept;

} // namespace quillo
