// The surface solves of the coupled pressure step (surf, surf_1p): the same
// two forms as the update after the pressure step (surf_update.cpp), on the
// working fluxes of the iteration, with their flux levels, the passages'
// inflow, the ghost cells of an iterate, and the floor and depth ratio they
// return. They touch no shared surface field.
#include "flow/surf_update.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "boundary/end_elevation.hpp"
#include "boundary/ghost_fill.hpp"
#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "flow/surf_work.hpp"
#include "grid/grid_move.hpp"
#include "grid/surface_nodes.hpp"

namespace fluvia {

using namespace surface_work;

namespace {

void copy_plan(View<double, 2> dst, View<const double, 2> src) {
  for (int j = dst.lo(1); j <= dst.hi(1); ++j)
    for (int i = dst.lo(0); i <= dst.hi(0); ++i) dst(i, j) = src(i, j);
}

void floor_surface(View<double, 2> z) {
  const auto b = zb.view();
  const double h = 0.01 * H_min;
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) z(i, j) = std::max(z(i, j), b(i, j) + h);
}

// The same on the working fluxes of the coupled pressure step.
double column_top_flux(View<const double, 3> uf, View<const double, 3> vf, View<const double, 3> wf, int i, int j) {
  double w = wf(i, j, nz);
  for (int k = 1; k < nl; ++k) {
    if (LCB(i, j, k) != 0) continue;
    w -= (uf(i + 1, j, k) - uf(i, j, k)) + (vf(i, j + 1, k) - vf(i, j, k)) + (wf(i, j, k + 1) - wf(i, j, k));
  }
  return w;
}

// The coupled iteration's surface solves: what the passes left in the open
// cells of each passage (the same net inflow as passage_inflow, on the
// working fluxes) goes to the flux level zf of the nearest columns with an
// open top up and down the row, so that the surface solved in the iteration
// holds it and the next outer pass answers it. Plan areas ar of the open
// columns are set.
void passages_to_flux_levels(View<const double, 3> uf, View<const double, 3> vf, View<const double, 3> wf,
                             View<double, 2> zf, View<const double, 2> ar, double t) {
  const auto L = LCB.view();
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) {
      if (L(i, j, nl) == 0 || !passage_column(i, j)) continue;
      double q = 0.0;
      for (int k = 1; k < nl; ++k) {
        if (L(i, j, k) != 0) continue;
        q -= (uf(i + 1, j, k) - uf(i, j, k)) + (vf(i, j + 1, k) - vf(i, j, k)) + (wf(i, j, k + 1) - wf(i, j, k));
      }
      if (q == 0.0 || !std::isfinite(q)) continue;
      const int up = open_top_along_row(i, j, -1), dn = open_top_along_row(i, j, +1);
      double to_up = (up != 0 && dn != 0) ? 0.5 : (up != 0 ? 1.0 : 0.0);
      if (up != 0 && dn != 0) {
        // A full passage holds no more water: what it gained rises, and
        // what it lost is drawn, at the end it came in or went out by.
        // Split half and half, a surge through one end came back half at
        // the other end a pass later; the surface it left then fed the
        // next surge, and the outer passes swung apart.
        double in_up = 0.0, in_dn = 0.0;
        for (int k = 1; k < nl; ++k) {
          if (L(i, j, k) != 0) continue;
          in_up += uf(i, j, k);
          in_dn -= uf(i + 1, j, k);
        }
        const double a = q > 0.0 ? std::max(in_up, 0.0) : std::max(-in_up, 0.0);
        const double b = q > 0.0 ? std::max(in_dn, 0.0) : std::max(-in_dn, 0.0);
        if (a + b > 0.0) to_up = a / (a + b);
      }
      if (up != 0) zf(up, j) += t * to_up * q / ar(up, j);
      if (dn != 0) zf(dn, j) += t * (1.0 - to_up) * q / ar(dn, j);
    }
}

// Ghost cells of a coupled-iteration surface iterate; test_closed: the
// first-direction cells are left alone in a closed channel.
void iterate_ghosts(View<double, 2> z, bool test_closed) {
  if (!test_closed || i_CLOSED == 0) {
    if (i_REP == 0) {
      const auto g = g11_c.view();
      for (int j = 1; j <= nj; ++j) {
        if (gate_end()) {
          z(nx, j) = z(nx + 1, j) = z(ni, j);
        } else if (i_BC_z == 0) {
          z(nx, j) = WL_hyd - 0.5 * std::sqrt(g(nx, j, nl)) * slope_out;
          z(nx + 1, j) = WL_hyd - (std::sqrt(g(nx, j, nl)) + 0.5 * std::sqrt(g(nx + 1, j, nl))) * slope_out;
        } else {
          z(nx, j) = 2.0 * WL_hyd - z(nx - 1, j);
          z(nx + 1, j) = 2.0 * z(nx, j) - z(nx - 1, j);
        }
      }
      floor_zpc_dn(z);
      EBCx_cxyz_up(xpc.view(), ypc.view(), z, slope_in);
    } else if (i_REP == 1) {
      PBCx3D(z, -1, nx + 1, -2, ny + 1, 1, 1, "ZnC+");
    } else {
      print_line("i_REP error in SURF_HSMAC !!!!!");
      pause_enter();
    }
  }
  surface_ghosts_j(z);
}

// Floor (i_WAD = 1) and depth ratio of a coupled-iteration solve. A column
// whose old depth is not above r_dep_depth() holds no water to scale (a dry
// column sits 0.01 H_min above its bed, a ghost may lie below it): its ratio
// is 1, which leaves the slope force and the pressure step of that column
// unweighted instead of scaling them by a sign flip or a factor of 1e4 and
// more.
void floor_and_ratio(View<const double, 2> zo, View<double, 2> zn, View<double, 2> r) {
  if (i_WAD == 1) floor_surface(zn);
  const auto b = zb.view();
  const double h0 = r_dep_depth();
  for (int j = -1; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) {
      const double d0 = zo(i, j) - b(i, j);
      r(i, j) = (d0 > h0) ? (zn(i, j) - b(i, j)) / d0 : 1.0;
    }
}

}  // namespace

void surf(View<const double, 3> uf, View<const double, 3> vf, View<const double, 3> wf,
          View<const double, 2> zpc_old, View<double, 2> zpc_new, View<double, 2> r_dep, std::int64_t kt) {
  // The conservative form of the update after the pressure step, on the
  // working fluxes: the level that the net inflow of the column gives, plus
  // the exchange K (z_nb - z) with the neighbouring fluid columns (K =
  // |U|/2 times the face's plan area per index length), by Jacobi sweeps
  // until no cell moves by more than ER_SURF, the exchanges then evaluated
  // once from the last iterate. The advective form (upwind surface slopes
  // against the slope of the top face) changes the water of the reach by
  // what no face carried: 2 % of the inflow under a rising hydrograph.
  SurfWork& w = work();
  const auto zf = w.zpc_flux.view(), ar = w.area.view(), kx = w.kx.view(), ky = w.ky.view();
  const auto sc = w.scratch.view();
  copy_plan(zpc_new, zpc_old);
  const auto L = LCB.view();
  const auto ru = rgd_up.view(), rv = rgd_vp.view();
  const auto g33 = g33_wp.view(), rw = rgd_wp.view();
  const auto z = zpc_new;
  const double t = dt;
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) {
      if (L(i, j, nl) != 0) continue;
      const double s33 = std::sqrt(g33(i, j, nz));
      ar(i, j) = rw(i, j, nz) / s33;
      const double q = column_top_flux(uf, vf, wf, i, j);
      zf(i, j) = zpc_old(i, j) + t * q * s33 / rw(i, j, nz) + bed_lift_level(uf, vf, i, j, q, ar(i, j), t);
    }
  passages_to_flux_levels(uf, vf, wf, zf, ar, t);
  const int lo_i = (i_REP == 1 && i_CLOSED != 1) ? 1 : 2;
  const int lo_j = (j_REP == 1) ? 1 : 2;
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= nx; ++i) {
      const int a = (i == 1) ? ni : i - 1, c = (i == nx) ? 1 : i;
      const bool open = i >= lo_i && (i <= ni || lo_i == 1) && L(a, j, nl) == 0 && L(c, j, nl) == 0;
      kx(i, j) = open ? 0.25 * std::abs(uf(i, j, nl)) / ru(i, j, nl) * (ar(a, j) + ar(c, j)) : 0.0;
      w.dx(i, j) = open && L(a, j, 1) == 0 && L(c, j, 1) == 0
                     ? gentle_drop(zpc_old(a, j) - zpc_old(c, j), zpc_old(a, j) - zb(a, j), zpc_old(c, j) - zb(c, j))
                     : std::numeric_limits<double>::quiet_NaN();
    }
  for (int j = 1; j <= ny; ++j)
    for (int i = 1; i <= ni; ++i) {
      const int a = (j == 1) ? nj : j - 1, c = (j == ny) ? 1 : j;
      const bool open = j >= lo_j && (j <= nj || lo_j == 1) && L(i, a, nl) == 0 && L(i, c, nl) == 0;
      ky(i, j) = open ? 0.25 * std::abs(vf(i, j, nl)) / rv(i, j, nl) * (ar(i, a) + ar(i, c)) : 0.0;
      w.dy(i, j) = open && L(i, a, 1) == 0 && L(i, c, 1) == 0
                     ? gentle_drop(zpc_old(i, a) - zpc_old(i, c), zpc_old(i, a) - zb(i, a), zpc_old(i, c) - zb(i, c))
                     : std::numeric_limits<double>::quiet_NaN();
    }
  if (m_bed == 0) lagged_exchange_team(w, zf, 1);
  copy_plan(sc, zpc_new);
  int n = 1;
  for (;;) {
    int count = 0;
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) {
        if (L(i, j, nl) != 0) continue;
        const double ke = kx(i + 1, j), kw = kx(i, j), kn = ky(i, j + 1), ks = ky(i, j);
        const double nb = ke * z(i + 1, j) + kw * z(i - 1, j) + kn * z(i, j + 1) + ks * z(i, j - 1);
        sc(i, j) = (ar(i, j) * zf(i, j) + t * nb) / (ar(i, j) + t * (ke + kw + kn + ks));
        if (std::abs(sc(i, j) - z(i, j)) > ER_SURF) ++count;
      }
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) z(i, j) = sc(i, j);
    iterate_ghosts(z, true);
    if (count == 0) break;
    ++n;
    if (n > 100) break;
  }
  // Flux form: each exchange once, from the last iterate.
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) {
      if (L(i, j, nl) != 0) continue;
      const double zc = sc(i, j);
      const double ex = kx(i + 1, j) * (z(i + 1, j) - zc) - kx(i, j) * (zc - z(i - 1, j)) +
                        ky(i, j + 1) * (z(i, j + 1) - zc) - ky(i, j) * (zc - z(i, j - 1));
      sc(i, j) = zf(i, j) + t * ex / ar(i, j);
    }
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i)
      if (L(i, j, nl) == 0) z(i, j) = sc(i, j);
  iterate_ghosts(z, true);
  g_last_sweeps = n;
  g_exchange_kept = false;
  if (kt % k_disp == 0) print_line("surfp LOOP_SURF in surf =", n);
  floor_and_ratio(zpc_old, zpc_new, r_dep);
}

void surf_1p(View<const double, 3> uf, View<const double, 3> vf, View<const double, 3> wf,
             View<const double, 2> zpc_old, View<double, 2> zpc_new, View<double, 2> r_dep, std::int64_t kt) {
  const auto L = LCB.view();
  const auto g33 = g33_wp.view(), rw = rgd_wp.view();
  const auto ar = work().area.view();
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i)
      if (L(i, j, nl) == 0) {
        const double s33 = std::sqrt(g33(i, j, nz));
        ar(i, j) = rw(i, j, nz) / s33;
        const double q = column_top_flux(uf, vf, wf, i, j);
        zpc_new(i, j) = zpc_old(i, j) + dt * q * s33 / rw(i, j, nz) + bed_lift_level(uf, vf, i, j, q, ar(i, j), dt);
      }
  passages_to_flux_levels(uf, vf, wf, zpc_new, ar, dt);
  iterate_ghosts(zpc_new, false);
  g_last_sweeps = 0;
  g_exchange_kept = false;
  if (kt % k_disp == 0) print_line("surfp LOOP_SURF in surf =", 0);
  floor_and_ratio(zpc_old, zpc_new, r_dep);
}

}  // namespace fluvia
