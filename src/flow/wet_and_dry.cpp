// Wetting and drying (i_WAD = 1), the dry state after a restart, and the
// one-step closure of shallow columns (i_WAD = 0, and 100 for the columns
// that drain during the run).
#include "flow/wet_and_dry.hpp"

#include <algorithm>
#include <cstdint>

#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/grid_input.hpp"
#include "fields/threads.hpp"
#include "fields/wide_loops.hpp"
#include "grid/grid_move.hpp"
#include "grid/surface_nodes.hpp"

namespace fluvia {

namespace {

struct WadWork {
  Array2<double> h_eff, zpc_new;
  Array2<std::int32_t> L_dry_nb;
  // Columns dry_cell closes (1) for the step.
  Array2<std::int32_t> dry_col;
};

WadWork& work() {
  static WadWork w;
  const Box<2> b = plan_column_box();
  if (!w.h_eff.allocated() || !(w.h_eff.box() == b)) {
    w.h_eff.allocate("h_eff", b);
    w.zpc_new.allocate("zpc_new", b);
    w.L_dry_nb.allocate("L_dry_nb", b);
    w.dry_col.allocate("dry_col", b);
  }
  return w;
}

inline int clip_i(int i) { return std::clamp(i, -1, nx + 1); }
inline int clip_j(int j) { return std::clamp(j, -2, ny + 1); }

inline bool top_closed(int i, int j) { return icb_fx(i, j, nl) == 1 || L_ob(i, j, nl) == 1; }

// Whether column (i, j) stands on a block given by height that is split at
// its top (the grid holds the block's top node) and is under open water.
inline bool over_block_top(int i, int j) {
  if (i < 1 || i > ni || j < 1 || j > nj) return false;
  if (kst_c(i, j) <= 0 || obst(i, j) > 0 || Vegetation(i, j) > 0 || deck_by_heights(i, j)) return false;
  for (int k = 1; k < nl; ++k)
    if (L_ob(i, j, k) > 0) return true;
  return false;
}

// Highest of the four bed-corner nodes of cell (i, j).
inline double bed_corner_max(int i, int j) {
  const int ip = std::min(i + 1, nx + 1), jp = std::min(j + 1, ny + 1);
  return std::max(std::max(ZP(i, j, 1), ZP(ip, j, 1)), std::max(ZP(i, jp, 1), ZP(ip, jp, 1)));
}

// Background turbulence in a column that has just fallen dry.
void background_turbulence(int i, int j) {
  for (int k = 0; k <= nl + 2; ++k) {
    rgdk_c(i, j, k) = rgd_c(i, j, k) * AK_bg;
    rgdeps_c(i, j, k) = rgd_c(i, j, k) * EP_bg;
  }
}

}  // namespace

double wet_depth() { return 1.5 * H_min; }

namespace {

// Whether a cell of the row -1..nx + 1 (the flags f and o of one layer,
// indexed from column 0) is closed by either flag. No branch per cell: the
// loop vectorises, and a layer open along the whole row (most layers of most
// rows) costs a pass over its flags only.
FLUVIA_WIDE_LOOPS
bool any_closed_in_row(const std::int32_t* f, const std::int32_t* o) {
  int n = 0;
#pragma omp simd reduction(| : n)
  for (int i = -1; i <= nx + 1; ++i) n |= int(f[i] + o[i] > 0);
  return n != 0;
}

// The same for the top layer's test: a cell where either flag is 1.
FLUVIA_WIDE_LOOPS
bool any_top_closed_in_row(const std::int32_t* f, const std::int32_t* o) {
  int n = 0;
#pragma omp simd reduction(| : n)
  for (int i = -1; i <= nx + 1; ++i) n |= int(f[i] == 1) | int(o[i] == 1);
  return n != 0;
}

// Effective depth of the cells of row j. The layers are taken from the bed
// up, each over the whole row, so that the loads run along i: the highest
// closed layer below the top one is the last to set the depth.
void effective_depth_row(const View<double, 2>& h_eff, int j) {
  const auto z = zpc.view(), b = zb.view();
  const auto fx = icb_fx.view();
  const auto ob = L_ob.view();
  const auto Z = ZP.view();
  const int jp = std::min(j + 1, ny + 1);
  for (int i = -1; i <= nx + 1; ++i) h_eff(i, j) = z(i, j) - b(i, j);
  for (int k = 1; k <= nl - 1; ++k) {
    if (!any_closed_in_row(&fx(0, j, k), &ob(0, j, k))) continue;
    for (int i = -1; i <= nx + 1; ++i)
      if (fx(i, j, k) + ob(i, j, k) > 0) {
        const int ip = std::min(i + 1, nx + 1);
        h_eff(i, j) = z(i, j) - 0.25 * (Z(i, j, k + 1) + Z(ip, j, k + 1) + Z(i, jp, k + 1) + Z(ip, jp, k + 1));
      }
  }
  // A column closed at the top (top_closed) holds no free surface.
  if (!any_top_closed_in_row(&fx(0, j, nl), &ob(0, j, nl))) return;
  for (int i = -1; i <= nx + 1; ++i)
    if (fx(i, j, nl) == 1 || ob(i, j, nl) == 1) h_eff(i, j) = 0.0;
}

}  // namespace

void effective_depth(View<double, 2> h_eff) {
  // A plan-view loop: on the calling thread it takes less time than the
  // start of the threads.
  for (int j = -2; j <= ny + 1; ++j) effective_depth_row(h_eff, j);
}

void dry_column_reset(int i, int j) {
  const int ip = std::min(i + 1, nx + 1), jp = std::min(j + 1, ny + 1);
  for (int k = 0; k <= nl + 2; ++k) {
    for (int ii : {i, ip}) {
      Uflx_up(ii, j, k) = 0.0;
      U_up(ii, j, k) = 0.0;
      funew(ii, j, k) = 0.0;
      fuold(ii, j, k) = 0.0;
    }
    for (int jj : {j, jp}) {
      Vflx_vp(i, jj, k) = 0.0;
      V_vp(i, jj, k) = 0.0;
      fvnew(i, jj, k) = 0.0;
      fvold(i, jj, k) = 0.0;
    }
    Wflx_wp(i, j, k) = 0.0;
    W_wp(i, j, k) = 0.0;
    DP_c(i, j, k) = 0.0;
  }
}

void wet_and_dry(std::int64_t kt) {
  const bool disp = (kt % k_disp == 0);
  const auto Ld = L_dry.view();
  if (disp)
    for (int j = 1; j <= nj; ++j) print_line("wet_and_dry in ", Ld(1, j));

  WadWork& w = work();
  const auto z = zpc.view(), b = zb.view();
  const auto zn = w.zpc_new.view(), he = w.h_eff.view();
  const auto nb = w.L_dry_nb.view();
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) zn(i, j) = z(i, j);
  effective_depth(he);
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i)
      nb(i, j) = (Ld(i, j) != 0 ||
                  Ld(clip_i(i - 1), j) + Ld(clip_i(i + 1), j) + Ld(i, clip_j(j - 1)) + Ld(i, clip_j(j + 1)) > 1)
                     ? 1
                     : 0;

  const double h_minm = 0.99 * H_min;
  const double h_minp = 1.01 * H_min;
  const double h_wet = wet_depth();
  const double film = 0.01 * H_min;
  const auto A = area2d.view();
  // The number of inflow cells of row j that the cell flags close behind a
  // dry column two or three cells inside the upstream end (0 when none),
  // and whether the interior cell (i, j) is one of them.
  auto inflow_cells_behind_dry = [&](int j) {
    return (ni >= 3 && Ld(3, j) != 0) ? 2 : ((ni >= 2 && Ld(2, j) != 0) ? 1 : 0);
  };
  auto behind_dry = [&](int i, int j) {
    return kt > 0 && i_CLOSED == 0 && i_REP == 0 && j >= 1 && j <= nj && i >= 1 && i <= inflow_cells_behind_dry(j);
  };
  // The water a drying interior column holds above its dry film goes to its
  // wet face neighbours in equal height shares; without any it stays in the
  // column as a thicker film, counted like the rest.
  auto hand_on = [&](int i, int j) {
    const double excess = A(i, j) * (zn(i, j) - (b(i, j) + film));
    const int xi[4] = {i + 1, i - 1, i, i};
    const int xj[4] = {j, j, j + 1, j - 1};
    double AR = 0.0;
    bool take[4] = {};
    for (int n = 0; n < 4; ++n) {
      const int a = xi[n], c = xj[n];
      if (a < 1 || a > ni || c < 1 || c > nj || Ld(a, c) != 0 || top_closed(a, c)) continue;
      take[n] = true;
      AR += A(a, c);
    }
    if (excess > 0.0 && AR > 0.0) {
      const double rise = excess / AR;
      for (int n = 0; n < 4; ++n)
        if (take[n]) zn(xi[n], xj[n]) += rise;
      zn(i, j) = b(i, j) + film;
    }
  };
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) {
      // A passage under a deck by layer counts is a column of the flow like
      // any other: its layers follow the water, so over a bank the water
      // leaves dry its open cells are a film's thickness, and it dries and
      // re-wets by its level, the top of its open cells. Left open, such a
      // film column took part in the flow (at the start its wall law gave
      // k of some 1e4 m2/s2). Every other column closed at the top keeps
      // its state.
      const bool layer_passage = under_layer_deck(i, j) && (Ld(i, j) != 0 || passage_column(i, j));
      if (top_closed(i, j) && !layer_passage) continue;
      // The outermost ghost row has no column fields of its own: it works
      // on row -1.
      const int jr = std::max(j, -1);
      // Interior cells move water in a time step, they never make or lose
      // it. Ghost cells only mirror the interior and keep the plain rules,
      // as does the start-up call, which sets the initial state: a column
      // dry at the start holds only its film and its neighbours keep their
      // level, so still water stays still around an island.
      const bool inner = kt > 0 && i >= 1 && i <= ni && j >= 1 && j <= nj;
      // The downstream ghost cells of an open channel carry the outlet level,
      // not water of the reach. When that level falls to the film over the
      // ghost bed (no inflow), drying them would clear the outflow face with
      // the column, every other step, and the outlet would hold the reach's
      // water like a wall; in the time loop they stay wet.
      const bool outlet = kt > 0 && i_REP == 0 && i_CLOSED == 0 && i >= nx;
      if (Ld(i, j) != 0) {
        const int ie = clip_i(i + 1), iw = clip_i(i - 1), jn = clip_j(j + 1), js = clip_j(j - 1);
        const int xi[8] = {ie, iw, i, i, ie, ie, iw, iw};
        const int xj[8] = {j, j, jn, js, jn, js, jn, js};
        double W = 0.0, S = 0.0, AW = 0.0, AZ = 0.0;
        bool give[8] = {};
        for (int n = 0; n < 8; ++n) {
          const double wt = n < 4 ? 1.0 : 0.5;
          const int a = xi[n], c = xj[n];
          if (nb(a, c) == 0 && he(a, c) > h_minp && z(a, c) > b(i, jr) + h_minp) {
            W += wt;
            S += wt * z(a, c);
            // Only wet interior neighbours can hand over water.
            if (inner && a >= 1 && a <= ni && c >= 1 && c <= nj && Ld(a, c) == 0) {
              give[n] = true;
              AW += wt * A(a, c);
              AZ += wt * A(a, c) * zn(a, c);
            }
          }
        }
        // Without any qualifying neighbour there is no level to take.
        if (!(W > 0.0 && W >= r_wet_n)) continue;
        if (!inner) {
          const double zm = S / W;
          if (zm - b(i, jr) > h_minp && zm - bed_corner_max(i, jr) > 0.01 * h_minp) {
            Ld(i, j) = 0;
            zn(i, jr) = zm;
          }
          continue;
        }
        if (!(AW > 0.0)) continue;
        // An inflow cell behind a dry column stays dry with it (see below).
        if (behind_dry(i, j)) continue;
        // The cell and its givers settle at the common level that keeps
        // their water: face neighbours come down to it, corner neighbours
        // halfway. The cell re-wets only if that level clears the wetting
        // depth above its bed and its highest bed corner, and every giver
        // stays clear of it too, so that none of them falls dry at once.
        const double Ai = A(i, j);
        const double zc = (Ai * zn(i, j) + AZ) / (Ai + AW);
        bool ok = zc - b(i, j) > h_wet && zc - bed_corner_max(i, j) > h_wet;
        for (int n = 0; n < 8 && ok; ++n) {
          if (!give[n]) continue;
          const int a = xi[n], c = xj[n];
          const double wt = n < 4 ? 1.0 : 0.5;
          const double zg = zn(a, c) - wt * (zn(a, c) - zc);
          ok = zg - b(a, c) > h_wet && zg - bed_corner_max(a, c) > h_wet;
        }
        if (!ok) continue;
        for (int n = 0; n < 8; ++n) {
          if (!give[n]) continue;
          const int a = xi[n], c = xj[n];
          const double wt = n < 4 ? 1.0 : 0.5;
          zn(a, c) -= wt * (zn(a, c) - zc);
        }
        Ld(i, j) = 0;
        zn(i, j) = zc;
      } else {
        if (disp && i == 1) {
          const int jp = std::min(j + 1, ny + 1);
          print_line("wet_and_dry i=1, j=", j);
          print_line("h_minm=", h_minm);
          print_line(he(1, j), z(1, j), ZP(1, j, 1), ZP(2, j, 1), ZP(1, jp, 1), ZP(2, jp, 1));
        }
        // A column over a submerged block given by height stands on the
        // block's top, not on its bed: dried to the film over its bed it
        // would hand the block's volume to its neighbours as water and take
        // it back as it re-wets, and the grid would lay the block's held
        // top down at the surface. Its water over the block stays in the
        // flow, as without wetting and drying.
        if (inner && over_block_top(i, j)) continue;
        const double depth = layer_passage ? z(i, j) - b(i, j) : he(i, j);
        if (!outlet && (depth <= h_minm || z(i, j) - bed_corner_max(i, j) < h_minm)) {
          Ld(i, j) = 1;
          dry_column_reset(i, jr);
          background_turbulence(i, jr);
          if (!inner) {
            zn(i, jr) = b(i, jr) + film;
            continue;
          }
          hand_on(i, j);
        }
      }
    }

  // The cell flags close the inflow cells between the upstream end and a
  // column dry two or three cells inside it: cut off from the reach, they
  // would take no more inflow and pass none on, and a closed inflow column
  // over a movable bed is laid at its film by the ghost treatment, which
  // lost the water it held. Such a column dries with the one behind it and
  // hands its water on to its wet neighbours across the inflow section.
  if (kt > 0 && i_CLOSED == 0 && i_REP == 0)
    for (int j = 1; j <= nj; ++j) {
      const int last = inflow_cells_behind_dry(j);
      for (int i = last; i >= 1; --i) {
        if (Ld(i, j) != 0 || top_closed(i, j)) continue;
        Ld(i, j) = 1;
        dry_column_reset(i, j);
        background_turbulence(i, j);
        hand_on(i, j);
      }
    }

  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) z(i, j) = zn(i, j);
  ZP_ZPC_surf();
  const auto zs = zs_g.view();
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) zs(i, j) = ZP1(i, j, nz);
  if (disp)
    for (int j = 1; j <= nj; ++j) print_line("wet_and_dry out", Ld(1, j));
}

void wet_and_dry_hot() {
  WadWork& w = work();
  const auto he = w.h_eff.view();
  const auto Ld = L_dry.view();
  effective_depth(he);
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) Ld(i, j) = 0;
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i)
      if (!top_closed(i, j) && he(i, j) <= H_min) {
        Ld(i, j) = 1;
        dry_column_reset(i, std::max(j, -1));
      }
}

namespace {

// The closure of the dry columns of row r (dry: the columns closing now):
// their flags closed at every level, and the faces that lie in row r
// cleared, of the columns reset at (i, r) and of those at (i, r - 1)
// whose upper faces lie in this row; the outer ghost row -2, whose fields
// are those of row -1, clears the faces at -1 and 0 through them. Every
// write is a constant and nothing here reads what it writes, so the
// writes go level by level along the row: face u at i belongs to the
// columns i - 1 and i, the other faces to column i alone.
FLUVIA_WIDE_LOOPS
void clear_dry_row(const View<std::int32_t, 2>& dry, int r) {
  const int i0 = -1, i1 = nx + 1;
  const std::int32_t* __restrict d = &dry(0, r);
  const std::int32_t* __restrict dm = &dry(0, r > -2 ? r - 1 : r);
  const std::int32_t* __restrict d2 = &dry(0, -2);
  // here: the column reset at (i, r); below: the one at (i, r - 1).
  const bool here2 = r == -1, below_on = r >= 0, below2 = r == 0;
  std::int32_t any = 0;
#pragma omp simd reduction(| : any)
  for (int i = i0; i <= i1; ++i) any |= d[i] | (here2 ? d2[i] : 0) | (below_on ? dm[i] | (below2 ? d2[i] : 0) : 0);
  if (any == 0) return;
  const auto L = L_ob.view();
  const auto C = LCB.view();
  const auto Uf = Uflx_up.view(), U = U_up.view(), Fun = funew.view(), Fuo = fuold.view();
  const auto Vf = Vflx_vp.view(), V = V_vp.view(), Fvn = fvnew.view(), Fvo = fvold.view();
  const auto Wf = Wflx_wp.view(), W = W_wp.view(), P = DP_c.view();
  for (int k = 0; k <= nl + 2; ++k) {
    std::int32_t* __restrict l = &L(0, r, k);
    std::int32_t* __restrict c = &C(0, r, k);
    for (int i = i0; i <= i1; ++i)
      if (d[i] != 0) {
        l[i] = 1;
        c[i] = 1;
      }
    if (r == -2) continue;
    double* __restrict uf = &Uf(0, r, k);
    double* __restrict u = &U(0, r, k);
    double* __restrict fun = &Fun(0, r, k);
    double* __restrict fuo = &Fuo(0, r, k);
    double* __restrict wf = &Wf(0, r, k);
    double* __restrict w = &W(0, r, k);
    double* __restrict p = &P(0, r, k);
    double* __restrict vf = &Vf(0, r, k);
    double* __restrict v = &V(0, r, k);
    double* __restrict fvn = &Fvn(0, r, k);
    double* __restrict fvo = &Fvo(0, r, k);
    for (int i = i0; i <= i1; ++i) {
      const bool here = d[i] != 0 || (here2 && d2[i] != 0);
      const bool left = i > i0 && (d[i - 1] != 0 || (here2 && d2[i - 1] != 0));
      const bool below = below_on && (dm[i] != 0 || (below2 && d2[i] != 0));
      if (here || left) {
        uf[i] = 0.0;
        u[i] = 0.0;
        fun[i] = 0.0;
        fuo[i] = 0.0;
      }
      if (here) {
        wf[i] = 0.0;
        w[i] = 0.0;
        p[i] = 0.0;
      }
      if (here || below) {
        vf[i] = 0.0;
        v[i] = 0.0;
        fvn[i] = 0.0;
        fvo[i] = 0.0;
      }
    }
  }
}

}  // namespace

void dry_cell_prepare() { work(); }

void dry_cell_team() {
  // Sized by dry_cell_prepare: the same arrays on every thread.
  WadWork& w = work();
  const auto he = w.h_eff.view();
  const auto dry = w.dry_col.view();
  const double lim = 0.9 * H_min;
  const auto Ld = L_dry.view();
  const auto fx = icb_fx.view(), ob = L_ob.view();
  // The effective depth and the closure of each column, row by row (a
  // column closed at the top, as top_closed says, stays as it is).
#pragma omp for schedule(static)
  for (int j = -2; j <= ny + 1; ++j) {
    effective_depth_row(he, j);
    for (int i = -1; i <= nx + 1; ++i)
      dry(i, j) = (!(fx(i, j, nl) == 1 || ob(i, j, nl) == 1) && he(i, j) <= lim) ? 1 : 0;
    // With the near-dry balancing only the interior columns that drained
    // during the run close: its dry columns are closed for good already
    // (L_dry), and a ghost column mirrors one of the reach.
    if (i_WAD == 100)
      for (int i = -1; i <= nx + 1; ++i)
        if (j < 1 || j > nj || i < 1 || i > ni || Ld(i, j) != 0) dry(i, j) = 0;
  }
  // A closed column clears its faces, which reach into the next row (the
  // faces at j + 1, and for the outer ghost row -2, whose fields are those
  // of row -1, the faces at 0): each row clears what lies in it, taking the
  // columns of the row below from their marks.
#pragma omp for schedule(static) nowait
  for (int r = -2; r <= ny + 1; ++r) clear_dry_row(dry, r);
}

void dry_cell() {
  dry_cell_prepare();
#pragma omp parallel if (grid_threads())
  {
    dry_cell_team();
  }
}

}  // namespace fluvia
