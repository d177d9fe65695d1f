// Wall friction of the momentum equations on a flat rectangular channel
// (cells dx by dy by dz): the face coefficient against the wall laws written
// out here, c = F * 0.5 * u*^2 / (s * h_n), h_n the cell size normal to the
// wall (G = sqrt(g) of the face, sqrt(g^nn) = 1/h_n).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

#include "boundary/wall_law.hpp"
#include "flow/momentum.hpp"
#include "flow/momentum_friction.hpp"
#include "flow/momentum_quick.hpp"
#include "flow/momentum_terms.hpp"
#include "momentum_fixture.hpp"

namespace fluvia {
namespace {

using mtest::Channel;
using mtest::make_channel;
using mtest::set_field;

constexpr double kDx = 2.0, kDy = 1.5, kDz = 0.4;

// The rough laws above the roughness layer (z >= k in every case here).
double log_law(double s, double z, double k) { return s / (8.5 + 2.5 * std::log(z / k)); }
double manning_n_law(double s, double z, double n) {
  const double k = std::pow(n / 0.0417, 6.0);
  return s / (8.5 + std::log(z / k) * 2.4390243902439024);
}
double coefficient(double F, double us, double s, double h) { return F * 0.5 * us * us / s / h; }

// Uniform flow along the channel: U (cells/s) on every u-face.
void along(double U) {
  set_field(U_up, [&](int, int, int) { return U; });
  set_field(Uflx_up, [&](int, int, int) { return U * kDx * kDy * kDz; });
}

TEST(MomentumFriction, BedOfTheUEquationByLaw) {
  const double U = 0.5, s = U * kDx;
  struct Case {
    const char* what;
    int law, layers;
    bool structure;  // an artificial-structure cell under the face
    double us;
  };
  const double d = kDz / 2;
  const Case cases[] = {
      {"rough wall, layers", 2, 3, false, log_law(s, d, 0.01)},
      {"rough wall, one layer: whole depth, ln(h/ks - 1)", 2, 1, false,
       s / (8.5 + 2.5 * std::log(kDz / 0.01 - 1.0))},
      {"Manning, layers", 3, 3, false, manning_n_law(s, d, 0.025)},
      {"Manning, structure cell below", 3, 3, true, manning_n_law(s, d, 0.02)},
      {"Manning, one layer", 3, 1, false, s * 0.025 * 3.13209 / std::pow(kDz, 0.1666666666667)},
  };
  for (const Case& c : cases) {
    make_channel(Channel{8, 6, c.layers, kDx, kDy, kDz});
    i_UFRI = c.law;
    if (c.structure) LCB_art(2, 3, 0) = 1;
    along(U);
    MOMENTUM();
    EXPECT_NEAR(wsh_up(3, 3, 1), coefficient(1.0, c.us, s, kDz), 1e-12) << c.what;
  }
}

// The bed rows of the rough laws are formed for a whole row at once; every
// face must take the coefficient of the law applied to that face alone,
// to the last bit: slow and fast flow, the roughness layer (ks or the
// Manning height above half a layer), the plain log law and a structure
// cell under the bed, along one row of u-faces and one of v-faces, with
// three layers and one. (Still water and the guard speed: the next test.)
TEST(MomentumFriction, BedRowsTakeTheLawOfEachFace) {
  const double sp[] = {0.0, 0.3e-4, 0.05, 0.5, 1.2, 0.8, 2.0, 0.02, 0.6};
  const auto mean = [](double a, double b) { return (a + b) / 2.0; };
  for (int law : {2, 3})
    for (int layers : {3, 1}) {
      make_channel(Channel{8, 6, layers, kDx, kDy, kDz});
      i_UFRI = law;
      // Rough cells: inside the roughness layer for faces 3..5.
      for (int i = 3; i <= 5; ++i)
        for (int j = ks.view().lo(1); j <= ks.view().hi(1); ++j) {
          ks(i, j) = 0.6;
          RMAN(i, j) = 0.05;
        }
      LCB_art(6, 3, 0) = 1;
      LCB_art(6, 4, 0) = 1;
      set_field(U_up, [&](int i, int, int) { return sp[std::clamp(i, 0, 8)] / kDx; });
      set_field(V_vp, [&](int i, int, int) { return sp[std::clamp(8 - i, 0, 8)] / kDy; });
      MOMENTUM();
      const auto G = [](int i, int j, int k, int di, int dj) { return (rgd_g(i, j, k) + rgd_g(i + di, j + dj, k)) / 2.0; };
      for (int i = 2; i <= 8; ++i) {
        const int j = 3;
        const double Uc = U_up(i, j, 1);
        const double Vb = (V_vp(i - 1, j, 1) + V_vp(i, j, 1) + V_vp(i - 1, j + 1, 1) + V_vp(i, j + 1, 1)) / 4.0;
        const double s2u = (g11_up(i, j, 1) * Uc + g12_up(i, j, 1) * 2.0 * Vb) * Uc + g22_up(i, j, 1) * (Vb * Vb);
        const bool artu = LCB_art(i - 1, j, 0) + LCB_art(i, j, 0) != 0;
        const double wu = wall_friction(WallKind::bed, s2u, gi33_up(i, j, 1), G(i, j, 1, 0, 1), 1.0, rgd_up(i, j, 1),
                                        mean(ks(i - 1, j), ks(i, j)), mean(RMAN(i - 1, j), RMAN(i, j)), artu);
        EXPECT_EQ(wsh_up(i, j, 1), 0.0 + wu) << "law " << law << ", " << layers << " layers, u-face " << i;
      }
      for (int i = 1; i <= 7; ++i) {
        const int j = 4;
        const double Vc = V_vp(i, j, 1);
        const double Ub = (U_up(i, j - 1, 1) + U_up(i, j, 1) + U_up(i + 1, j - 1, 1) + U_up(i + 1, j, 1)) / 4.0;
        const double s2v = (g22_vp(i, j, 1) * Vc + g21_vp(i, j, 1) * 2.0 * Ub) * Vc + g11_vp(i, j, 1) * (Ub * Ub);
        const bool artv = LCB_art(i, j - 1, 0) + LCB_art(i, j, 0) != 0;
        const double wv = wall_friction(WallKind::bed, s2v, gi33_vp(i, j, 1), G(i, j, 1, 1, 0), 1.0, rgd_vp(i, j, 1),
                                        mean(ks(i, j - 1), ks(i, j)), mean(RMAN(i, j - 1), RMAN(i, j)), artv);
        EXPECT_EQ(wsh_vp(i, j, 1), 0.0 + wv) << "law " << law << ", " << layers << " layers, v-face " << i;
      }
    }
}

// The row form of the rough bed laws at the edges of their branches, face
// against face with the law applied alone, bit for bit: still water, the
// speed at and around the guard (with and without a reference speed), the
// wall distance at, inside and above the roughness height, roughness heights
// and Manning coefficients that are zero, negative, infinite or not a
// number, a layer of zero or infinite g^33, a face of zero volume. Values the
// law does not form (the lanes of the other branches) must not reach a face.
TEST(MomentumFriction, BedRowEdgesOfTheRoughLaws) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  struct Face {
    double s2, gnn, G, rgd, ks, n;
  };
  // gnn = 4: the wall distance is 0.25.
  const Face faces[] = {
      {0.0, 4.0, 1.0, 1.0, 0.01, 0.025},        // still water
      {1e-16, 4.0, 1.0, 1.0, 0.01, 0.025},      // at 1e-8
      {1e-8, 4.0, 1.0, 1.0, 0.01, 0.025},       // at 1e-4
      {0.99e-8, 4.0, 1.0, 1.0, 0.01, 0.025},    // just below 1e-4
      {-1.0, 4.0, 1.0, 1.0, 0.01, 0.025},       // negative square
      {nan, 4.0, 1.0, 1.0, 0.01, 0.025},        // not a number
      {inf, 4.0, 1.0, 1.0, 0.01, 0.025},        // infinite
      {0.25, 4.0, 1.3, 0.9, 0.25, 0.0417},      // d = ks (n: ks = 1)
      {0.25, 4.0, 1.3, 0.9, 0.2500001, 0.05},   // just inside
      {0.25, 4.0, 1.3, 0.9, 0.2499999, 0.03},   // just above
      {0.25, 4.0, 1.3, 0.9, 30.0, 0.2},         // deep inside
      {0.25, 4.0, 1.3, 0.9, 0.0, 0.0},          // zero roughness
      {0.25, 4.0, 1.3, 0.9, -0.1, -0.03},       // negative
      {0.25, 4.0, 1.3, 0.9, inf, inf},          // infinite
      {0.25, 4.0, 1.3, 0.9, nan, nan},          // not a number
      {0.25, 0.0, 1.3, 0.9, 0.01, 0.025},       // infinite wall distance
      {0.25, inf, 1.3, 0.9, 0.01, 0.025},       // zero wall distance
      {0.25, 4.0, 1.3, 0.0, 0.01, 0.025},       // face of zero volume
      {2.0, 40.0, 0.7, 1.1, 0.05, 0.035},       // plain flow
  };
  constexpr int n_faces = int(std::size(faces));
  make_channel(Channel{8, 6, 3, kDx, kDy, kDz});
  const double vel_ref_was = vel_ref;
  for (int law : {2, 3})
    for (double vr : {0.0, 1.0}) {
      i_UFRI = law;
      vel_ref = vr;
      // Rows from index 1, with a canary at 0 and after the last face.
      std::vector<double> s2(n_faces + 2), gnn(n_faces + 2), G(n_faces + 2), rgd(n_faces + 2),
          k(n_faces + 2), n(n_faces + 2), x(n_faces + 2), sg(n_faces + 2), W(n_faces + 2, -7.0);
      for (int i = 1; i <= n_faces; ++i) {
        const Face& f = faces[i - 1];
        s2[i] = f.s2, gnn[i] = f.gnn, G[i] = f.G, rgd[i] = f.rgd, k[i] = f.ks, n[i] = f.n;
      }
      ASSERT_TRUE(bed_friction_row(3, 1, n_faces, s2.data(), gnn.data(), rgd.data(), G.data(), k.data(),
                                   n.data(), x.data(), sg.data(), W.data()));
      EXPECT_EQ(W[0], -7.0);
      EXPECT_EQ(W[n_faces + 1], -7.0);
      for (int i = 1; i <= n_faces; ++i) {
        const Face& f = faces[i - 1];
        const double want = 0.0 + wall_friction(WallKind::bed, f.s2, f.gnn, f.G, 1.0, f.rgd, f.ks, f.n, false);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(W[i]), std::bit_cast<std::uint64_t>(want))
            << "law " << law << ", vel_ref " << vr << ", face " << i << ": " << W[i] << " against " << want;
      }
    }
  vel_ref = vel_ref_was;
  // One layer, the smooth law and option values that name no law are left
  // to the law itself (which reports the latter).
  for (int law : {0, 1, 2, 3, 4})
    for (int layers : {1, 3}) {
      if (layers == 3 && (law == 2 || law == 3)) continue;
      i_UFRI = law;
      double s2[3] = {0.0, 1.0, 0.0}, k[3] = {}, x[3] = {}, sg[3] = {}, w[3] = {-7.0, -7.0, -7.0};
      const double gnn[3] = {4.0, 4.0, 4.0}, one[3] = {1.0, 1.0, 1.0}, n[3] = {0.03, 0.03, 0.03};
      EXPECT_FALSE(bed_friction_row(layers, 1, 1, s2, gnn, one, one, k, n, x, sg, w))
          << "law " << law << ", " << layers << " layers";
      EXPECT_EQ(w[1], -7.0);
      EXPECT_EQ(s2[1], 1.0);
    }
}

TEST(MomentumFriction, SmoothBedUsesTheFrictionTable) {
  const double U = 0.5, s = U * kDx;
  for (int layers : {3, 1}) {
    make_channel(Channel{8, 6, layers, kDx, kDy, kDz});
    i_UFRI = 1;
    along(U);
    MOMENTUM();
    double us = 0.0;
    if (layers == 1)
      ustar_smooth(us, s, kDz, 1e6, cf_log.view());
    else
      ustar_table(us, s, kDz / 2, 1e6, cf_log.view());
    EXPECT_NEAR(wsh_up(3, 3, 1), coefficient(1.0, us, s, kDz), 1e-12) << layers << " layers";
  }
}

TEST(MomentumFriction, SideWallsAndTheSlipSwitch) {
  const double U = 0.5, s = U * kDx;
  struct Case {
    const char* what;
    int law, slip;
    bool structure;
    double us;
  };
  const double d = kDy / 2;
  const Case cases[] = {
      {"rough side wall", 2, 1, false, log_law(s, d, 0.01)},
      {"Manning side wall", 3, 1, false, manning_n_law(s, d, 0.015)},
      {"Manning side wall of a structure", 3, 1, true, manning_n_law(s, d, 0.02)},
      {"free slip", 2, 0, false, 0.0},
  };
  for (const Case& c : cases) {
    make_channel(Channel{8, 6, 3, kDx, kDy, kDz});
    i_WFRI = c.law;
    i_WALLSLIP = c.slip;
    if (c.structure) LCB_art(3, 0, 2) = 1;
    along(U);
    MOMENTUM();
    // Bank row j = 1, middle layer: the wall on the j-1 side only.
    EXPECT_NEAR(wsh_up(3, 1, 2), coefficient(c.slip, c.us, s, kDy), 1e-12) << c.what;
    // The bed term of the u-equation does not depend on the slip switch.
    EXPECT_NEAR(wsh_up(3, 3, 1), coefficient(1.0, log_law(s, kDz / 2, 0.01), s, kDz), 1e-12) << c.what;
  }
}

TEST(MomentumFriction, BedsTakeFrictionWithoutSlipTopWallsFollowTheSwitch) {
  // Cross-stream flow over the bed: the v-face next to the bed feels the bed
  // whatever the slip switch says.
  const double V = 0.4, s = V * kDy;
  for (int slip : {1, 0}) {
    make_channel(Channel{8, 6, 3, kDx, kDy, kDz});
    i_WALLSLIP = slip;
    set_field(V_vp, [&](int, int, int) { return V; });
    MOMENTUM();
    EXPECT_GT(wsh_vp(3, 3, 1), 0.0) << "slip " << slip;
    EXPECT_NEAR(wsh_vp(3, 3, 1), coefficient(1.0, log_law(s, kDz / 2, 0.01), s, kDz), 1e-12);
  }
  // A block over layer 3 of two cells: the u-face between them in layer 2
  // and the v-faces below them have a top wall, factor i_WALLSLIP in both
  // equations.
  const double U = 0.5, su = U * kDx;
  for (int slip : {1, 0}) {
    make_channel(Channel{8, 6, 3, kDx, kDy, kDz});
    i_WALLSLIP = slip;
    LCB(2, 3, 3) = LCB(3, 3, 3) = LCB(3, 4, 3) = 1;
    along(U);
    MOMENTUM();
    EXPECT_NEAR(wsh_up(3, 3, 2), coefficient(slip, log_law(su, kDz / 2, 0.01), su, kDz), 1e-12);
    set_field(U_up, [](int, int, int) { return 0.0; });
    set_field(V_vp, [&](int, int, int) { return V; });
    MOMENTUM();
    EXPECT_NEAR(wsh_vp(3, 4, 2), coefficient(slip, log_law(s, kDz / 2, 0.01), s, kDz), 1e-12);
  }
}

TEST(MomentumFriction, TheWFaceTakesTheWallOfOneCell) {
  const double W = 0.3, s = W * kDz;
  make_channel(Channel{8, 6, 3, kDx, kDy, kDz});
  ks(3, 0) = 0.002;  // the wall cell beside w-face (3, 1, 2)
  ks(2, 0) = 0.5;
  set_field(W_wp, [&](int, int, int) { return W; });
  MOMENTUM();
  EXPECT_NEAR(wsh_wp(3, 1, 2), coefficient(1.0, log_law(s, kDy / 2, 0.002), s, kDy), 1e-12);
  EXPECT_EQ(wsh_wp(3, 3, 2), 0.0);
}

TEST(MomentumFriction, SlowFlowTakesNoFrictionAndNoOptionTest) {
  make_channel(Channel{8, 6, 3, kDx, kDy, kDz});
  i_UFRI = 7;
  i_WFRI = 0;
  along(0.4e-4);  // 0.8e-4 m/s, below the 1e-4 m/s guard
  MOMENTUM();
  EXPECT_EQ(wsh_up(3, 3, 1), 0.0);
  EXPECT_EQ(wsh_up(3, 1, 2), 0.0);
}

TEST(MomentumFrictionDeathTest, UnknownLawStopsTheRun) {
  struct Case {
    int ufri, wfri;
    const char* text;
  };
  const Case cases[] = {{7, 2, "!!!!! i_UFRI ERROR !!!!!"}, {2, 0, "!!!!! i_WFRI ERROR !!!!!"}};
  for (const Case& c : cases)
    for (int scheme : {1, 3}) {
      const auto run = [&] {
        mtest::stdout_to_stderr();
        make_channel(Channel{8, 6, 3, kDx, kDy, kDz});
        i_UFRI = c.ufri;
        i_WFRI = c.wfri;
        along(0.5);
        if (scheme == 3)
          MOMENTUM_QUICK();
        else
          MOMENTUM();
      };
      EXPECT_EXIT(run(),
          testing::ExitedWithCode(1), c.text);
    }
}

}  // namespace
}  // namespace fluvia
