// Rows a thread owns: the split of a TeamRows and the check of a hand-over
// between two loop nests of one team.
#include "fields/threads.hpp"

#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <utility>
#include <vector>

using namespace fluvia;

namespace {

struct SplitCase {
  int k0, k1, j0, j1, threads;
};

// The rows each thread of a team of c.threads visits, in its order.
std::vector<std::vector<std::pair<int, int>>> rows_by_thread(const SplitCase& c) {
  const TeamRows rows(c.k0, c.k1, c.j0, c.j1);
  std::vector<std::vector<std::pair<int, int>>> got(std::size_t(c.threads));
#pragma omp parallel num_threads(c.threads)
  {
    auto& mine = got[std::size_t(omp_get_thread_num())];
    rows.each([&](int j, int k) { mine.emplace_back(j, k); });
  }
  return got;
}

}  // namespace

// Every row goes to one thread, each thread's rows follow one another in the
// order of the planes and rows, and the blocks differ by at most one row:
// rows wrapping from one plane to the next, more threads than rows, no rows.
TEST(TeamRows, EveryRowOnceInBlocksOfTheNumbering) {
  const SplitCase cases[] = {
      {1, 8, 1, 20, 3}, {2, 8, 1, 20, 4}, {1, 8, 2, 20, 3}, {1, 1, 1, 5, 8},
      {0, 0, 0, 39, 3}, {1, 3, 1, 1, 2},  {1, 0, 1, 20, 3}, {1, 8, 1, 0, 2},
  };
  for (const SplitCase& c : cases) {
    const auto got = rows_by_thread(c);
    const int width = c.j1 - c.j0 + 1, planes = c.k1 - c.k0 + 1;
    const int n = (width > 0 && planes > 0) ? width * planes : 0;
    std::vector<std::pair<int, int>> all;
    std::size_t smallest = std::size_t(n), largest = 0;
    for (const auto& mine : got) {
      all.insert(all.end(), mine.begin(), mine.end());
      smallest = std::min(smallest, mine.size());
      largest = std::max(largest, mine.size());
    }
    ASSERT_EQ(int(all.size()), n) << "k " << c.k0 << ".." << c.k1 << ", j " << c.j0 << ".." << c.j1;
    // Thread by thread, the rows are the numbering itself.
    for (int r = 0; r < n; ++r) {
      EXPECT_EQ(all[std::size_t(r)].first, c.j0 + r % width) << r;
      EXPECT_EQ(all[std::size_t(r)].second, c.k0 + r / width) << r;
    }
    if (n > 0) {
      EXPECT_LE(largest - smallest, 1u);
    }
  }
}

// Outside a region the calling thread owns every row.
TEST(TeamRows, OutsideARegionTheCallerHasEveryRow) {
  int visited = 0;
  TeamRows(1, 4, 2, 6).each([&](int, int) { ++visited; });
  EXPECT_EQ(visited, 20);
}

// A nest that reads by the rows the writing nest used goes on; one that
// reads by other bounds (or before anything was written) stops the run and
// names both nests. Only builds with bounds checks keep the record.
TEST(RowsHandoverDeathTest, ReadingByOtherRowsStopsAndNamesBothNests) {
#ifndef FLUVIA_BOUNDS_CHECK
  GTEST_SKIP() << "the hand-over is checked in builds with bounds checks only";
#else
  // The check runs on a team of threads: the child re-runs the test alone.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const TeamRows written(1, 8, 1, 20);
  auto run = [&](const TeamRows& read, bool write) {
    RowsHandover h("test hand-over");
    h.size_for(3);
#pragma omp parallel num_threads(3)
    {
      if (write) h.gave(written, "writing_nest");
      h.took(read, "reading_nest");
    }
  };
  run(written, true);
  EXPECT_DEATH(run(TeamRows(1, 8, 2, 20), true),
               "test hand-over: reading_nest reads without a barrier the rows that writing_nest wrote.*"
               "k 1..8, j 2..20 on 3 threads against k 1..8, j 1..20 on 3 threads");
  EXPECT_DEATH(run(written, false), "reading_nest reads rows that no nest of the team has written");
#endif
}
