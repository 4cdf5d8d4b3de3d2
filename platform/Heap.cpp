#include "platform/Heap.h"

#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

namespace {

std::atomic<bool> g_kept{false};
std::atomic<int> g_requests{0};

} // namespace

void KeepFreedHeap()
{
#if defined(M_TRIM_THRESHOLD)
    // Mesa's software rasterisers free and regrow their binning memory every
    // frame; with the C library's default trimming that memory goes back to
    // the system and comes back as fresh, zero-filled pages each time, which
    // can double the frame time. Keep freed memory in the heap instead.
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
#endif
#if defined(M_MMAP_THRESHOLD)
    // Setting the trim threshold also stops the C library from raising its
    // mapping threshold as large blocks are freed, so the driver's per-draw
    // vertex storage (a few hundred KiB) would be mapped, faulted in page by
    // page, zero-filled and unmapped on every draw. Keep such blocks in the
    // heap (32 MiB is the largest threshold the library takes).
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
#endif
    g_kept = true;
}

bool IsFreedHeapKept()
{
    return g_kept;
}

void ReturnFreedHeap()
{
    ++g_requests;
#if defined(__GLIBC__)
    if (g_kept) malloc_trim(0);
#endif
}

int FreedHeapReturnRequests()
{
    return g_requests;
}

} // namespace platform
