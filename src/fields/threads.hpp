// Threads of the grid loops. The loops over the cells and faces of a time
// step run on the OpenMP threads (OMP_NUM_THREADS, else every core), each
// thread taking a fixed block of rows (schedule(static)). Every row is
// computed exactly as on one thread and no real sum is split between
// threads, so the results do not depend on the number of threads. On a
// small grid the start of the threads costs more than the loop itself:
// those loops stay on the calling thread.
//
// A loop's array views are copied into each thread (firstprivate): a view
// shared between the threads is read through memory at every access, since
// the compiler cannot tell that the stores of the loop leave it alone.
#pragma once

#include <cstdint>

#include "fields/conditions.hpp"

namespace fluvia {

inline bool grid_threads() { return std::int64_t(nx) * ny * nz >= 2000; }

// A ghost fill copies a few rows and columns per level, about a nanosecond
// per value: it goes to the threads only when it copies enough values to
// outweigh their start (a few microseconds when they spin, tens when they
// sleep). A fill of one level (a plan-view field) never does.
constexpr std::int64_t kGhostThreadValues = 8192;
inline bool ghost_threads(std::int64_t values) { return values >= kGhostThreadValues && grid_threads(); }

}  // namespace fluvia
