// Clearing the part of a field that a loop does not write: every element
// outside the box becomes 0 and every element inside keeps its value, for
// boxes inside the field, touching its edges, and spanning it whole, on a
// team of one thread and of three.
#include <gtest/gtest.h>

#include <omp.h>

#include <string>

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

}  // namespace
}  // namespace fluvia
