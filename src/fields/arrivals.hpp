// The last thread of a team to reach a point runs the serial part there.
//
// A serial piece between two shared loops usually takes a barrier (every
// row done) and a single (one thread works, the others wait at its
// barrier): two waits of the team. Here each thread counts itself in on an
// atomic counter as it arrives; the thread that makes the count whole has
// seen, through the counter, every write the others made before they
// arrived, and runs the serial part at once; the one barrier after it hands
// the serial part's writes to the team. The others go straight to that
// barrier.
//
//   if (arrival.last()) serial();
//   #pragma omp barrier
//
// Each thread of the team calls last() once per round; the team must pass a
// barrier before any thread calls it again (the barrier that follows the
// serial part serves). The last thread sets the count back to zero for the
// next round before that barrier, when every thread has arrived. Called
// outside a region (a team of one), last() is always true.
#pragma once

#include <omp.h>

#include <atomic>

namespace fluvia {

class LastArrival {
 public:
  // True for exactly one thread of the round: the last to arrive.
  bool last() { return last(omp_get_num_threads()); }
  bool last(int nth) {
    if (nth <= 1) return true;
    // Every increment releases the writes of its thread before it, and the
    // last one reads the sum that all of them formed: it acquires them all.
    if (count_.fetch_add(1, std::memory_order_seq_cst) != nth - 1) return false;
    count_.store(0, std::memory_order_relaxed);
    return true;
  }

 private:
  alignas(64) std::atomic<int> count_{0};
};

}  // namespace fluvia
