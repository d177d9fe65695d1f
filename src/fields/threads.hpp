// Threads of the grid loops. The loops over the cells and faces of a time
// step run on the OpenMP threads (OMP_NUM_THREADS, else every core). The
// loops of the geometry, the transfers, the ghost fills, the momentum and
// the turbulence hand out their rows in shrinking blocks (schedule(guided)):
// a thread that is held up (by the system, or by rows that cost more, at
// walls and at the surface) takes fewer of the last rows, instead of
// holding up the whole team at the barrier that ends the loop. The other
// loops (the pressure step and the surface, the weighted variables, the
// cell flags, the discharge sections and the time step) keep fixed blocks
// (schedule(static)); in the pressure passes some of them leave out the
// barrier between two loops over the same rows, because fixed blocks of
// equal loops give each thread the rows it wrote itself (those loops must
// keep equal bounds and the static schedule). Which thread forms a row
// never matters: every row is computed exactly as on one thread and no real
// sum is split between threads, so the results do not depend on the number
// of threads or on how the rows fell. On a small grid the start of the
// threads costs more than the loop itself: those loops stay on the calling
// thread.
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

// Two whole counts of each thread of a running region, added up over the
// team: thread th (of nth) writes its pair into its own two slots, and after
// the barrier every thread adds all the slots, so that every thread takes the
// same branch on the totals. Whole counts give the same sum in any order.
// The slots are rewritten only after a later barrier.
inline void team_count_pair(int* slots, int th, int nth, int& a, int& b) {
  slots[2 * th] = a;
  slots[2 * th + 1] = b;
#pragma omp barrier
  a = 0;
  b = 0;
  for (int m = 0; m < nth; ++m) a += slots[2 * m], b += slots[2 * m + 1];
}

}  // namespace fluvia
