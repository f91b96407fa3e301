// The process's resident memory, for telling the log pane's growth from a leak
// (benchmarks and the flood tests).
#pragma once

#include <cstdint>

// Resident set size in bytes; -1 when the system does not say.
std::int64_t ResidentBytes();

// Hands freed heap pages back to the system where the C library can, so that
// resident memory shows what is still in use.
void ReturnFreedMemory();
