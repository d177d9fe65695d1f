// The last thread of a team to arrive runs the serial part: once per round,
// after every thread's writes of the round, and its own writes reach every
// thread past the barrier that follows.
#include "fields/arrivals.hpp"

#include <gtest/gtest.h>

#include <omp.h>

#include <vector>

using namespace fluvia;

namespace {

struct RoundResult {
  int serial_runs = 0;      // times the serial part ran, over all rounds
  int bad_sums = 0;         // rounds whose serial part missed a thread's write
  int stale_reads = 0;      // reads after the barrier that missed the serial part's write
};

// Each round: every thread writes round-tagged values into its own slot and
// arrives; the last one sums the slots (all must carry the round) and
// publishes the sum; after the barrier every thread reads it. The slot of
// a thread is written only after the barrier that closed the last round.
RoundResult run_rounds(int threads, int rounds) {
  LastArrival arrival;
  std::vector<long> slots(std::size_t(threads), -1);
  long published = -1;
  RoundResult r;
  std::vector<int> stale(std::size_t(threads), 0);
#pragma omp parallel num_threads(threads)
  {
    const int th = omp_get_thread_num(), nth = omp_get_num_threads();
    for (int round = 0; round < rounds; ++round) {
      // Uneven work, so that the last to arrive changes between rounds.
      volatile long spin = 0;
      for (int s = 0; s < ((th + round) % nth) * 500; ++s) spin = spin + 1;
      slots[std::size_t(th)] = long(round) * 1000 + th;
      if (arrival.last(nth)) {
        ++r.serial_runs;
        long sum = 0;
        for (int m = 0; m < nth; ++m) {
          if (slots[std::size_t(m)] != long(round) * 1000 + m) ++r.bad_sums;
          sum += slots[std::size_t(m)];
        }
        published = sum;
      }
#pragma omp barrier
      const long want = long(round) * 1000 * nth + long(nth) * (nth - 1) / 2;
      if (published != want) ++stale[std::size_t(th)];
#pragma omp barrier
    }
  }
  for (int s : stale) r.stale_reads += s;
  return r;
}

}  // namespace

TEST(LastArrival, SerialPartOncePerRoundSeesAllAndIsSeenByAll) {
  const int rounds = 40;
  for (int threads : {1, 2, 3, 5, 8}) {
    SCOPED_TRACE(threads);
    const RoundResult r = run_rounds(threads, rounds);
    EXPECT_EQ(r.serial_runs, rounds);
    EXPECT_EQ(r.bad_sums, 0);
    EXPECT_EQ(r.stale_reads, 0);
  }
}

// Outside a region the calling thread is the whole team: always the last.
TEST(LastArrival, TeamOfOneAlwaysLast) {
  LastArrival arrival;
  for (int round = 0; round < 3; ++round) EXPECT_TRUE(arrival.last());
}
