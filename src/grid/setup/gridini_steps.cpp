// The steps of the grid set-up that lay the nodes, the cell flags and the
// node levels (GRIDINI_kova, see gridini_kova.hpp); the split levels of the
// columns are formed in gridini_split_levels.cpp.
#include "grid/setup/gridini_kova.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "boundary/end_elevation.hpp"
#include "boundary/ghost_fill.hpp"
#include "common/console.hpp"
#include "common/runtime.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/grid_input.hpp"
#include "grid/setup/obstacle_marking.hpp"
#include "grid/grid_move.hpp"
#include "grid/setup/gridini_shared.hpp"
#include "grid/setup/std_step.hpp"

namespace fluvia {

namespace {

// Node level k of ZP, indexed (i, j).
RView2 zp_level(int k) { return ZP.view().level(k); }

// Ghost rows of one node level (a plane indexed (i, j)) across the channel,
// on the node columns 1..nx: zero-gradient copies, replaced by the side-wall
// mirror on banks that have one; periodic rows when j_REP = 1. Returns false
// when j_REP is invalid.
bool level_ghosts_j(RView2 a) {
  if (j_REP == 0) {
    for (int i = 1; i <= nx; ++i) {
      a(i, -2) = a(i, 1);
      a(i, -1) = a(i, 1);
      a(i, 0) = a(i, 1);
      a(i, ny + 1) = a(i, ny);
    }
    if (j_SBC == 1) SBCy3D(a, 1, nx, -2, ny1, 1, 1, "nG+");
    return true;
  }
  if (j_REP == 1) {
    PBCy3D(a, 1, nx, -2, ny1, 1, 1, "nnG+");
    return true;
  }
  return false;
}

// Ghost columns of one node level along the channel when periodic: images
// one period away, shifted by the elevation drop over the period.
void level_ghosts_i_periodic(RView2 a) { PBCx3D(a, -1, nx1, -2, ny1, 1, 1, "ZnG+"); }

void j_rep_error_levels() {
  print_line("j_REP value errror !!!!");
  pause_enter();
}
void i_rep_error_levels() {
  print_line("i_REP value error !!!! GRIDINI_kova");
  pause_enter();
}

// One pass of the three-point smoothing filter along the channel; the end
// values count themselves three times and their one neighbour once.
void smooth_sections(View<const double, 1> a, View<double, 1> b) {
  for (int i = 1; i <= nx; ++i)
    b(i) = 0.25 * (2.0 * a(i) + a(std::max(i - 1, 1)) + a(std::min(i + 1, nx)));
}

// Surface floor with wetting and drying: a hundredth of the minimum depth
// above the bed node.
void surface_floor(int i, int j) {
  const double floor = ZP(i, j, 1) + 0.01 * H_min;
  ZP(i, j, nz) = std::max(ZP(i, j, nz), floor);
}

// Water level of every cross-section by the one-dimensional standard-step
// profile on the current bed nodes.
void profile_levels(View<double, 1> zs_sec) {
  wl_std_step(Q_hyd, WL_hyd, nx, ny, nz, XP.window(box3(1, nx, 1, ny, 1, 1)).level(1),
              YP.window(box3(1, nx, 1, ny, 1, 1)).level(1),
              ZP.window(box3(1, nx, 1, ny, 1, 1)).level(1), RMAN.window(box2(1, ni, 1, nj)),
              zs_sec, icb_fx.window(box3(1, ni, 1, nj, 1, nl)), c_relax);
}

}  // namespace

// ---------------------------------------------------------------------------
// Node coordinates on every level. Grid lines are vertical, so every
// level carries the project grid's x and y. Ghost rows across the channel are
// extrapolated linearly beyond a bank without side wall and reflected through
// the wall node beyond a bank with one; ghost columns along the channel are
// extrapolated linearly, or periodic images one period away.
// ---------------------------------------------------------------------------
void gridini_node_coords() {
  const auto x = XP.view();
  const auto y = YP.view();
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= nx; ++i) {
        x(i, j, k) = x8(i, j);
        y(i, j, k) = y8(i, j);
      }

  if (j_REP == 0) {
    for (RView3 p : {x, y})
      for (int k = 0; k <= nl + 2; ++k)
        for (int i = 1; i <= nx; ++i) {
          if (j_SBCl == 0) p(i, ny + 1, k) = 2.0 * p(i, ny, k) - p(i, ny - 1, k);
          if (j_SBCr == 0)
            for (int j = 0; j >= -2; --j) p(i, j, k) = 2.0 * p(i, j + 1, k) - p(i, j + 2, k);
        }
    if (j_SBC == 1) {
      SBCy3D(x, -1, nx1, -2, ny1, 0, nz1, "XG+");
      SBCy3D(y, -1, nx1, -2, ny1, 0, nz1, "YG+");
    }
  } else if (j_REP == 1) {
    PBCy3D(x, -1, nx1, -2, ny1, 0, nz1, "nXG-");
    PBCy3D(y, -1, nx1, -2, ny1, 0, nz1, "nYG+");
  } else {
    print_line("j_REP value error in GRIDINI !!!!!!");
    pause_enter();
  }

  if (i_REP == 0) {
    for (RView3 p : {x, y})
      for (int k = 0; k <= nl + 2; ++k)
        for (int j = -2; j <= ny + 1; ++j) {
          p(0, j, k) = 2.0 * p(1, j, k) - p(2, j, k);
          p(-1, j, k) = 2.0 * p(0, j, k) - p(1, j, k);
          p(nx + 1, j, k) = 2.0 * p(nx, j, k) - p(nx - 1, j, k);
        }
  } else if (i_REP == 1) {
    PBCx3D(x, -1, nx1, -2, ny1, 0, nz1, "nXG+");
    PBCx3D(y, -1, nx1, -2, ny1, 0, nz1, "nYG-");
  } else {
    print_line("i_REP value error in GRIDINI_kova !!!!!");
    pause_enter();
  }
}

// ---------------------------------------------------------------------------
// Flags of the interior cell columns from the cell attributes. The
// obstacle closes the layers above the underpass opening up to its height
// (icb_fx = LCB_art = 1); the levels below the bed and above the top are
// always closed; vegetation occupies the bottom layers it names.
// ---------------------------------------------------------------------------
void gridini_flags_interior() {
  VEG_c.zero();
  LCB_art.zero();
  LUE.zero();
  for (int k = -2; k <= nl + 2; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) {
        const int ob = layers(obst(i, j));
        const int up = layers(UnderPass_Cell(i, j));
        const int veg = layers(Vegetation(i, j));
        VEG_c(i, j, k) = (k >= 1 && k <= veg) ? 1 : 0;
        if (k <= 0 || k >= nl + 1) {
          icb_fx(i, j, k) = 1;
        } else if (k > ob || k <= up) {
          icb_fx(i, j, k) = 0;
        } else {
          icb_fx(i, j, k) = 1;
          LCB_art(i, j, k) = 1;
        }
      }
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) LUE(i, j) = layers(UnErodable(i, j));
}

// ---------------------------------------------------------------------------
// Random disturbance of the bed nodes, uniform in
// [-amp_dist_bed, +amp_dist_bed) (a negative amplitude mirrors it). A node
// next to a non-erodible cell is only raised. The shared generator is
// re-initialised with its default state and gives one number per visited
// node, rows outer, columns inner. The first two node columns of a channel
// with open ends stay as they are.
// ---------------------------------------------------------------------------
void bed_disturbance() {
  random_init_default();
  const int i0 = (i_REP != 0) ? 1 : 3;
  for (int j = 1; j <= ny; ++j)
    for (int i = i0; i <= nx; ++i) {
      double r = random_uniform();
      const int jl = std::max(j - 1, 1);
      const int jh = std::min(j, nj);
      const int il = std::max(i - 1, 1);
      const int ih = std::min(i, ni);
      const int fixed = LUE(il, jl) + LUE(ih, jl) + LUE(il, jh) + LUE(ih, jh);
      // Next to a non-erodible cell only the upper half of the draw is used,
      // and the raise takes the amplitude's magnitude: a negative amplitude
      // must not turn it into a drop.
      double amp = amp_dist_bed;
      if (fixed > 0) {
        r = std::max(r, 0.5);
        amp = std::abs(amp_dist_bed);
      }
      ZP(i, j, 1) = ZP(i, j, 1) + (2.0 * r - 1.0) * amp;
    }
}

// ---------------------------------------------------------------------------
// Ghost cells of the fixed flags, first along the channel (zero
// gradient at open ends, periodic), then closed ends, then across the
// channel (closed bank, side-wall mirror, periodic); finally LCB = icb_fx.
// ---------------------------------------------------------------------------
void gridini_flags_ghosts() {
  const IView3 flags[3] = {icb_fx.view(), LCB_art.view(), VEG_c.view()};
  const IView2 lue = LUE.view();

  if (i_REP == 0 && i_CLOSED == 0) {
    for (const IView3& f : flags)
      for (int k = -2; k <= nl + 2; ++k)
        for (int j = 1; j <= nj; ++j) {
          for (int i = -2; i <= 0; ++i) f(i, j, k) = f(1, j, k);
          for (int i = nx; i <= nx + 2; ++i) f(i, j, k) = f(ni, j, k);
        }
    for (int j = 1; j <= nj; ++j) {
      for (int i = -2; i <= 0; ++i) lue(i, j) = lue(1, j);
      for (int i = nx; i <= nx + 2; ++i) lue(i, j) = lue(ni, j);
    }
  } else if (i_REP == 1) {
    for (const IView3& f : flags) PBCx3Di(f, -2, nx + 2, 1, nj, -2, nl + 2, "C");
    PBCx3Di(lue, -2, nx + 2, 1, nj, 1, 1, "C");
  }

  if (i_CLOSED == 1) {
    const int ends[6] = {-2, -1, 0, nx, nx + 1, nx + 2};
    for (int k = -2; k <= nl + 2; ++k)
      for (int j = -3; j <= ny + 2; ++j)
        for (int i : ends) {
          icb_fx(i, j, k) = 1;
          LCB_art(i, j, k) = 0;
          VEG_c(i, j, k) = 0;
        }
    for (int j = -3; j <= ny + 2; ++j)
      for (int i : ends) lue(i, j) = 0;
  }

  // Closed bank rows: blocked, no structure, no vegetation, erodible.
  auto close_rows = [&](int jlo, int jhi) {
    for (int k = -2; k <= nl + 2; ++k)
      for (int j = jlo; j <= jhi; ++j)
        for (int i = -2; i <= nx + 2; ++i) {
          icb_fx(i, j, k) = 1;
          LCB_art(i, j, k) = 0;
          VEG_c(i, j, k) = 0;
        }
    for (int j = jlo; j <= jhi; ++j)
      for (int i = -2; i <= nx + 2; ++i) lue(i, j) = 0;
  };
  // Mirror rows: row j takes row src(j).
  auto mirror_rows = [&](int jlo, int jhi, auto src) {
    for (const IView3& f : flags)
      for (int k = -2; k <= nl + 2; ++k)
        for (int j = jlo; j <= jhi; ++j)
          for (int i = -2; i <= nx + 2; ++i) f(i, j, k) = f(i, src(j), k);
    for (int j = jlo; j <= jhi; ++j)
      for (int i = -2; i <= nx + 2; ++i) lue(i, j) = lue(i, src(j));
  };

  if (j_REP == 0) {
    if (j_SBCr == 0) {
      close_rows(-3, 0);
    } else if (j_SBCr == 1) {
      mirror_rows(-3, 0, [](int j) { return 1 - j; });
    } else {
      print_line("j_SBCr value error in GRIDINI !!!!!!");
      pause_enter();
    }
    if (j_SBCl == 0) {
      close_rows(ny, ny + 2);
    } else if (j_SBCl == 1) {
      mirror_rows(ny, ny + 2, [](int j) { return 2 * ny - 1 - j; });
    } else {
      print_line("j_SBCl value error in GRIDINI !!!!!!");
      pause_enter();
    }
  } else if (j_REP == 1) {
    for (const IView3& f : flags) PBCy3Di(f, -2, nx + 2, -3, ny + 2, -2, nl + 2, "C");
    PBCy3Di(lue, -2, nx + 2, -3, ny + 2, 1, 1, "C");
  } else {
    print_line("j_REP value error !!! !!!");
    pause_enter();
  }

  std::copy(icb_fx.data(), icb_fx.data() + icb_fx.size(), LCB.data());
}

// ---------------------------------------------------------------------------
// Ghost nodes of the bed level and of the starting bed zb0_g: across
// the channel first, then along it (end extrapolation along the end slopes,
// or periodic images shifted by the drop over one period).
// ---------------------------------------------------------------------------
void gridini_bed_ghosts() {
  const bool ok = level_ghosts_j(zp_level(1));
  if (ok) level_ghosts_j(zb0_g.view());
  if (!ok) j_rep_error_levels();

  if (i_REP == 0) {
    EBCx_ZP_bed();
    EBCx_zb0_g();
  } else if (i_REP == 1) {
    level_ghosts_i_periodic(zp_level(1));
    level_ghosts_i_periodic(zb0_g.view());
  } else {
    i_rep_error_levels();
  }
}

// ---------------------------------------------------------------------------
// The inflow and downstream-level options on the console.
// ---------------------------------------------------------------------------
void gridini_print_options() {
  print_line("i_HYDRO    =", i_HYDRO);
  print_line("i_WL_fixedQ=", i_WL_fixedQ);
  print_line("i_WL_variQ =", i_WL_variQ);
}

// ---------------------------------------------------------------------------
// Water-surface nodes of the computed node columns. With
// i_SSini <= 2 a parabola in the distance d upstream of the downstream end,
//
//     zs(d) = WL_hyd + slope_out d + 0.5 (slope_in - slope_out) d^2 / L,
//
// which meets WL_hyd with slope slope_out there and has slope slope_in at
// the upstream end; otherwise the standard-step profile of the cross-section
// levels, smoothed by three passes of a three-point filter. Every node of a
// cross-section gets the same level; with wetting and drying the surface
// stays a hundredth of H_min above the bed.
// ---------------------------------------------------------------------------
void gridini_surface(View<double, 1> zs_sec, View<double, 1> zs_tmp) {
  const int jn = last_node_j();
  const int in = last_node_i();
  if (i_SSini <= 2) {
    const double L = SDIST(nx);
    for (int j = 1; j <= jn; ++j)
      for (int i = 1; i <= in; ++i) {
        const double d = L - SDIST(i);
        ZP(i, j, nz) = ((0.5 * (slope_in - slope_out)) / L) * d * d + WL_hyd + d * slope_out;
      }
  } else {
    profile_levels(zs_sec);
    smooth_sections(zs_sec, zs_tmp);
    smooth_sections(zs_tmp, zs_sec);
    smooth_sections(zs_sec, zs_tmp);
    for (int j = 1; j <= jn; ++j)
      for (int i = 1; i <= in; ++i) ZP(i, j, nz) = zs_tmp(i);
  }
  if (i_WAD == 1)
    for (int j = 1; j <= jn; ++j)
      for (int i = 1; i <= in; ++i) surface_floor(i, j);
}

// ---------------------------------------------------------------------------
// Ghost nodes of the surface level, as for the bed level.
// ---------------------------------------------------------------------------
void gridini_surface_ghosts() {
  if (!level_ghosts_j(zp_level(nz))) j_rep_error_levels();
  if (i_REP == 0) {
    EBCx_ZP_surf();
  } else if (i_REP == 1) {
    level_ghosts_i_periodic(zp_level(nz));
  } else {
    i_rep_error_levels();
  }
}

// ---------------------------------------------------------------------------
// Bed and surface nodes after the bed correction: with the standard-step
// option the surface is laid again from the profile on the corrected bed
// (unsmoothed); in every case the bed level gets its ghost nodes again.
// zb0_g keeps the bed as it was before the correction.
// ---------------------------------------------------------------------------
void gridini_after_geo_corr(View<double, 1> zs_sec) {
  if (i_SSini == 3) {
    profile_levels(zs_sec);
    const int jn = last_node_j();
    const int in = last_node_i();
    for (int j = 1; j <= jn; ++j)
      for (int i = 1; i <= in; ++i) {
        ZP(i, j, nz) = zs_sec(i);
        if (i_WAD == 1) surface_floor(i, j);
      }
  }
  if (!level_ghosts_j(zp_level(1))) j_rep_error_levels();
  if (i_REP == 0) {
    EBCx_ZP_bed();
  } else if (i_REP == 1) {
    level_ghosts_i_periodic(zp_level(1));
  } else {
    i_rep_error_levels();
  }
}

// ---------------------------------------------------------------------------
// Relative node heights. A column with split level s has s lower
// layers between the bed and the split node (level s+1), described by
// sigB_g = 0 at the bed and 1 at the split node, and nl - s upper layers
// between the split node and the surface, sigA_g = 0 at the split node and 1
// at the surface; layers of a part are equal. The ghost levels below the bed
// and above the surface continue the spacing.
// ---------------------------------------------------------------------------
void gridini_relative_heights() {
  std::vector<double> w(std::size_t(nz1) + 1, 0.0);
  for (int l = 1; l <= nl; ++l) w[std::size_t(l)] = 1.0;

  const auto sa = sigA_g.view();
  const auto sb = sigB_g.view();
  const int jn = last_node_j();
  const int in = last_node_i();
  for (int j = 1; j <= jn; ++j)
    for (int i = 1; i <= in; ++i) {
      const int s = std::clamp(kst(i, j), 0, std::max(nl - 1, 0));
      double D = 0.0;
      for (int l = 1; l <= s; ++l) {
        print_line("dftotal", D, w[std::size_t(l)]);
        D = D + w[std::size_t(l)];
      }
      sb(i, j, 1) = 0.0;
      for (int l = 1; l <= s; ++l) sb(i, j, l + 1) = sb(i, j, l) + w[std::size_t(l)] / D;
      if (s > 0) sb(i, j, 0) = sb(i, j, 1) - w[1] / D;

      double U = 0.0;
      for (int l = s + 1; l <= nl; ++l) U = U + w[std::size_t(l)];
      sa(i, j, s + 1) = 0.0;
      for (int k = s + 2; k <= nz; ++k) sa(i, j, k) = sa(i, j, k - 1) + w[std::size_t(k - 1)] / U;
      sa(i, j, nz + 1) = sa(i, j, nz) + w[std::size_t(nl)] / U;
    }

  if (i_REP == 0) {
    for (RView3 a : {sb, sa})
      for (int k = 0; k <= nl + 2; ++k)
        for (int j = 1; j <= jn; ++j) {
          a(0, j, k) = a(1, j, k);
          a(-1, j, k) = a(1, j, k);
          a(nx + 1, j, k) = a(nx, j, k);
        }
  } else if (i_REP == 1) {
    PBCx3D(sb, -1, nx1, 1, jn, 0, nz1, "nnG+");
    PBCx3D(sa, -1, nx1, 1, jn, 0, nz1, "nnG+");
  } else {
    print_line("i_REP value error !!! !");
    pause_enter();
  }

  if (j_REP == 0) {
    for (RView3 a : {sa, sb})
      for (int k = 0; k <= nl + 2; ++k)
        for (int i = -1; i <= nx + 1; ++i) {
          a(i, -2, k) = a(i, 1, k);
          a(i, -1, k) = a(i, 1, k);
          a(i, 0, k) = a(i, 1, k);
          a(i, ny + 1, k) = a(i, ny, k);
        }
    if (j_SBC == 1) {
      SBCy3D(sb, -1, nx1, -2, ny1, 0, nz1, "nG+");
      SBCy3D(sa, -1, nx1, -2, ny1, 0, nz1, "nG+");
    }
  } else if (j_REP == 1) {
    PBCy3D(sb, -1, nx1, -2, ny1, 0, nz1, "nnG+");
    PBCy3D(sa, -1, nx1, -2, ny1, 0, nz1, "nnG+");
  } else {
    print_line("j_REP value error !!!! !!");
    pause_enter();
  }
}

// ---------------------------------------------------------------------------
// Node levels: every node column, ghosts included, keeps its surface at
// least a hundredth of H_min above its bed and gets nl equal layers between
// them; the ghost levels continue the spacing. Then the copies of the starting
// grid and the open-cell weight.
// ---------------------------------------------------------------------------
void gridini_node_levels() {
  const auto z = ZP.view();
  const double rnl = double(nl);
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) {
      z(i, j, nz) = std::max(z(i, j, nz), z(i, j, 1) + 0.01 * H_min);
      for (int k = 2; k <= nl; ++k)
        z(i, j, k) = z(i, j, 1) + double(k - 1) / rnl * (z(i, j, nz) - z(i, j, 1));
      z(i, j, 0) = 2.0 * z(i, j, 1) - z(i, j, 2);
      z(i, j, nl + 2) = 2.0 * z(i, j, nz) - z(i, j, nl);
    }

  // Under a deck given by heights the split node lies at the underside
  // (where both parts keep usable layers), the parts laid as the grid
  // motion lays them.
  const auto U = deck_underside_nodes();
  const auto sa = sigA_g.view();
  const auto sb = sigB_g.view();
  for (int j = 1; j <= ny; ++j)
    for (int i = 1; i <= nx; ++i) {
      const int s = split_level(kst(i, j));
      if (s == 0 || std::isnan(U(i, j))) continue;
      const double zb0 = z(i, j, 1), zt = z(i, j, nz);
      const double zf = held_deck_node(U(i, j), zb0, zt, s);
      for (int k = 2; k <= s; ++k) z(i, j, k) = zb0 + sb(i, j, k) * (zf - zb0);
      z(i, j, s + 1) = zf;
      for (int k = s + 2; k <= nl; ++k) z(i, j, k) = zf + sa(i, j, k) * (zt - zf);
      z(i, j, 0) = 2.0 * z(i, j, 1) - z(i, j, 2);
      z(i, j, nl + 2) = 2.0 * z(i, j, nz) - z(i, j, nl);
    }

  // XP1 and YP1 share the storage of XP and YP (vertical grid lines).
  std::copy(ZP.data(), ZP.data() + ZP.size(), ZP1.data());
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) {
      zs_g(i, j) = ZP1(i, j, nz);
      zb_g(i, j) = ZP1(i, j, 1);
    }
  const std::int32_t* f = icb_fx.data();
  double* o = open_fx.data();
  for (std::size_t n = 0; n < icb_fx.size(); ++n) o[n] = double(1 - f[n]);
}

}  // namespace fluvia
