// Vegetation drag: the quadratic drag -(Cd lambda / 4) n U s at u- and
// v-faces, n the number of vegetated cells beside the face.
#include <gtest/gtest.h>

#include <cmath>

#include "flow/veg_drag.hpp"
#include "momentum_fixture.hpp"

namespace fluvia {
namespace {

using mtest::Channel;
using mtest::make_channel;
using mtest::set_field;

// Channel with a unit metric at every face (orthogonal, unit cells) and
// every layer vegetated.
void vegetated(double cd, double lambda) {
  i_VEG = 1;  // the drag arrays exist only with vegetation
  make_channel(Channel{8, 6, 3});
  for (auto* g : {&g11_up, &g22_up, &g11_vp, &g22_vp}) g->fill(1.0);
  g12_up.fill(0.0);
  g21_vp.fill(0.0);
  VEG_c.fill(1);
  i_VEG = 1;
  Cd_veg = cd;
  aLambda_veg = lambda;
}

TEST(VegDrag, QuadraticDragAtUFaces) {
  const double cd = 1.2, lam = 0.8, c = 0.25 * cd * lam;
  struct Case {
    const char* what;
    double U, Vcross;
    int veg_left, veg_right, closed_left;
    double expected;
  };
  const Case cases[] = {
      {"both cells vegetated", 0.5, 0.0, 1, 1, 0, -c * 2 * 0.5 * 0.5},
      {"reverse flow", -0.5, 0.0, 1, 1, 0, c * 2 * 0.5 * 0.5},
      {"one cell vegetated: half the drag", 0.5, 0.0, 0, 1, 0, -c * 1 * 0.5 * 0.5},
      {"no vegetation", 0.5, 0.0, 0, 0, 0, 0.0},
      {"closed cell beside the face", 0.5, 0.0, 1, 1, 1, 0.0},
      {"cross flow raises the speed", 0.3, 0.4, 1, 1, 0, -c * 2 * 0.3 * 0.5},
      {"no own velocity, no drag", 0.0, 0.9, 1, 1, 0, 0.0},
  };
  for (const Case& k : cases) {
    vegetated(cd, lam);
    set_field(U_up, [&](int, int, int) { return k.U; });
    set_field(V_vp, [&](int, int, int) { return k.Vcross; });
    VEG_c(3, 3, 2) = k.veg_left;
    VEG_c(4, 3, 2) = k.veg_right;
    LCB(3, 3, 2) = k.closed_left;
    Fveg_up(4, 3, 2) = 99.0;
    VEG_DRAG();
    EXPECT_NEAR(Fveg_up(4, 3, 2), k.expected, 1e-15) << k.what;
  }
}

TEST(VegDrag, VFacesUseTheirOwnMetricAndCrossVelocity) {
  vegetated(1.0, 2.0);
  // Skewed v-face metric: s^2 = g22 V^2 + 2 g21 V U' + g11 U'^2.
  g22_vp(3, 4, 1) = 2.0;
  g21_vp(3, 4, 1) = 0.25;
  g11_vp(3, 4, 1) = 3.0;
  set_field(U_up, [](int, int, int) { return 0.2; });
  set_field(V_vp, [](int, int, int) { return -0.4; });
  VEG_DRAG();
  const double s = std::sqrt(2.0 * 0.16 + 2.0 * 0.25 * (-0.4) * 0.2 + 3.0 * 0.04);
  EXPECT_NEAR(Fveg_vp(3, 4, 1), -0.5 * 2 * (-0.4) * s, 1e-15);
  EXPECT_NEAR(Fveg_vp(3, 3, 1), -0.5 * 2 * (-0.4) * std::sqrt(0.16 + 0.04), 1e-15);
  // The bank faces j = 1 and the ghost faces are not written.
  EXPECT_EQ(Fveg_vp(3, 1, 1), 0.0);
  EXPECT_EQ(Fveg_up(1, 3, 1), 0.0);
}

TEST(VegDrag, AFaceThatClosesIsClearedAtTheNextCall) {
  vegetated(1.0, 1.0);
  set_field(U_up, [](int, int, int) { return 0.5; });
  VEG_DRAG();
  EXPECT_LT(Fveg_up(4, 3, 2), 0.0);
  LCB(4, 3, 2) = 1;
  VEG_DRAG();
  EXPECT_EQ(Fveg_up(4, 3, 2), 0.0);
  EXPECT_EQ(Fveg_up(5, 3, 2), 0.0);
}

}  // namespace
}  // namespace fluvia
