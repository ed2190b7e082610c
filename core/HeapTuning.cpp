#include "core/HeapTuning.h"

#include <cstdint>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QUILLO_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUILLO_SANITIZED 1
#endif

namespace quillo::core {

void tuneHeapForSync()
{
#if defined(__GLIBC__) && !defined(QUILLO_SANITIZED)
    constexpr std::size_t reserve = std::size_t(128) << 20;
    // One arena: records built on the sync thread and freed on the main thread go back to the
    // heap they came from, instead of a second arena that the other thread never reuses.
    mallopt(M_ARENA_MAX, 1);
    // Blocks up to a few megabytes (big lists, long events) come from the heap too, and freed
    // space stays for the next sync instead of going back to the system and faulting in again.
    // Larger buffers (a whole sync answer) keep their own mapping.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(reserve));
    // Reserve address space for the heap in one step (nothing is resident until touched) and
    // ask for transparent huge pages on it: a first sync otherwise spends a quarter of its
    // time in page faults. Where the kernel gives huge pages only on request, this is the request.
    mallopt(M_TOP_PAD, static_cast<int>(reserve));
    auto *const before = static_cast<char *>(sbrk(0));
    // volatile: the compiler may drop a malloc whose block is never used
    void *volatile block = std::malloc(1 << 20);
    std::free(block);
    auto *const after = static_cast<char *>(sbrk(0));
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = (reinterpret_cast<std::uintptr_t>(before) + page - 1) & ~(page - 1);
    if (after > before && reinterpret_cast<std::uintptr_t>(after) > start)
        madvise(reinterpret_cast<void *>(start), reinterpret_cast<std::uintptr_t>(after) - start, MADV_HUGEPAGE);
    mallopt(M_TOP_PAD, 1 << 20);
#endif
}

} // namespace quillo::core
