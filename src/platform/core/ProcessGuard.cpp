/*
 * Sets the core file size limit to zero and clears the dumpable flag, reporting both outcomes
 * together.
 */
#include "ProcessGuard.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace quillo {

bool MakeProcessUndumpable() noexcept
{
    const struct rlimit none {0, 0};
    const bool noCore = ::setrlimit(RLIMIT_CORE, &none) == 0;
    const bool undumpable = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    return noCore && undumpable;
}

} // namespace quillo
