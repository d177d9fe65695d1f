// Integer fills of cell flags and column maps, on the boxes their callers
// use: every element gets the value of its source element (or keeps its own),
// and windows read mirror rows outside themselves.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "boundary/ghost_fill.hpp"
#include "boundary_fixture.hpp"
#include "common/console.hpp"

using namespace fluvia;
using fluvia::test::set_bc;
using fluvia::test::set_sizes;

namespace {

std::int32_t code(int i, int j, int k) { return 10000 * (k + 10) + 100 * (j + 10) + (i + 10); }

struct Src {
  int i, j;  // source of an element; i == INT_MIN: keeps its value
};

// Fills a with distinct values, runs the fill, and checks every element of
// the array against the element the mapping names.
template <int R>
void check(Array<std::int32_t, R>& a, const std::function<void()>& fill,
           const std::function<Src(int, int, int)>& source) {
  const auto b = a.box();
  const int klo = R == 3 ? b.lo[2] : 1, khi = R == 3 ? b.hi[2] : 1;
  auto at = [&](int i, int j, int k) -> std::int32_t& {
    if constexpr (R == 3)
      return a(i, j, k);
    else
      return a(i, j);
  };
  for (int k = klo; k <= khi; ++k)
    for (int j = b.lo[1]; j <= b.hi[1]; ++j)
      for (int i = b.lo[0]; i <= b.hi[0]; ++i) at(i, j, k) = code(i, j, k);
  fill();
  int bad = 0;
  for (int k = klo; k <= khi; ++k)
    for (int j = b.lo[1]; j <= b.hi[1]; ++j)
      for (int i = b.lo[0]; i <= b.hi[0]; ++i) {
        const Src s = source(i, j, k);
        if (at(i, j, k) != code(s.i, s.j, k) && ++bad <= 5)
          ADD_FAILURE() << "(" << i << "," << j << "," << k << ") holds " << at(i, j, k) << ", expected the value of ("
                        << s.i << "," << s.j << ")";
      }
}

// Periodic source column in i of the ghost column i (period nx-1), or i.
int periodic_i(int i, int lb1, int ub1) {
  if (i >= lb1 && i <= 0) return i + ni;
  if (i >= nx && i <= ub1) return i - ni;
  return i;
}

}  // namespace

TEST(FlagFill, PeriodicInI) {
  set_sizes(6, 5, 2);
  Array3<std::int32_t> flag("flag", box3(-2, nx + 2, -3, ny + 2, -2, nl + 2));
  Array2<std::int32_t> kst_c("kst_c", box2(-1, nx + 1, -2, ny + 1));
  Array2<std::int32_t> kst("kst", box2(-1, nx + 1, -2, ny + 1));
  for (int imr : {0, 1}) {
    SCOPED_TRACE(imr ? "mirrored" : "plain");
    set_bc(1, imr, 0, 0, 0);
    // Cell flags on the interior rows only: a(-2) = a(nx-3) .. a(nx+2) = a(3).
    check(flag, [&] { PBCx3Di(flag, -2, nx + 2, 1, ny - 1, -2, nl + 2, "C"); },
          [&](int i, int j, int) -> Src {
            if (j < 1 || j > ny - 1) return {i, j};
            const int is = periodic_i(i, -2, nx + 2);
            return {is, is != i && imr ? ny - j : j};
          });
    // Cell column map over all rows: mirrored, rows -1 .. ny+1 take rows
    // ny+1 .. -1, row -2 keeps its values.
    check(kst_c, [&] { PBCx3Di(kst_c, -1, nx + 1, -2, ny + 1, 1, 1, "C"); },
          [&](int i, int j, int) -> Src {
            const int is = periodic_i(i, -1, nx + 1);
            if (is == i) return {i, j};
            if (!imr) return {is, j};
            return j >= -1 ? Src{is, ny - j} : Src{i, j};
          });
    // Node column map on the window of rows 1 .. ny-1 (periodic j): the
    // mirror of row 1 is row ny, outside the window.
    check(kst, [&] { PBCx3Di(kst, -1, nx + 1, 1, ny - 1, 1, 1, "G"); },
          [&](int i, int j, int) -> Src {
            if (j < 1 || j > ny - 1) return {i, j};
            const int is = periodic_i(i, -1, nx + 1);
            return {is, is != i && imr ? ny + 1 - j : j};
          });
  }
}

TEST(FlagFill, PeriodicInJAndSideWalls) {
  set_sizes(6, 5, 2);
  Array3<std::int32_t> flag("flag", box3(-2, nx + 2, -3, ny + 2, -2, nl + 2));
  Array2<std::int32_t> kst("kst", box2(-1, nx + 1, -2, ny + 1));
  set_bc(0, 0, 1, 0, 0);
  for (const char* letter : {"C", "G"})
    check(flag, [&] { PBCy3Di(flag, -2, nx + 2, -3, ny + 2, -2, nl + 2, letter); },
          [&](int i, int j, int) -> Src {
            if (j <= 0) return {i, j + nj};
            if (j >= ny) return {i, j - nj};
            return {i, j};
          });

  struct Case {
    int r, l;
    const char* letter;
  } cases[] = {{1, 1, "C"}, {1, 1, "G"}, {1, 0, "C"}, {0, 1, "G"}, {2, 1, "G"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.r << c.l << c.letter);
    set_bc(0, 0, 0, c.r, c.l);
    const bool C = c.letter[0] == 'C';
    check(kst, [&] { SBCy3Di(kst, -1, nx + 1, -2, ny + 1, 1, 1, c.letter); },
          [&](int i, int j, int) -> Src {
            if (j <= 0 && c.r == 1) return {i, C ? 1 - j : 2 - j};
            if (C && j >= ny && c.l == 1) return {i, 2 * ny - 1 - j};
            if (!C && j >= ny + 1 && c.l == 1) return {i, 2 * ny - j};
            return {i, j};
          });
  }
}

// One cell across (ny = 2): the node map's mirror of row -2 would be row 4,
// beyond the array; that ghost keeps its value and nothing outside the
// array is touched (clean under the sanitizer build).
TEST(FlagFill, NarrowChannelLeavesUnreachableGhosts) {
  set_sizes(5, 2, 1);
  set_bc(0, 0, 0, 1, 1);
  Array2<std::int32_t> kst("kst", box2(-1, nx + 1, -2, ny + 1));
  check(kst, [&] { SBCy3Di(kst, -1, nx + 1, -2, ny + 1, 1, 1, "G"); },
        [&](int i, int j, int) -> Src {
          if (j == -2) return {i, j};
          if (j <= 0) return {i, 2 - j};
          if (j == ny + 1) return {i, ny - 1};
          return {i, j};
        });
  set_bc(1, 1, 0, 0, 0);
  Array2<std::int32_t> kst_c("kst_c", box2(-1, nx + 1, -2, ny + 1));
  check(kst_c, [&] { PBCx3Di(kst_c, -1, nx + 1, -2, ny + 1, 1, 1, "C"); },
        [&](int i, int j, int) -> Src {
          const int is = periodic_i(i, -1, nx + 1);
          if (is == i || j < -1) return {i, j};
          return {is, ny - j};
        });
}
