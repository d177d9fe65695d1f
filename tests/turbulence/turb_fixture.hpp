// Small synthetic channels for the turbulence tests: sizes, flags, affine
// node coordinates, velocity fields given in Cartesian components.
#pragma once

#include <cmath>
#include <functional>

#include "boundary/wall_law.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "grid/metric.hpp"

namespace fluvia::test {

inline void grid_sizes(int nx_, int ny_, int nl_) {
  set_grid_sizes(nx_, ny_, nl_);
}

// FLCB from LCB over the whole flag box.
inline void sync_flcb() {
  const auto L = LCB.view();
  const auto F = FLCB.view();
  for (int k = L.lo(2); k <= L.hi(2); ++k)
    for (int j = L.lo(1); j <= L.hi(1); ++j)
      for (int i = L.lo(0); i <= L.hi(0); ++i) F(i, j, k) = 1.0 - L(i, j, k);
}

// Affine grid: node (i, j, k) at x = (i-1) dx + skew (j-1) dy,
// y = (j-1) dy, z = -slope x + (k-1) dz. Every metric term is constant and
// every Christoffel symbol is 0.
struct Affine {
  double dx = 2.0, dy = 1.5, dz = 0.4, slope = 0.0, skew = 0.0;
  double x(double xi, double eta) const { return (xi - 1.0) * dx + skew * (eta - 1.0) * dy; }
  double y(double eta) const { return (eta - 1.0) * dy; }
  double z(double xi, double eta, double zeta) const { return -slope * x(xi, eta) + (zeta - 1.0) * dz; }
  // Columns of d(x,y,z)/d(xi,eta,zeta).
  double J(int r, int c) const {
    const double m[3][3] = {{dx, skew * dy, 0.0}, {0.0, dy, 0.0}, {-slope * dx, -slope * skew * dy, dz}};
    return m[r][c];
  }
  // Inverse of J.
  double Jinv(int r, int c) const {
    const double m[3][3] = {
        {1.0 / dx, -skew / dx, 0.0}, {0.0, 1.0 / dy, 0.0}, {slope / dz, 0.0, 1.0 / dz}};
    return m[r][c];
  }
  // Contravariant metric g^ab = Jinv Jinv^T.
  double gi(int a, int b) const {
    double s = 0.0;
    for (int m = 0; m < 3; ++m) s += Jinv(a, m) * Jinv(b, m);
    return s;
  }
  // Covariant metric g_ab = J^T J.
  double g(int a, int b) const {
    double s = 0.0;
    for (int m = 0; m < 3; ++m) s += J(m, a) * J(m, b);
    return s;
  }
};

// Conditions of a plain run: open ends, no side-wall mirror, linear
// closure, rough bed, slip walls off.
inline void plain_conditions() {
  i_REP = 0;
  i_MR = 0;
  j_REP = 0;
  j_SBCr = 0;
  j_SBCl = 0;
  j_SBC = 0;
  i_CLOSED = 0;
  i_BC_z = 1;
  i_WAD = 0;
  i_debug_stop = 0;
  i_debug2 = 0;
  i_SCHEME = 2;
  i_Non_L = 1;
  i_AHK = 1;
  C1 = 0.4;
  C2 = 0.0;
  C3 = -0.13;
  C4 = 0.0;
  C5 = 0.0;
  i_WALLSLIP = 1;
  i_UFRI = 2;
  i_WFRI = 2;
  AN_wll = 0.02;
  AN_art = 0.03;
  AK_bg = 0.0025;
  EP_bg = 0.005625;
  H_min = 0.01;
  dt = 0.01;
}

// Store for nx x ny nodes and nl layers on the affine grid a: fluid in
// layers 1..nl of rows 1..nj over the whole i extent, closed elsewhere;
// metric computed; surface far above (no free-surface damping).
inline void make_channel(int nx_, int ny_, int nl_, const Affine& a) {
  grid_sizes(nx_, ny_, nl_);
  plain_conditions();
  alloc_all();
  LCB.fill(1);
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = -2; i <= nx + 2; ++i) LCB(i, j, k) = 0;
  sync_flcb();
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        XP(i, j, k) = a.x(i, j);
        YP(i, j, k) = a.y(j);
        ZP(i, j, k) = a.z(i, j, k);
      }
  METRIC();
  zpc.fill(1e6);
  ks.fill(0.01);
  RMAN.fill(0.025);
  if (!cf_log.allocated()) set_fric_table(cf_log);
}

// Face velocities from a Cartesian field u(x, y, z) sampled at the face
// centres of the affine grid (contravariant components Jinv u).
inline void set_velocity(const Affine& a, const std::function<void(double, double, double, double*)>& u) {
  auto contra = [&](double xi, double eta, double zeta, int comp) {
    double c[3];
    u(a.x(xi, eta), a.y(eta), a.z(xi, eta, zeta), c);
    return a.Jinv(comp, 0) * c[0] + a.Jinv(comp, 1) * c[1] + a.Jinv(comp, 2) * c[2];
  };
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -1; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        U_up(i, j, k) = contra(i, j + 0.5, k + 0.5, 0);
        V_vp(i, j, k) = contra(i + 0.5, j, k + 0.5, 1);
        W_wp(i, j, k) = contra(i + 0.5, j + 0.5, k, 2);
      }
}

}  // namespace fluvia::test
