// A small straight channel in the field store for the tests of the initial
// state and the plan geometry: nx by ny nodes dx by dy apart, a bed falling
// by S0 per metre along x, a uniform depth h divided into nl equal layers,
// and the metric terms of that box grid set by hand (dx, dy, dz per cell).
#pragma once

#include <cmath>

#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/grid_input.hpp"

namespace fluvia::test {

struct StraightChannel {
  double dx, dy, S0, h;
  StraightChannel(int nx_, int ny_, int nl_, double dx_, double dy_, double S0_, double h_)
      : dx(dx_), dy(dy_), S0(S0_), h(h_) {
    nx = nx_;
    ny = ny_;
    nl = nl_;
    i_layer = nl_;
    nz = nl + 1;
    ni = nx - 1;
    nj = ny - 1;
    nx1 = nx + 1;
    ny1 = ny + 1;
    nz1 = nl + 2;
    i_REP = 0;
    j_REP = 0;
    i_MR = 0;
    j_SBCr = 0;
    j_SBCl = 0;
    j_SBC = 0;
    i_CLOSED = 0;
    alloc_all();
    const double dz = h / nl;
    for (int k = ZP.lo(2); k <= ZP.hi(2); ++k)
      for (int j = ZP.lo(1); j <= ZP.hi(1); ++j)
        for (int i = ZP.lo(0); i <= ZP.hi(0); ++i) {
          XP(i, j, k) = dx * (i - 1);
          YP(i, j, k) = dy * (j - 1);
          ZP(i, j, k) = bed(i) + dz * (k - 1);
        }
    for (int j = zb.lo(1); j <= zb.hi(1); ++j)
      for (int i = zb.lo(0); i <= zb.hi(0); ++i) {
        zb(i, j) = 0.5 * (bed(i) + bed(i + 1));
        zpc(i, j) = zb(i, j) + h;
      }
    const double vol = dx * dy * dz;
    for (int k = rgd_c.lo(2); k <= rgd_c.hi(2); ++k)
      for (int j = rgd_c.lo(1); j <= rgd_c.hi(1); ++j)
        for (int i = rgd_c.lo(0); i <= rgd_c.hi(0); ++i) {
          rgd_c(i, j, k) = vol;
          rgd_up(i, j, k) = vol;
          rsg11_up(i, j, k) = 1.0 / dx;
          g11_c(i, j, k) = dx * dx;
          gi33_c(i, j, k) = 1.0 / (dz * dz);
          DXDGUc(i, j, k) = dx;
          DYDYIc(i, j, k) = dy;
        }
    // Ghost layers and levels of the cell flag are closed, the cells open.
    for (int k = LCB.lo(2); k <= LCB.hi(2); ++k)
      for (int j = LCB.lo(1); j <= LCB.hi(1); ++j)
        for (int i = LCB.lo(0); i <= LCB.hi(0); ++i) {
          const bool inside = i >= 1 && i <= ni && j >= 1 && j <= nj && k >= 1 && k <= nl;
          LCB(i, j, k) = inside ? 0 : 1;
        }
    // Open ends: the inflow ghost cells carry the flag of cell 1, the outflow
    // ghost cells that of the last cell.
    for (int k = 1; k <= nl; ++k)
      for (int j = 1; j <= nj; ++j) {
        for (int i = LCB.lo(0); i <= 0; ++i) LCB(i, j, k) = LCB(1, j, k);
        for (int i = nx; i <= LCB.hi(0); ++i) LCB(i, j, k) = LCB(ni, j, k);
      }
  }
  double bed(int i) const { return S0 * dx * (nx - i); }
  // Height above the bed of the centre of u-face (i, j, k).
  double face_height(int k) const { return h / nl * (k - 0.5); }
};

}  // namespace fluvia::test
