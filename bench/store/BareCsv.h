#pragma once
// The bare CSV reader of the benchmarks' baselines: the export's own file
// (two header lines, then one record a line of quoted values with doubled
// quotes), split with no check of what it holds.
#include <cstring>
#include <string>
#include <vector>

namespace quillo::bench {

// Calls onRow(values) for each record line of the bytes [p, end).
template <class OnRow>
void ForEachBareCsvRow(const char* p, const char* end, OnRow&& onRow)
{
    for (int line = 0; line < 2 && p < end; ++line) {
        p = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        p = p ? p + 1 : end;
    }
    std::vector<std::string> values;
    while (p < end) {
        values.clear();
        while (p < end && *p != '\r' && *p != '\n') {
            std::string value;
            if (*p == '"') {
                ++p;
                while (p < end) {
                    if (*p == '"') {
                        if (p + 1 < end && p[1] == '"') {
                            value += '"';
                            p += 2;
                            continue;
                        }
                        ++p;
                        break;
                    }
                    value += *p++;
                }
            }
            values.push_back(std::move(value));
            if (p < end && *p == ',')
                ++p;
        }
        while (p < end && (*p == '\r' || *p == '\n'))
            ++p;
        onRow(values);
    }
}

} // namespace quillo::bench
