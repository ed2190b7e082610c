#pragma once

namespace quillo::core {

// Sets the C heap up for the engine's way of allocating: a first sync builds tens of
// megabytes of small records on the sync thread and hands them to the main thread. Call it
// first thing in main(), before any thread starts. Does nothing under a sanitizer or off glibc.
void tuneHeapForSync();

} // namespace quillo::core
