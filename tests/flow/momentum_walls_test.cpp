// Side fluxes next to closed cells, on a flat channel with the flux q = i
// (linear along the first direction) and a uniform advecting velocity a:
//  - a u-face whose downstream cell is an obstacle: the face beyond is a wall
//    face (one closed cell), not solid, so its flux is still carried;
//  - a v-face whose neighbouring v-face is solid: nothing passes that side,
//    and the far side falls back to upwind where its stencil reaches it;
//  - first order, a face of each equation with a solid neighbouring face on
//    either side of either cross direction: nothing passes that side even
//    where the advecting velocity there is not zero;
//  - the curvature term of a face beside a wall takes its cross-direction
//    stress means from the face's own side of the wall.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "fields/step_work.hpp"
#include "flow/momentum.hpp"
#include "flow/momentum_quick.hpp"
#include "flow/momentum_terms.hpp"
#include "flow/wind.hpp"
#include "momentum_fixture.hpp"

namespace fluvia {
namespace {

using mtest::Channel;
using mtest::make_channel;
using mtest::set_field;

void run(int scheme) {
  i_SCHEME = scheme;
  if (scheme == 3)
    MOMENTUM_QUICK();
  else
    MOMENTUM();
}

TEST(MomentumWalls, UFaceBeforeAnObstacleCell) {
  const int i = 4, j = 4, k = 3;
  struct Case {
    const char* what;
    int scheme;
    double a, A;
  };
  const Case cases[] = {
      // F+ = a*i, F- = a*(i-1).
      {"upwind, a > 0", 1, 1.0, -1.0},
      {"upwind, a < 0", 1, -1.0, 1.0},
      // + side first order (the cell beyond is closed), - side limited: a*(i-1/2).
      {"limited, a > 0", 2, 1.0, -0.5},
      {"limited, a < 0", 2, -1.0, 1.5},
      // QUICK: a > 0 keeps QUICK with the wall face's value, F+ = a*(i+1/2);
      // a < 0 takes the wall face's value upwind, F+ = a*(i+1).
      {"QUICK, a > 0", 3, 1.0, -1.0},
      {"QUICK, a < 0", 3, -1.0, 1.5},
  };
  for (const Case& c : cases) {
    make_channel(Channel{9, 8, 5});
    LCB(i + 1, j, k) = 1;
    set_field(U_up, [&](int, int, int) { return c.a; });
    set_field(Uflx_up, [](int ii, int, int) { return double(ii); });
    run(c.scheme);
    EXPECT_NEAR(funew(i, j, k), c.A, 1e-12) << c.what;
  }
}

TEST(MomentumWalls, VFaceBesideASolidVFace) {
  const int i = 4, j = 4, k = 3;
  struct Case {
    const char* what;
    int scheme;
    double a, A;
  };
  const Case cases[] = {
      // A = F- (F+ = 0): the upwind face's value.
      {"upwind, a > 0", 1, 1.0, 1.0 * (i - 1)},
      {"upwind, a < 0", 1, -1.0, -1.0 * i},
      {"limited: the stencil reaches the solid face, upwind", 2, 1.0, 1.0 * (i - 1)},
      // QUICK - side: a > 0 with far face m-2 open: a*(i-1/2); a < 0 with the
      // far face m+1 solid: upwind a*i.
      {"QUICK, a > 0", 3, 1.0, 1.0 * (i - 0.5)},
      {"QUICK, a < 0", 3, -1.0, -1.0 * i},
  };
  for (const Case& c : cases) {
    make_channel(Channel{9, 8, 5});
    LCB(i + 1, j - 1, k) = LCB(i + 1, j, k) = 1;
    set_field(U_up, [&](int, int, int) { return c.a; });
    set_field(Vflx_vp, [](int ii, int, int) { return double(ii); });
    run(c.scheme);
    EXPECT_NEAR(fvnew(i, j, k), c.A, 1e-12) << c.what;
  }
}

TEST(MomentumWalls, FirstOrderCarriesNothingThroughASolidCrossSide) {
  // Face (4, 4, 3) of each equation on a 9 x 8 x 5 channel; the two cells
  // closed make its neighbouring face on one side of a cross direction
  // solid. Only the advecting velocity of that direction is set (1 cell/s
  // everywhere, the wall included) and the carried flux is its index m
  // along it, so that with no wall A = -(m - (m - 1)) = -1; through the
  // solid + side nothing passes, A = m - 1; through the solid - side, A = -m.
  // The velocities of the wall laws are zero: no friction enters.
  const int i = 4, j = 4, k = 3;
  enum Eq { U_eq, V_eq, W_eq };
  enum Dir { I_dir, J_dir, K_dir };
  struct Case {
    const char* what;
    Eq eq;
    Dir dir;
    int side;  // +1 or -1
  };
  const Case cases[] = {
      {"u, solid face at j+1", U_eq, J_dir, +1}, {"u, solid face at j-1", U_eq, J_dir, -1},
      {"u, solid face at k+1", U_eq, K_dir, +1}, {"u, solid face at k-1", U_eq, K_dir, -1},
      {"v, solid face at i+1", V_eq, I_dir, +1}, {"v, solid face at i-1", V_eq, I_dir, -1},
      {"v, solid face at k+1", V_eq, K_dir, +1}, {"v, solid face at k-1", V_eq, K_dir, -1},
      {"w, solid face at i+1", W_eq, I_dir, +1}, {"w, solid face at i-1", W_eq, I_dir, -1},
      {"w, solid face at j+1", W_eq, J_dir, +1}, {"w, solid face at j-1", W_eq, J_dir, -1},
  };
  for (const Case& c : cases) {
    make_channel(Channel{9, 8, 5});
    // The neighbouring face and the two cells on either side of it along
    // the equation's own direction.
    const int fi = i + (c.dir == I_dir ? c.side : 0), fj = j + (c.dir == J_dir ? c.side : 0),
              fk = k + (c.dir == K_dir ? c.side : 0);
    LCB(fi, fj, fk) = 1;
    LCB(fi - (c.eq == U_eq), fj - (c.eq == V_eq), fk - (c.eq == W_eq)) = 1;
    Array3<double>& a = c.dir == I_dir ? U_up : c.dir == J_dir ? V_vp : W_wp;
    set_field(a, [](int, int, int) { return 1.0; });
    Array3<double>& q = c.eq == U_eq ? Uflx_up : c.eq == V_eq ? Vflx_vp : Wflx_wp;
    set_field(q, [&](int ii, int jj, int kk) { return double(c.dir == I_dir ? ii : c.dir == J_dir ? jj : kk); });
    run(1);
    const int m = c.dir == I_dir ? i : c.dir == J_dir ? j : k;
    const double f = c.eq == U_eq ? funew(i, j, k) : c.eq == V_eq ? fvnew(i, j, k) : fwnew(i, j, k);
    EXPECT_NEAR(f, c.side > 0 ? m - 1.0 : -double(m), 1e-12) << c.what;
  }
}

TEST(MomentumWalls, CurvatureMeansStayOnTheFacesSideOfAWall) {
  // Face (4, 4, 3) of each equation on a 9 x 8 x 5 channel, with a wall (two
  // closed cells) on the + side of one cross direction, and a Christoffel
  // symbol of 1 that weights a stress of that direction's edges. That stress
  // is changed on the wall's edges only (index m + 1 along the direction):
  // the face does not see it, while without the wall it does (the control).
  // The stress enters no stress divergence of the face's equation.
  const int i = 4, j = 4, k = 3;
  enum Eq { U_eq, V_eq, W_eq };
  enum Dir { I_dir, J_dir, K_dir };
  struct Case {
    const char* what;
    Eq eq;
    Dir dir;
    Array3<double>& stress;
    Array3<double>& gam;
  };
  const Case cases[] = {
      {"u, side wall at j+1", U_eq, J_dir, RSYT, gam123_c}, {"u, top wall at k+1", U_eq, K_dir, RSYT, gam123_c},
      {"v, side wall at i+1", V_eq, I_dir, RSGT, gam213_c}, {"v, top wall at k+1", V_eq, K_dir, RSGT, gam213_c},
      {"w, side wall at i+1", W_eq, I_dir, RSGY, gam312_c}, {"w, side wall at j+1", W_eq, J_dir, RSGY, gam312_c},
  };
  for (const Case& c : cases) {
    const auto rhs = [&](bool wall, double x) {
      make_channel(Channel{9, 8, 5});
      if (wall) {
        const int fi = i + (c.dir == I_dir), fj = j + (c.dir == J_dir), fk = k + (c.dir == K_dir);
        LCB(fi, fj, fk) = 1;
        LCB(fi - (c.eq == U_eq), fj - (c.eq == V_eq), fk - (c.eq == W_eq)) = 1;
      }
      set_field(c.gam, [](int, int, int) { return 1.0; });
      const int m = c.dir == I_dir ? i : c.dir == J_dir ? j : k;
      set_field(c.stress, [&](int ii, int jj, int kk) {
        return (c.dir == I_dir ? ii : c.dir == J_dir ? jj : kk) == m + 1 ? x : 0.0;
      });
      run(1);
      return c.eq == U_eq ? funew(i, j, k) : c.eq == V_eq ? fvnew(i, j, k) : fwnew(i, j, k);
    };
    EXPECT_EQ(rhs(true, 5.0), rhs(true, 0.0)) << c.what;
    EXPECT_GT(std::fabs(rhs(false, 5.0) - rhs(false, 0.0)), 0.1) << c.what << " (control, no wall)";
  }
}

// The Christoffel symbols at the cell centres, u, v and w equations in turn.
Array3<double>* const kGam[18] = {&gam111_c, &gam112_c, &gam113_c, &gam122_c, &gam123_c, &gam133_c,
                                  &gam211_c, &gam212_c, &gam213_c, &gam222_c, &gam223_c, &gam233_c,
                                  &gam311_c, &gam312_c, &gam313_c, &gam322_c, &gam323_c, &gam333_c};

// An obstacle cell changes only the faces whose classes see it: every other
// face of its row, formed there face by face, keeps the value it has without
// the obstacle, where the whole row is formed at once. That holds for the
// rows away from the walls and for the rows along them (bed layer, top
// layer, the first and last row beside the side walls, a bed corner, the
// top layer under the wind, the layer under a deck that closes the layer
// above it across the channel with open water over the deck, and a corner
// there), whose wall friction, wind, advection and
// curvature terms are formed in separate loops. Every term is non-trivial
// (velocities, fluxes, stresses and Christoffel symbols vary in all
// directions, so that a curvature term left from another row shows; the
// speeds along the walls are above the friction threshold), so any
// difference between the two ways of forming a face shows; first order and
// limited advection alike.
TEST(MomentumWalls, AnObstacleChangesOnlyTheFacesBesideIt) {
  constexpr int kNx = 10, kNy = 8, kNl = 5;
  const int io = 5;
  const auto wave = [](double a, double b, double c, double d) {
    return [=](int i, int j, int k) { return a + b * std::sin(0.7 * i + c * j) + d * std::cos(0.9 * k + 0.3 * i); };
  };
  struct Case {
    const char* what;
    int jo, ko;
    bool wind;
    bool deck = false;  // the layer ko + 1 closed across the channel
  };
  const Case cases[] = {
      {"open row", 4, 3, false},       {"bed layer", 4, 1, false},       {"top layer", 4, kNl, false},
      {"first row", 1, 3, false},      {"last row", kNy - 1, 3, false},      {"bed corner", 1, 1, false},
      {"top corner", kNy - 1, kNl, false}, {"top layer, wind", 4, kNl, true},
      {"under a deck", 4, 2, false, true}, {"under a deck, first row", 1, 2, false, true},
  };
  const auto set_field2 = [](Array2<double>& a, auto f) {
    const auto v = a.view();
    for (int j = v.lo(1); j <= v.hi(1); ++j)
      for (int i = v.lo(0); i <= v.hi(0); ++i) v(i, j) = f(i, j);
  };
  for (const Case& c : cases) {
    const int jo = c.jo, ko = c.ko;
    // change: 0 none, 1 the obstacle cell, 2 a NaN flux through the u-face
    // io (first order only).
    const auto rhs = [&](int scheme, int change, double* u, double* v, double* w) {
      make_channel(Channel{kNx, kNy, kNl});
      if (c.wind) {
        wind_alloc();
        set_field2(twind_up, [&](int i, int j) { return 0.3 + 0.01 * i + 0.02 * j; });
        set_field2(twind_vp, [&](int i, int j) { return -0.1 + 0.02 * i - 0.01 * j; });
        i_wind = 1;
      }
      set_field(U_up, wave(0.4, 0.1, 0.5, 0.05));
      set_field(V_vp, wave(0.05, 0.04, 0.9, 0.02));
      set_field(W_wp, wave(0.0, 0.01, 1.3, 0.01));
      set_field(Uflx_up, wave(0.5, 0.2, 0.4, 0.1));
      set_field(Vflx_vp, wave(0.06, 0.05, 1.1, 0.03));
      set_field(Wflx_wp, wave(0.0, 0.02, 0.7, 0.01));
      set_field(RSGG, wave(1e-3, 4e-4, 0.3, 1e-4));
      set_field(RSYY, wave(8e-4, 3e-4, 0.6, 1e-4));
      set_field(RSTT, wave(6e-4, 2e-4, 0.8, 1e-4));
      set_field(RSGY, wave(1e-4, 5e-5, 0.2, 2e-5));
      set_field(RSYG, wave(1e-4, 4e-5, 0.5, 2e-5));
      set_field(RSGT, wave(2e-4, 6e-5, 0.9, 3e-5));
      set_field(RSTG, wave(2e-4, 5e-5, 1.2, 3e-5));
      set_field(RSYT, wave(5e-5, 2e-5, 0.4, 1e-5));
      set_field(RSTY, wave(5e-5, 3e-5, 0.7, 1e-5));
      for (int m = 0; m < 18; ++m) set_field(*kGam[m], wave(0.0, 0.05 + 0.01 * m, 0.3 + 0.1 * m, 0.02));
      if (c.deck) {
        const auto L = LCB.view();
        for (int j = L.lo(1); j <= L.hi(1); ++j)
          for (int i = L.lo(0); i <= L.hi(0); ++i) L(i, j, ko + 1) = 1;
      }
      if (change == 1) LCB(io, jo, ko) = 1;
      if (change == 2) Uflx_up(io, jo, ko) = std::numeric_limits<double>::quiet_NaN();
      const std::string out = mtest::captured([&] { run(scheme); });
      if (change == 2) {
        const std::string line = " funew nan " + std::to_string(io) + " " + std::to_string(jo) + " " +
                                 std::to_string(ko) + " ";
        EXPECT_NE(out.find(line), std::string::npos) << c.what << ": " << out;
      }
      i_wind = 0;
      for (int i = 1; i <= kNx; ++i) {
        u[i] = funew(i, jo, ko);
        v[i] = fvnew(i, jo, ko);
        w[i] = fwnew(i, jo, ko);
      }
    };
    for (const int scheme : {1, 2}) {
      double u0[kNx + 1], v0[kNx + 1], w0[kNx + 1], u1[kNx + 1], v1[kNx + 1], w1[kNx + 1];
      rhs(scheme, 0, u0, v0, w0);
      rhs(scheme, 1, u1, v1, w1);
      for (int i = 1; i <= kNx; ++i) {
        // Faces whose flags reach the cell io: u-faces io-1..io+2 (the
        // limited stencil one further), v- and w-faces io-2..io+2.
        if (i >= io - 2 && i <= io + 2) continue;
        EXPECT_EQ(u1[i], u0[i]) << c.what << ", scheme " << scheme << " u-face " << i;
        EXPECT_EQ(v1[i], v0[i]) << c.what << ", scheme " << scheme << " v-face " << i;
        EXPECT_EQ(w1[i], w0[i]) << c.what << ", scheme " << scheme << " w-face " << i;
      }
      // The faces beside it do see it.
      EXPECT_NE(u1[io], u0[io]) << c.what << ", scheme " << scheme;
    }
    // A NaN flux sends the row of u-faces, formed at once, back through the
    // face loop, which reports it; the faces out of the flux's reach
    // (io-1..io+1) come out as the row formed at once gives them. Along the
    // walls that row forms neither the open-form advection nor the curvature
    // terms without the walls, so the face loop must not take them there.
    double u0[kNx + 1], u1[kNx + 1], v[kNx + 1], w[kNx + 1];
    rhs(1, 0, u0, v, w);
    rhs(1, 2, u1, v, w);
    for (int i = 2; i <= kNx; ++i) {
      if (i >= io - 1 && i <= io + 1) continue;
      EXPECT_EQ(u1[i], u0[i]) << c.what << ", NaN flux, u-face " << i;
    }
  }
}

// A row the equations compose as plain must have every face open and no
// solid face beside any of its faces in the two cross directions. A closed
// block of 2 x 2 x 2 cells (solid faces of all three kinds) is put at every
// place of the flag box in turn, row ends and ghost rows included; every row
// of the three equations classed plain is then checked face by face.
TEST(MomentumWalls, PlainRowsHaveNoClosedOrSolidFaceNear) {
  make_channel(Channel{8, 6, 3});
  const auto L = LCB.view();
  std::vector<std::int32_t> keep;
  for (int k = L.lo(2); k <= L.hi(2); ++k)
    for (int j = L.lo(1); j <= L.hi(1); ++j)
      for (int i = L.lo(0); i <= L.hi(0); ++i) keep.push_back(L(i, j, k));
  int plain_rows = 0, faults = 0;
  for (int k0 = L.lo(2); k0 < L.hi(2); ++k0)
    for (int j0 = L.lo(1); j0 < L.hi(1); ++j0)
      for (int i0 = L.lo(0); i0 < L.hi(0); ++i0) {
        for (int k = k0; k <= k0 + 1; ++k)
          for (int j = j0; j <= j0 + 1; ++j)
            for (int i = i0; i <= i0 + 1; ++i) L(i, j, k) = 1;
        const MomentumCtx c = momentum_ctx();
        for (int k = 1; k <= c.nl; ++k)
          for (int j = 1; j <= c.nj; ++j) {
            if (u_row_class(c, j, k).plain()) {
              ++plain_rows;
              for (int i = 2 - c.irep; i <= c.ni + 1 - c.irep; ++i)
                faults += c.L(i - 1, j, k) + c.L(i, j, k) != 0 || c.solid_u(i, j - 1, k) ||
                          c.solid_u(i, j + 1, k) || c.solid_u(i, j, k - 1) || c.solid_u(i, j, k + 1);
            }
            if (j >= 2 - c.jrep && v_row_class(c, j, k).plain()) {
              ++plain_rows;
              for (int i = 1; i <= c.ni; ++i)
                faults += c.L(i, j - 1, k) + c.L(i, j, k) != 0 || c.solid_v(i - 1, j, k) ||
                          c.solid_v(i + 1, j, k) || c.solid_v(i, j, k - 1) || c.solid_v(i, j, k + 1);
            }
            if (k >= 2 && w_row_class(c, j, k).plain()) {
              ++plain_rows;
              for (int i = 1; i <= c.ni; ++i)
                faults += c.L(i, j, k - 1) + c.L(i, j, k) != 0 || c.solid_w(i - 1, j, k) ||
                          c.solid_w(i + 1, j, k) || c.solid_w(i, j - 1, k) || c.solid_w(i, j + 1, k);
            }
          }
        std::size_t n = 0;
        for (int k = L.lo(2); k <= L.hi(2); ++k)
          for (int j = L.lo(1); j <= L.hi(1); ++j)
            for (int i = L.lo(0); i <= L.hi(0); ++i) L(i, j, k) = keep[n++];
      }
  EXPECT_EQ(faults, 0);
  EXPECT_GT(plain_rows, 0);
}

}  // namespace
}  // namespace fluvia
