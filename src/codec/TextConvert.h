#pragma once
// The engine's UTF-8 results into the UTF-16 text of the rest of the
// program in one pass, written straight into the result, sized ahead for
// the longest outcome (one unit a byte). Gives false (and leaves out alone)
// for bytes that are not well-formed UTF-8 or start with a byte-order mark,
// which the caller converts by the library's own rules; for every other
// text the result is the one the library gives.
#include <QString>

#include <cstddef>

namespace quillo::text_convert {

bool DecodeUtf8(const char* bytes, std::size_t size, QString* out);

}  // namespace quillo::text_convert
