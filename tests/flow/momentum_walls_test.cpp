// Side fluxes next to closed cells, on a flat channel with the flux q = i
// (linear along the first direction) and a uniform advecting velocity a:
//  - a u-face whose downstream cell is an obstacle: the face beyond is a wall
//    face (one closed cell), not solid, so its flux is still carried;
//  - a v-face whose neighbouring v-face is solid: nothing passes that side,
//    and the far side falls back to upwind where its stencil reaches it.
#include <gtest/gtest.h>

#include "flow/momentum.hpp"
#include "flow/momentum_quick.hpp"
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

}  // namespace
}  // namespace fluvia
