// Small synthetic channels for the turbulence tests: the channel of the test
// support on an affine (skewed, sloped) plan, the closure's conditions,
// velocity fields given in Cartesian components.
#pragma once

#include <cmath>
#include <functional>

#include "boundary/wall_law.hpp"
#include "common/channel_fixture.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/grid_input.hpp"
#include "grid/metric.hpp"

namespace fluvia::test {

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

// Conditions of a plain run: linear closure, rough bed, slip walls off.
inline void plain_conditions() {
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
  dt = 0.01;
}

// The channel of nx x ny nodes and nl layers of thickness dz on the affine
// plan and bed of a; metric computed; surface far above (no free-surface
// damping). The arrays of every module exist (the non-linear closure's too),
// so that a test may choose the closure afterwards.
inline void make_channel(int nx_, int ny_, int nl_, const Affine& a) {
  with_every_module([&] {
    channel_store({.nx = nx_, .ny = ny_, .nl = nl_, .dx = a.dx, .dy = a.dy, .depth = nl_ * a.dz, .slope = a.slope});
  });
  for (int j = 1; j <= ny; ++j)
    for (int i = 1; i <= nx; ++i) {
      x8(i, j) = a.x(i, j);
      ZP(i, j, 1) = a.z(i, j, 1);
      ZP(i, j, nz) = a.z(i, j, nz);
    }
  channel_geometry();
  plain_conditions();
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
