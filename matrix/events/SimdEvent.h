#pragma once

#include "matrix/events/RoomEvent.h"
#include "matrix/json/SimdReading.h"

namespace quillo::matrix::simd {

// The buffer a parser reads (from `base` on, the parser's view of it): events read from it share
// its bytes instead of copying them.
struct SourceBytes
{
    const QByteArray *bytes = nullptr;
    const char *base = nullptr;
};

// Reads one event in a single pass: the fields RoomEvent names, plus its bytes for `json` and
// `content` to parse later if ever read. False when the value is not an object; a field of the
// wrong type reads as absent. Throws Broken when the JSON itself breaks.
bool readEvent(od::value value, RoomEvent &out, StringPool &pool, const SourceBytes &source = {});

} // namespace quillo::matrix::simd
