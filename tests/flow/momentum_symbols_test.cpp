// The Christoffel symbols the momentum equations form at their faces from
// the centre values are, bit for bit, the face values of the metric's
// transfer from the centres to the faces, on every face the equations
// compute: on rows of open cells of weight 1 (the plain mean), and on rows
// with closed cells holding non-finite values, fractional weights, cells of
// weight 0 and a closed cell of weight 1, with signed zeros on both sides of
// a face; closed ends and periodic ends alike.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "fields/step_work.hpp"
#include "flow/momentum_terms.hpp"
#include "grid/transfers.hpp"
#include "momentum_fixture.hpp"

namespace fluvia {
namespace {

using mtest::set_field;

// The centre symbols of the three components in the order the equations
// take them (ab = 11 12 13 22 23 33).
Array3<double>* const kSymbols[3][6] = {
    {&gam111_c, &gam112_c, &gam113_c, &gam122_c, &gam123_c, &gam133_c},
    {&gam211_c, &gam212_c, &gam213_c, &gam222_c, &gam223_c, &gam233_c},
    {&gam311_c, &gam312_c, &gam313_c, &gam322_c, &gam323_c, &gam333_c},
};

// Centre values that differ per symbol and cell, with -0 on both cells of
// the u-, v- and w-face (3, 3, 2) for the first symbol of each component.
void fill_symbols() {
  for (int q = 0; q < 3; ++q)
    for (int m = 0; m < 6; ++m)
      set_field(*kSymbols[q][m], [&](int i, int j, int k) {
        if (m == 0 && ((j == 3 && k == 2 && (i == 2 || i == 3)) || (i == 3 && k == 2 && (j == 2 || j == 3)) ||
                       (i == 3 && j == 3 && (k == 1 || k == 2))))
          return -0.0;
        return std::sin(0.7 * i + 1.3 * j - 0.4 * k + q + 0.3 * m) * (1.0 + 0.1 * m);
      });
}

// Closes cell (i, j, k) with weight w and a non-finite value in every symbol.
void close_cell(int i, int j, int k, double w) {
  LCB(i, j, k) = 1;
  FLCB(i, j, k) = w;
  for (auto& row : kSymbols)
    for (Array3<double>* a : row) (*a)(i, j, k) = std::numeric_limits<double>::quiet_NaN();
}

bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Compares the equations' face symbols with the transfer on every face of
// their loops; returns the number of faces that differ.
int compare_with_transfer() {
  const MomentumCtx c = momentum_ctx();
  const Stag pos[3] = {Stag::upp, Stag::vpp, Stag::wpp};
  Array3<double> ref("ref", standard_box());
  std::vector<double> buf[6];
  double* g[6];
  for (int m = 0; m < 6; ++m) {
    buf[m].assign(std::size_t(ni) + 3, 0.0);
    g[m] = buf[m].data();
  }
  int bad = 0;
  for (int q = 0; q < 3; ++q)
    for (int m = 0; m < 6; ++m) {
      ref.zero();
      const CenTransfer t{*kSymbols[q][m], ref, "+++"};
      cen_to_many(pos[q], &t, 1);
      const int i0 = q == 0 ? 2 - i_REP : 1, i1 = q == 0 ? ni + 1 - i_REP : ni;
      const int j0 = q == 1 ? 2 - j_REP : 1, k0 = q == 2 ? 2 : 1;
      for (int k = k0; k <= nl; ++k)
        for (int j = j0; j <= nj; ++j) {
          const FaceCells f = q == 0 ? u_face_cells(c, j, k) : q == 1 ? v_face_cells(c, j, k) : w_face_cells(c, j, k);
          face_symbols(f, g, i0, i1);
          for (int i = i0; i <= i1; ++i)
            if (!same_bits(g[m][i], ref(i, j, k))) {
              if (++bad <= 5)
                ADD_FAILURE() << "component " << q + 1 << " symbol " << m << " face " << i << " " << j << " " << k
                              << ": " << g[m][i] << " against " << ref(i, j, k);
            }
        }
    }
  return bad;
}

TEST(MomentumSymbols, FaceValuesAreThoseOfTheTransferToTheFaces) {
  struct Case {
    const char* what;
    bool periodic;
    std::function<void()> cells;
  };
  const Case cases[] = {
      {"open cells of weight 1", false, [] {}},
      {"open cells, periodic ends", true, [] {}},
      {"closed cells, fractional and zero weights", false,
       [] {
         close_cell(4, 2, 2, 0.0);  // an obstacle
         close_cell(5, 2, 2, 0.0);  // with a closed neighbour along i
         close_cell(6, 3, 3, 1.0);  // closed but of weight 1
         close_cell(6, 4, 3, 1.0);
         FLCB(2, 4, 1) = 0.3;  // partly open cells
         FLCB(3, 4, 1) = 0.6;
         FLCB(3, 3, 2) = 0.25;
         FLCB(7, 2, 1) = 0.0;  // open cells of weight 0 side by side
         FLCB(8, 2, 1) = 0.0;
       }},
      {"closed and partly open cells, periodic ends", true,
       [] {
         close_cell(1, 3, 2, 0.0);
         FLCB(ni, 2, 1) = 0.5;
       }},
  };
  for (const Case& cs : cases) {
    test::make_channel({.nx = 10, .ny = 7, .nl = 4, .periodic = cs.periodic});
    fill_symbols();
    cs.cells();
    EXPECT_EQ(compare_with_transfer(), 0) << cs.what;
  }
}

}  // namespace
}  // namespace fluvia
