// Explicit-box fills on the boxes their callers pass: a window of columns,
// a single column, a range of rows or levels. Inside the box every ghost
// takes its source (with the sign); everything outside the box, and every
// interior value, keeps its own value.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "boundary/ghost_fill.hpp"
#include "boundary_fixture.hpp"

using namespace fluvia;
using fluvia::test::set_bc;
using fluvia::test::set_sizes;

namespace {

// One unique value per element: i spans -1..7 on these grids, fewer than ten columns, so 10 * j +
// i never repeats and a wrong source shows up in the value. From level 1 up the values are
// positive, so a lost sign shows too.
double orig(int i, int j, int k) { return 1000.0 * k + 10.0 * j + i + 0.5; }

// Carries no level, since a ghost is expected to take its value from its own level.
struct Source {
  int i, j;   // element whose value this one takes (itself when unchanged)
  double s;   // sign
};

// One call of a fill with the switches it runs under and the result expected of it.
struct BoxCase {
  const char* what;
  int irep, imr, jrep, sbcr, sbcl;
  std::function<void(Array3<double>&)> fill;
  // Given in indices of the whole array: a fill handed level(2) with level bounds 1, 1 is listed
  // here with levels 2, 2.
  int lb1, ub1, lb2, ub2, lb3, ub3;  // the box passed
  std::function<Source(int, int)> source;  // for (i, j) inside the box
};

}  // namespace

TEST(FillBox, OnlyTheBoxChanges) {
  set_sizes(6, 5, 3);
  auto keep = [](int i, int j) { return Source{i, j, 1.0}; };
  const BoxCase cases[] = {
      {"side walls on one level over columns 1..nx (node bank rows)", 0, 0, 0, 1, 1,
       [](auto& a) { SBCy3D(a.level(1), 1, nx, -2, ny1, 1, 1, "nG+"); }, 1, 6, -2, 6, 1, 1,
       [](int i, int j) {
         // Nodes lie on the bank, so rows 1 and ny are the mirror lines and keep their values: row
         // 0 takes row 2, row -2 takes row 4, and row 6 takes row 4.
         if (j <= 0) return Source{i, 2 - j, 1.0};
         if (j >= ny + 1) return Source{i, 2 * ny - j, 1.0};
         return Source{i, j, 1.0};
       }},
      {"odd cell field, two levels, upper rows up to ny only", 0, 0, 0, 1, 1,
       [](auto& a) { SBCy3D(a, -1, nx1, -1, ny, 1, 2, "nC-"); }, -1, 7, -1, 5, 1, 2,
       [](int i, int j) {
         // Cells mirror about the bank between rows 0 and 1, so row 0 takes row 1 and row -1 takes
         // row 2, negated.
         if (j <= 0) return Source{i, 1 - j, -1.0};
         // The box ends at ny, so ghost row ny + 1 must still hold its own value.
         if (j == ny) return Source{i, ny - 1, -1.0};
         return Source{i, j, 1.0};
       }},
      {"periodic j on the single column i = 1", 0, 0, 1, 0, 0,
       [](auto& a) { PBCy3D(a.level(2), 1, 1, -1, ny1, 1, 1, "nnC+"); }, 1, 1, -1, 6, 2, 2,
       [](int i, int j) {
         // The period is nj = 4 rows: row 0 takes row 4, row -1 row 3, row 5 row 1 and row 6 row
         // 2.
         if (j <= 0) return Source{i, j + nj, 1.0};
         if (j >= ny) return Source{i, j - nj, 1.0};
         return Source{i, j, 1.0};
       }},
      {"periodic j on rows 0..ny and levels 2..3", 0, 0, 1, 0, 0,
       [](auto& a) { PBCy3D(a, -1, nx1, 0, ny, 2, 3, "nnG+"); }, -1, 7, 0, 5, 2, 3,
       [](int i, int j) {
         if (j == 0) return Source{i, ny - 1, 1.0};
         if (j == ny) return Source{i, 1, 1.0};
         return Source{i, j, 1.0};
       }},
      {"periodic j with no ghost rows in the box", 0, 0, 1, 0, 0,
       [](auto& a) { PBCy3D(a, -1, nx1, 1, ny - 1, 0, 5, "nnC+"); }, -1, 7, 1, 4, 0, 5, keep},
      {"plain periodic i on the interior rows of level 1", 1, 0, 0, 0, 0,
       [](auto& a) { PBCx3D(a, -1, nx1, 1, ny - 1, 1, 1, "nnC+"); }, -1, 7, 1, 4, 1, 1,
       [](int i, int j) {
         if (i <= 0) return Source{i + ni, j, 1.0};
         if (i >= nx) return Source{i - ni, j, 1.0};
         return Source{i, j, 1.0};
       }},
      {"mirrored periodic i, node letter, rows -2..2 of a level", 1, 1, 0, 0, 0,
       [](auto& a) { PBCx3D(a.level(3), -1, nx1, -2, 2, 1, 1, "nnG-"); }, -1, 7, -2, 2, 3, 3,
       [](int i, int j) {
         // The partner row is ny + 1 - j, so row 2 takes row 4 and row 0 takes row 6. Row -1 would
         // need row 7, beyond the array, hence rows below 0 stay as they are. Sources may lie
         // outside the box passed.
         if (j < 0) return Source{i, j, 1.0};
         if (i <= 0) return Source{i + ni, ny + 1 - j, -1.0};
         if (i >= nx) return Source{i - ni, ny + 1 - j, -1.0};
         return Source{i, j, 1.0};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The switches are globals, so all five are set again before each fill and nothing carries
    // over from the previous case.
    set_bc(c.irep, c.imr, c.jrep, c.sbcr, c.sbcl);
    Array3<double> a("a", box3(-1, nx + 1, -2, ny + 1, 0, nl + 2));  // node box
    for (int k = 0; k <= nl + 2; ++k)
      for (int j = -2; j <= ny + 1; ++j)
        for (int i = -1; i <= nx + 1; ++i) a(i, j, k) = orig(i, j, k);
    c.fill(a);
    int bad = 0;
    for (int k = 0; k <= nl + 2; ++k)
      for (int j = -2; j <= ny + 1; ++j)
        for (int i = -1; i <= nx + 1; ++i) {
          // The whole array is scanned, not just the box, so a write beyond the bounds passed is
          // caught as well.
          const bool inside = i >= c.lb1 && i <= c.ub1 && j >= c.lb2 && j <= c.ub2 && k >= c.lb3 && k <= c.ub3;
          const Source s = inside ? c.source(i, j) : Source{i, j, 1.0};
          // Compares with the starting values, not the current ones, so a ghost copied from an
          // already overwritten element fails. The count rises only on a mismatch, which limits
          // the output to five reports per case.
          if (a(i, j, k) != s.s * orig(s.i, s.j, k) && ++bad <= 5)
            ADD_FAILURE() << "(" << i << "," << j << "," << k << ") holds " << a(i, j, k) << ", expected "
                          << s.s << " * value of (" << s.i << "," << s.j << ")";
        }
  }
}

// The integer twins on windows of columns and rows.
TEST(FillBox, IntegerWindows) {
  set_sizes(6, 5, 2);
  Array2<std::int32_t> m("m", box2(-1, nx + 1, -2, ny + 1));
  // Distinct for each element, as i + 10 stays within 9..17 and a row step is 100; element (-1,
  // -1) holds 909.
  auto code = [](int i, int j) { return 100 * (j + 10) + i + 10; };
  struct Case {
    const char* what;
    int jrep, sbcr, sbcl;
    std::function<void()> fill;
    int lb1, ub1, lb2, ub2;
    std::function<std::pair<int, int>(int, int)> source;
  } cases[] = {
      {"side walls, columns 0..nx, rows -1..ny", 0, 1, 1, [&] { SBCy3Di(m, 0, nx, -1, ny, 1, 1, "C"); }, 0, 6, -1, 5,
       [](int i, int j) {
         // Row -1 takes row 2 and row 5 takes row 4; rows -2 and 6 and columns -1 and 7 are
         // outside the window and must not change.
         if (j <= 0) return std::pair{i, 1 - j};
         if (j >= ny) return std::pair{i, 2 * ny - 1 - j};
         return std::pair{i, j};
       }},
      {"periodic j, columns 1..nx", 1, 0, 0, [&] { PBCy3Di(m, 1, nx, -2, ny + 1, 1, 1, "G"); }, 1, 6, -2, 6,
       [](int i, int j) {
         if (j <= 0) return std::pair{i, j + nj};
         if (j >= ny) return std::pair{i, j - nj};
         return std::pair{i, j};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    set_bc(0, 0, c.jrep, c.sbcr, c.sbcl);
    // The fills capture this one array by reference, so it has to be reset before every case.
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) m(i, j) = code(i, j);
    c.fill();
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        const bool inside = i >= c.lb1 && i <= c.ub1 && j >= c.lb2 && j <= c.ub2;
        const auto s = inside ? c.source(i, j) : std::pair{i, j};
        EXPECT_EQ(m(i, j), code(s.first, s.second)) << i << "," << j;
      }
  }
}
