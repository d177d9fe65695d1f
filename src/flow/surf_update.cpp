// Free-surface update after the pressure step, its ghost-cell chain, the
// frozen surface, and the surface solves of the coupled pressure step.
#include "flow/surf_update.hpp"

#include <algorithm>
#include <cmath>

#include "boundary/end_elevation.hpp"
#include "boundary/ghost_fill.hpp"
#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "flow/surf_balance.hpp"
#include "grid/surface_nodes.hpp"
#include "inflow/dry_inlet.hpp"

namespace fluvia {

namespace {

int g_last_sweeps = 0;

struct SurfWork {
  Array2<double> zpc_old, zpc_n, scratch;
};

SurfWork& work() {
  static SurfWork w;
  const Box<2> b = plan_column_box();
  if (!w.zpc_old.allocated() || !(w.zpc_old.box() == b)) {
    w.zpc_old.allocate("zpc_old", b);
    w.zpc_n.allocate("zpc_n", b);
    w.scratch.allocate("zpc_scratch", b);
  }
  return w;
}

void copy_plan(View<double, 2> dst, View<const double, 2> src) {
  for (int j = dst.lo(1); j <= dst.hi(1); ++j)
    for (int i = dst.lo(0); i <= dst.hi(0); ++i) dst(i, j) = src(i, j);
}

// First cell index of the update: the inlet cell of an open channel follows
// the end condition instead of the kinematic condition.
int first_cell() {
  if (i_CLOSED == 1 || i_REP == 1) return 1;
  if (i_REP == 0) return 2;
  // A periodic switch outside its set leaves the update undefined; stop and
  // close the project file so the results written so far stay readable.
  print_line("i_in error in surf_hsmac_gf !!!!!");
  stop_with_status(1);
}

// Second-direction ghost rows of a plan-view surface array.
void surface_ghosts_j(View<double, 2> z) {
  if (j_REP == 1) {
    PBCy3D(z, -1, nx + 1, -2, ny + 1, 1, 1, "nnC+");
  } else if (j_REP == 0) {
    if (j_SBC == 1) SBCy3D(z, -1, nx + 1, -2, ny + 1, 1, 1, "nC+");
  } else {
    print_line("j_REP value error in SURF_HSMAC !!!!!!");
    pause_enter();
  }
}

void floor_surface(View<double, 2> z) {
  const auto b = zb.view();
  const double h = 0.01 * H_min;
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) z(i, j) = std::max(z(i, j), b(i, j) + h);
}

// Finishing steps shared by both updating forms.
void finish(std::int64_t kt, int sweeps) {
  if (kt % k_disp == 0) print_line("LOOP_SURF=", sweeps);
  if (i_WAD == 100) {
    surf_balance_near_dry();
    zpc_ghost_chain();
  }
  wet_inlet_min();
  ZP_ZPC_surf();
  const auto zs = zs_g.view();
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) zs(i, j) = ZP1(i, j, nz);
}

// Ghost cells of a coupled-iteration surface iterate; test_closed: the
// first-direction cells are left alone in a closed channel.
void iterate_ghosts(View<double, 2> z, bool test_closed) {
  if (!test_closed || i_CLOSED == 0) {
    if (i_REP == 0) {
      const auto g = g11_c.view();
      for (int j = 1; j <= nj; ++j) {
        if (i_BC_z == 0) {
          z(nx, j) = WL_hyd - 0.5 * std::sqrt(g(nx, j, nl)) * slope_out;
          z(nx + 1, j) = WL_hyd - (std::sqrt(g(nx, j, nl)) + 0.5 * std::sqrt(g(nx + 1, j, nl))) * slope_out;
        } else {
          z(nx, j) = 2.0 * WL_hyd - z(nx - 1, j);
          z(nx + 1, j) = 2.0 * z(nx, j) - z(nx - 1, j);
        }
      }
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

// Floor (i_WAD = 1) and depth ratio of a coupled-iteration solve. Where the
// old depth is exactly zero the ratio has no meaning; 1 leaves the slope
// force and the pressure step of that column unweighted.
void floor_and_ratio(View<const double, 2> zo, View<double, 2> zn, View<double, 2> r) {
  if (i_WAD == 1) floor_surface(zn);
  const auto b = zb.view();
  for (int j = -1; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) {
      const double d0 = zo(i, j) - b(i, j);
      r(i, j) = (d0 == 0.0) ? 1.0 : (zn(i, j) - b(i, j)) / d0;
    }
}

}  // namespace

int surf_last_sweeps() { return g_last_sweeps; }

void zpc_ghost_chain() {
  const auto z = zpc.view();
  if (i_CLOSED == 0) {
    if (i_REP == 1) {
      PBCx3D(z, -1, nx + 1, -2, ny + 1, 1, 1, "ZnC+");
    } else if (i_REP == 0) {
      const auto g = g11_c.view();
      const auto gu = g11_up.view();
      const auto b = zb.view();
      for (int j = 1; j <= nj; ++j) {
        z(nx, j) = WL_hyd - 0.5 * std::sqrt(g(nx, j, nl)) * slope_out;
        z(nx + 1, j) = WL_hyd - (0.5 * std::sqrt(g(nx + 1, j, nl)) + std::sqrt(g(nx, j, nl))) * slope_out;
        if (LCB(1, j, nl) == 1) {
          z(1, j) = b(1, j) + 0.01 * H_min;
        } else if (i_BC_z == 0) {
          z(1, j) = z(2, j) + std::sqrt(gu(2, j, nl)) * slope_in;
        } else if (i_BC_z == 1) {
          z(1, j) = 2.0 * z(2, j) - z(3, j);
        }
      }
      EBCx_zpc_up();
    } else {
      print_line("i_REP error in SURF_HSMAC !!!!!");
      pause_enter();
    }
  }
  surface_ghosts_j(z);
}

void surf_hsmac_gf(std::int64_t kt) {
  const int i_in = first_cell();
  SurfWork& w = work();
  const auto z = zpc.view();
  const auto zo = w.zpc_old.view(), zn = w.zpc_n.view();
  copy_plan(zo, z);
  copy_plan(zn, z);
  const auto L = LCB.view();
  const auto Fu = Uflx_up.view(), Fv = Vflx_vp.view(), Fw = Wflx_wp.view();
  const auto dzx_ = DZDGU_wp.view(), dzy_ = DZDYI_wp.view(), dzz_ = DZDTU_wp.view();
  const auto rw = rgd_wp.view();
  const double t = dt;

  int N = 1;
  for (;;) {
    int count = 0;
    for (int j = 1; j <= nj; ++j)
      for (int i = i_in; i <= ni; ++i) {
        if (L(i, j, nl) != 0) continue;
        const double Uc = 0.5 * (Fu(i, j, nl) + Fu(i + 1, j, nl));
        const double Vc = 0.5 * (Fv(i, j, nl) + Fv(i, j + 1, nl));
        const double wT = dzx_(i, j, nz) * Uc + dzy_(i, j, nz) * Vc + dzz_(i, j, nz) * Fw(i, j, nz);
        const double dzx = (Uc >= 0.0) ? z(i, j) - z(i - 1 + L(i - 1, j, nl), j)
                                       : z(i + 1 - L(i + 1, j, nl), j) - z(i, j);
        const double dzy = (Vc >= 0.0) ? z(i, j) - z(i, j - 1 + L(i, j - 1, nl))
                                       : z(i, j + 1 - L(i, j + 1, nl)) - z(i, j);
        double v = zo(i, j) + t * (wT - Uc * dzx - Vc * dzy) / rw(i, j, nz);
        if (std::abs(v - z(i, j)) > ER_SURF) ++count;
        if (std::isnan(v)) {
          print_line("zpc_n nan", i, j, wT, Uc, Vc, dzx, dzy, rw(i, j, nz));
          if (i_debug_stop == 1) stop_with_status(1);
          v = zo(i, j);
        }
        zn(i, j) = v;
      }
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) z(i, j) = zn(i, j);
    floor_surface(z);
    zpc_ghost_chain();
    if (count == 0) break;
    ++N;
    if (N > 100) break;
  }
  g_last_sweeps = N;
  finish(kt, N);
}

void surf_hsmac_gf_1p(std::int64_t kt) {
  const int i_in = first_cell();
  SurfWork& w = work();
  const auto z = zpc.view();
  const auto zo = w.zpc_old.view(), zn = w.zpc_n.view();
  copy_plan(zo, z);
  copy_plan(zn, z);
  const auto L = LCB.view();
  const auto Fw = Wflx_wp.view();
  const auto g33 = g33_wp.view(), rw = rgd_wp.view();
  for (int j = 1; j <= nj; ++j)
    for (int i = i_in; i <= ni; ++i)
      if (L(i, j, nl) == 0) zn(i, j) = zo(i, j) + dt * Fw(i, j, nz) * std::sqrt(g33(i, j, nz)) / rw(i, j, nz);
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) z(i, j) = zn(i, j);
  floor_surface(z);
  zpc_ghost_chain();
  g_last_sweeps = 0;
  finish(kt, 0);
}

void surf_freeze() {
  const auto zs = zs_g.view();
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) {
      ZP1(i, j, nz) = ZP(i, j, nz);
      zs(i, j) = ZP1(i, j, nz);
    }
}

void surf(View<const double, 3> uf, View<const double, 3> vf, View<const double, 3> wf,
          View<const double, 2> zpc_old, View<double, 2> zpc_new, View<double, 2> r_dep, std::int64_t kt) {
  SurfWork& w = work();
  const auto sc = w.scratch.view();
  copy_plan(zpc_new, zpc_old);
  copy_plan(sc, zpc_new);
  const auto L = LCB.view();
  const auto dzx_ = DZDGU_wp.view(), dzy_ = DZDYI_wp.view(), dzz_ = DZDTU_wp.view();
  const auto rw = rgd_wp.view();
  const auto z = zpc_new;
  const double t = dt;
  int n = 1;
  for (;;) {
    int count = 0;
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) {
        if (L(i, j, nl) != 0) continue;
        const double U = 0.5 * (uf(i, j, nl) + uf(i + 1, j, nl));
        const double V = 0.5 * (vf(i, j, nl) + vf(i, j + 1, nl));
        const double S = dzz_(i, j, nz) * wf(i, j, nz) + dzx_(i, j, nz) * U + dzy_(i, j, nz) * V;
        const double z0 = z(i, j);
        const double Dx = (U >= 0.0) ? z0 - (L(i - 1, j, nl) == 1 ? z0 : z(i - 1, j))
                                     : (L(i + 1, j, nl) == 1 ? z0 : z(i + 1, j)) - z0;
        const double Dy = (V >= 0.0) ? z0 - (L(i, j - 1, nl) == 1 ? z0 : z(i, j - 1))
                                     : (L(i, j + 1, nl) == 1 ? z0 : z(i, j + 1)) - z0;
        sc(i, j) = zpc_old(i, j) + t * (S - U * Dx - V * Dy) / rw(i, j, nz);
        if (std::abs(sc(i, j) - z0) > ER_SURF) ++count;
      }
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) z(i, j) = sc(i, j);
    iterate_ghosts(z, true);
    if (count == 0) break;
    ++n;
    if (n > 100) break;
  }
  g_last_sweeps = n;
  if (kt % k_disp == 0) print_line("surfp LOOP_SURF in surf =", n);
  floor_and_ratio(zpc_old, zpc_new, r_dep);
}

void surf_1p(View<const double, 3> wf, View<const double, 2> zpc_old, View<double, 2> zpc_new,
             View<double, 2> r_dep, std::int64_t kt) {
  const auto L = LCB.view();
  const auto g33 = g33_wp.view(), rw = rgd_wp.view();
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i)
      if (L(i, j, nl) == 0)
        zpc_new(i, j) = zpc_old(i, j) + dt * wf(i, j, nz) * std::sqrt(g33(i, j, nz)) / rw(i, j, nz);
  iterate_ghosts(zpc_new, false);
  g_last_sweeps = 0;
  if (kt % k_disp == 0) print_line("surfp LOOP_SURF in surf =", 0);
  floor_and_ratio(zpc_old, zpc_new, r_dep);
}

}  // namespace fluvia
