// The process heap under a software rasteriser: freed memory is kept for
// reuse rather than going back to the system after every frame, and is given
// back where much of it was just freed (a screen left).
#pragma once

namespace platform {

// Freed heap stays in the process (raised trim and mapping thresholds).
void KeepFreedHeap();
bool IsFreedHeapKept();
// Gives the free heap back to the system when KeepFreedHeap holds it; nothing
// otherwise (the C library then trims by itself).
void ReturnFreedHeap();
// Times ReturnFreedHeap was asked (for tests).
int FreedHeapReturnRequests();

} // namespace platform
