// Clearing the part of a field that a loop does not write: every element
// outside the box becomes 0 and every element inside keeps its value, for
// boxes inside the field, touching its edges, and spanning it whole, on a
// team of one thread and of three.
#include <gtest/gtest.h>

#include <omp.h>

#include <string>
#include <vector>

#include "turbulence/work_arrays.hpp"

namespace fluvia {
namespace {

struct ClearCase {
  const char* name;
  int i0, i1, j0, j1, k0, k1;
};

const ClearCase kClearCases[] = {
    {"inside", 1, 5, 1, 3, 1, 2},
    {"touching_every_edge", -1, 7, -1, 5, 0, 4},
    {"one_column", 6, 6, 2, 2, 3, 3},
    {"single_level_low_corner", -1, 0, -1, 0, 0, 0},
};

TEST(ClearOutside, ZeroesExactlyWhatLiesOutsideTheBox) {
  const Box<3> b = box3(-1, 7, -1, 5, 0, 4);
  for (const int threads : {1, 3}) {
    for (const ClearCase& c : kClearCases) {
      SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(threads) + " threads");
      Array3<double> a("a", b), e("e", b);
      for (int k = 0; k <= 4; ++k)
        for (int j = -1; j <= 5; ++j)
          for (int i = -1; i <= 7; ++i) {
            a(i, j, k) = 1.0 + i + 10.0 * j + 100.0 * k;
            e(i, j, k) = 7.0;
          }
#pragma omp parallel num_threads(threads)
      clear_outside_team({OuterClear{a.view(), c.i0, c.i1, c.j0, c.j1, c.k0, c.k1},
                          OuterClear{e.view(), c.i0, c.i1, c.j0, c.j1, c.k0, c.k1}});
      for (int k = 0; k <= 4; ++k)
        for (int j = -1; j <= 5; ++j)
          for (int i = -1; i <= 7; ++i) {
            const bool in = i >= c.i0 && i <= c.i1 && j >= c.j0 && j <= c.j1 && k >= c.k0 && k <= c.k1;
            ASSERT_EQ(a(i, j, k), in ? 1.0 + i + 10.0 * j + 100.0 * k : 0.0) << i << " " << j << " " << k;
            ASSERT_EQ(e(i, j, k), in ? 7.0 : 0.0) << i << " " << j << " " << k;
          }
    }
  }
}

// Rows shared out by cost: on any team every row goes to exactly one
// thread, each thread's rows are one contiguous run in loop order (k then j),
// and the runs follow each other in thread order; a heavy end of the range
// moves rows to the threads of the light end. A loop whose bounds differ
// from the formed ones still gets every row once.
TEST(CostRows, EveryRowOnceInOrderAndBlocksFollowTheWeights) {
  CostRows rows;
  // Planes 1..5 of rows 1..7; the last plane costs 20 times a row below.
  rows.form(1, 5, 1, 7, [](int, int k) { return k == 5 ? 20 : 1; });
  struct Loop {
    const char* name;
    int k0, k1, j0, j1;
  };
  for (const Loop& lp : {Loop{"formed bounds", 1, 5, 1, 7}, Loop{"other bounds", 1, 6, 1, 7}}) {
    for (const int threads : {1, 2, 3, 5, 8, 40}) {
      SCOPED_TRACE(std::string(lp.name) + ", " + std::to_string(threads) + " threads");
      const int n = (lp.k1 - lp.k0 + 1) * (lp.j1 - lp.j0 + 1);
      std::vector<int> owner(std::size_t(n), -1), count(std::size_t(n), 0);
      std::vector<std::vector<int>> seen{std::size_t(threads)};
#pragma omp parallel num_threads(threads)
      {
        const int th = omp_get_thread_num();
        rows.each(lp.k0, lp.k1, lp.j0, lp.j1, [&](int j, int k) {
          const int r = (k - lp.k0) * (lp.j1 - lp.j0 + 1) + (j - lp.j0);
          seen[std::size_t(th)].push_back(r);
          owner[std::size_t(r)] = th;
#pragma omp atomic
          ++count[std::size_t(r)];
        });
      }
      for (int r = 0; r < n; ++r) ASSERT_EQ(count[std::size_t(r)], 1) << "row " << r;
      for (int r = 1; r < n; ++r) ASSERT_LE(owner[std::size_t(r - 1)], owner[std::size_t(r)]) << "row " << r;
      for (const std::vector<int>& s : seen)
        for (std::size_t q = 1; q < s.size(); ++q) ASSERT_EQ(s[q], s[q - 1] + 1);
      if (threads == 2 && lp.k1 == 5) {
        // 28 rows of weight 1 and 7 of 20 (168 in all): the first thread
        // takes every light row and a few heavy ones, the second only heavy
        // rows of the last plane (an even count would give it 17 rows).
        EXPECT_GE(seen[0].size(), 28u);
        EXPECT_LE(seen[1].size(), 7u + 1u);
      }
    }
  }
}

}  // namespace
}  // namespace fluvia
