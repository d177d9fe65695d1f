// A small straight channel for the tests of the initial state and the plan
// geometry: the channel of the test support, nx by ny nodes dx by dy apart,
// a bed falling by S0 per metre along x to z0 at the last node, a uniform
// depth h divided into nl equal layers.
#pragma once

#include "common/channel_fixture.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/grid_input.hpp"

namespace fluvia::test {

struct StraightChannel {
  double dx, dy, S0, h, z0;
  StraightChannel(int nx_, int ny_, int nl_, double dx_, double dy_, double S0_, double h_, double z0_ = 0.0)
      : dx(dx_), dy(dy_), S0(S0_), h(h_), z0(z0_) {
    const double L = dx_ * (nx_ - 1);
    make_channel({.nx = nx_,
                  .ny = ny_,
                  .nl = nl_,
                  .dx = dx_,
                  .dy = dy_,
                  .depth = h_,
                  .slope = S0_,
                  .bed = [=](double x, double) { return z0_ + S0_ * (L - x); }});
  }
  double bed(int i) const { return z0 + S0 * dx * (nx - i); }
  // Height above the bed of the centre of u-face (i, j, k).
  double face_height(int k) const { return h / nl * (k - 0.5); }
};

}  // namespace fluvia::test
