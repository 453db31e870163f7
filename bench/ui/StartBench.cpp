// Start benchmark: the real window (offscreen) started in a fresh home, the
// user's first start, and again in the same home, a later start; each start
// its own process, as the program's own main starts it (StartMeasure.h).
// Prints each start's time to the first paint and CPU until then, the
// median and the best of the rounds, and the first start against a later
// one.
//
//   bench_start [rounds, default 5]   (runs in temporary homes, removed afterwards)
#include "StartMeasure.h"

#include <algorithm>
#include <cstdlib>

int main(int argc, char** argv)
{
    bool child = false;
    const int code = quillo::bench::RunStartChild(argc, argv, &child);
    if (child)
        return code;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    return quillo::bench::MeasureStarts(rounds) ? 0 : 1;
}
