#pragma once

namespace quillo::test {

// For answers that cross the fake homeserver, D-Bus or another process: under sanitizers on a
// busy machine they can take seconds. A wait ends as soon as its condition holds.
inline constexpr int kSlowMs = 20000;

} // namespace quillo::test
