#pragma once

// How the program's heap gives memory back to the system after a load.

namespace dravo::memory {

// Keeps the allocator from holding freed memory after a burst: glibc raises its trim and mmap
// thresholds as large blocks are freed (up to 64 MiB of free top a thread's arena keeps), and a
// whole-heap trim does not reach those tops. Fixed thresholds trim each arena as it frees. Called
// once, first thing in main.
void TrimFreedMemoryAsItIsFreed();

// Hands the free pages inside every arena back to the system now.
void ReturnFreedMemory();

}  // namespace dravo::memory
