#include "grid/grid_velocity.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "boundary/ghost_fill.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/step_work.hpp"
#include "fields/threads.hpp"
#include "grid/grid_move.hpp"
#include "grid/surface_nodes.hpp"
#include "grid/transfers.hpp"
#include "grid/wface_velocity.hpp"

namespace fluvia {

namespace {
// Length of the step whose node displacement zgvel_g holds as a velocity
// (0 before the first grid motion of the run).
double g_velocity_step = 0.0;
}  // namespace

namespace {

FLUVIA_WIDE_LOOPS
void node_velocities_team(bool commit) {
#pragma omp master
  g_velocity_step = dt;
  const auto Z = ZP.view();
  const auto Z1 = ZP1.view();
  const auto T = DTUDZ_g.view();
  const auto zg = zgvel_g.view();
  const auto Wg = Wgvel_g.view();
  // The horizontal grid velocities (xgvel_g, ygvel_g, Ugvel_g, Vgvel_g) are
  // names of the store's array of zeros: the grid lines move vertically.
  // Rows (k, j) go to the threads (a level each would leave some idle); the
  // ghost nodes are filled by the same team.
  const double step = dt;
  const int n = nx - i_REP;
#pragma omp for collapse(2) schedule(static)
  for (int k = 1; k <= nz; ++k)
    for (int j = 1; j <= ny - j_REP; ++j) {
      {
        const double* __restrict z1 = &Z1(1, j, k);
        const double* __restrict z0 = &Z(1, j, k);
        const double* __restrict t = &T(1, j, k);
        double* __restrict vz = &zg(1, j, k);
        double* __restrict vw = &Wg(1, j, k);
#pragma omp simd
        for (int q = 0; q < n; ++q) {
          const double v = (z1[q] - z0[q]) / step;
          vz[q] = v;
          vw[q] = t[q] * v;
        }
      }
      if (commit) {
        // The row is still in cache: its old elevations are read no more.
        const double* __restrict z1 = &Z1(1, j, k);
        double* __restrict z = &Z(1, j, k);
#pragma omp simd
        for (int q = 0; q < n; ++q) z[q] = z1[q];
      }
    }
  if (!commit) {
    cBCn_set_team({{zg, "u", "grd", "+++"},
                   {Wg, "u", "grd", "+++"}});
    return;
  }
  // The ghost nodes of ZP read its interior, complete after the barrier of
  // the loop. Neither they nor the ghosts of the node velocities wait for a
  // barrier here: the caller's next barrier completes them.
#pragma omp single nowait
  ZP_ghost_nodes();
  cBCn_set_team_nowait({{zg, "u", "grd", "+++"},
                        {Wg, "u", "grd", "+++"}});
}

}  // namespace

void GRID_VELO_node_team() { node_velocities_team(false); }

void GRID_VELO_node_commit_team() { node_velocities_team(true); }

void GRID_VELO_node() {
#pragma omp parallel if (grid_threads())
  {
    GRID_VELO_node_team();
  }
}

namespace {

// Node values of W_wp, work array of GRID_VELO_face: a slot of the step work
// space, which the pressure step has finished with when the grid moves.
// Used where the node values need the general ghost fill (rows or columns
// periodic, side walls on fewer than four node rows); every level is then
// formed before the surface level is read. Elsewhere each node row forms
// its surface values in a row of its own, and the slot is left as the
// pressure step left it.
Array3<double>& Wn_work = *kStepWork[0];

// Per-row work of the surface correction: mismatch D and the first level
// it applies from (beyond nz where no correction applies). One pair per
// thread, each thread working on its own rows.
thread_local std::vector<double> row_D;
thread_local std::vector<int> row_k0;

// c where the shift applies, v elsewhere, by a mask on the bits: both are
// formed at every position, so that the sweep has no branch (a branch the
// compiler must keep, as forming c may raise a floating-point flag where
// it is not taken).
inline double shifted_where(bool shift, double c, double v) {
  const std::uint64_t m = std::uint64_t(0) - std::uint64_t(shift);
  return std::bit_cast<double>((std::bit_cast<std::uint64_t>(c) & m) | (std::bit_cast<std::uint64_t>(v) & ~m));
}

// c where the mask is all ones, v where it is zero.
inline double masked(std::uint64_t m, double c, double v) {
  return std::bit_cast<double>((std::bit_cast<std::uint64_t>(c) & m) | (std::bit_cast<std::uint64_t>(v) & ~m));
}

// Per-row masks of the columns the shift applies to at every level from
// the highest first level of the row up: from there on the choice does not
// depend on the level, and the sweep takes it from the mask without forming
// it from the level (which costs more than the sweep's arithmetic).
thread_local std::vector<std::uint64_t> row_M;

// One row of surface node values of W (i = -1 .. nx+1), formed by the node
// sweep of its own row where that is all that is read of them.
thread_local std::vector<double> row_N;

void ensure_rows() {
  const std::size_t len = std::size_t(nx) + 3;
  if (row_D.size() < len) {
    row_D.assign(len, 0.0);
    row_k0.assign(len, 0);
    row_M.assign(len, 0);
    row_N.assign(len, 0.0);
  }
}

// x where keep is set, +0 where it is not.
[[gnu::always_inline]] inline double kept(double x, bool keep) {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) & (std::uint64_t(0) - std::uint64_t(keep)));
}

// The surface node values of W of node row j, nodes i = 0 .. nx+1 into
// n[i]: each column around the node (i-1|i, j-1|j, held inside the box)
// weighs its fluid cells below and above the node, a column without fluid
// adds nothing, and a node whose eight cells are all closed, or with no
// fluid weight, is 0. This is the fluid-weighted transfer of W to the nodes
// (wpp_to_grd_wt) at the surface level, with the same sums in the same
// order: where every weight is 1 and no node is closed in, that transfer
// takes the plain mean, s * 0.125 with s summed in the same order, and s / 8
// is that very value. Always inlined, so that it takes the instruction set
// of the sweep it sits in.
[[gnu::always_inline]] inline void surface_node_w(const auto& W, const auto& F, const auto& L, int j, double* __restrict n) {
  // The rows of cells around the node row, held inside the box at a bank
  // without side-wall cells (rows are not periodic here).
  const int ja = (j == 1 && j_SBCr == 0) ? 1 : j - 1;
  const int jb = (j == ny && j_SBCl == 0) ? int(nj) : j;
  const int k = nz, ka = std::max(k - 1, 1), kb = std::min(k, int(nl));
  const std::int32_t* __restrict l0 = &L(0, ja, ka);
  const std::int32_t* __restrict l1 = &L(0, ja, kb);
  const std::int32_t* __restrict l2 = &L(0, jb, ka);
  const std::int32_t* __restrict l3 = &L(0, jb, kb);
  const double* __restrict f0 = &F(0, ja, ka);
  const double* __restrict f1 = &F(0, ja, kb);
  const double* __restrict f2 = &F(0, jb, ka);
  const double* __restrict f3 = &F(0, jb, kb);
  const double* __restrict wa = &W(0, ja, k);
  const double* __restrict wb = &W(0, jb, k);
  auto node = [&](int ia, int ib) __attribute__((always_inline)) {
    int prod = 1;
    double s = 0.0, ws = 0.0;
    auto column = [&](const std::int32_t* __restrict la, const std::int32_t* __restrict lb,
                      const double* __restrict fa, const double* __restrict fb, const double* __restrict wr,
                      int q) __attribute__((always_inline)) {
      prod *= la[q] * lb[q];
      const double wt = fa[q] + fb[q];
      s += kept(wt * wr[q], wt != 0.0);
      ws += wt;
    };
    column(l0, l1, f0, f1, wa, ia);
    column(l0, l1, f0, f1, wa, ib);
    column(l2, l3, f2, f3, wb, ia);
    column(l2, l3, f2, f3, wb, ib);
    return kept(s / ws, (prod != 1) & (ws != 0.0));
  };
  const int ie = nx;
#pragma omp simd
  for (int i = 0; i <= ie; ++i) n[i] = node(i - 1, i);
  n[ie + 1] = node(ie, ie);
}

// Which columns of a row the shift applies to from the level of the masks
// on: some, every one (the sweep stores the shifted value), or none (it
// stores the mean).
enum class Shifted { some, all, none };

// Whether every one of the n columns of a row shifts, none or some, from
// the count of those that do.
inline Shifted shifted_of(int count, int n) {
  return count == 0 ? Shifted::none : count == n ? Shifted::all : Shifted::some;
}

// The column's mask word: all ones where the shift applies, zero elsewhere.
inline std::uint64_t mask_of(bool shift) { return std::uint64_t(0) - std::uint64_t(shift); }

}  // namespace

FLUVIA_WIDE_LOOPS
void GRID_VELO_face_team() {
  const auto Wg = Wgvel_g.view();
  const auto Wn = Wn_work.view();
  const auto W = W_wp.view();
  const auto Ww = Wgvel_wp.view();
  const auto Wu = Wgvel_up.view();
  const auto Wv = Wgvel_vp.view();
  const auto A = sigA_g.view();
  const auto L = LCB.view();
  const auto Fl = FLCB.view();
  const auto Kn = kst.view();
  const auto Kc = kst_c.view();
  const int none = nz + 1;
  // Row ends as constants of the sweeps (the loop bounds of a vectorised
  // sweep must not be globals its stores could change).
  const int ie = nx, ie1 = nx + 1;
  // The split level of a column as the grid motion takes it (split_level),
  // formed in line: the rows below ask it at every face.
  const int top_split = std::max(int(nl) - 1, 0);
  auto split_at = [top_split](std::int32_t s) { return std::clamp(int(s), 0, top_split); };

  // Rows are independent within each family of faces; the three face
  // families read the node values before the node rows are corrected.
  {
    // The node values of W. The grid velocities along the faces, Ugvel_up
    // and Vgvel_vp, are names of the store's array of zeros (the grid lines
    // move vertically).
    // Only the surface level of them is read, by the node rows below. Where
    // their ghost fill only mirrors rows about the side walls (whose images
    // are not read), each node row forms its own surface values as it is
    // corrected; otherwise the team forms every level with its ghost nodes
    // first. Either way a barrier comes first: the ghost nodes of Wgvel_g,
    // which the faces read, may still be being filled.
    GhostRows wn_rows;
    const bool surface_rows =
        i_REP == 0 && j_REP == 0 && cBCn_rows_of(GhostFill{Wn_work.view(), "n", "grd", "+++"}, wn_rows);
    if (surface_rows) {
#pragma omp barrier
    } else {
      wpp_to_grd_wt_team(W_wp, Wn_work, "+++");
    }

    ensure_rows();
    double* const D = row_D.data() + 1;  // index i = -1 .. nx+1
    int* const K0 = row_k0.data() + 1;
    std::uint64_t* const M = row_M.data() + 1;

    // w-faces: four-node means, then the shift of fluid-topped columns.
    // The mismatch at the surface is taken from the mean there, so that each
    // level is formed and shifted in one sweep; the shift is a select (the
    // mean stays where no correction applies), which vectorises.
    auto w_face_row = [&](int j) __attribute__((always_inline)) {
      int from = 1, count = 0;
      {
        const std::int32_t* const lt = &L(0, j, nl);
        const double* const s0 = &Wg(0, j, nz);
        const double* const s1 = &Wg(0, j + 1, nz);
        const double* const wt = &W(0, j, nz);
        const std::int32_t* const kc = &Kc(0, j);
        double* __restrict d = D;
        int* __restrict k0 = K0;
        std::uint64_t* __restrict m = M;
        // Every column's mismatch is formed; only those of fluid-topped
        // columns are ever selected by the sweeps below.
#pragma omp simd reduction(max : from) reduction(+ : count)
        for (int i = 0; i <= ie; ++i) {
          const bool shift = lt[i] == 0;
          const double top = 0.25 * (s0[i] + s0[i + 1] + s1[i] + s1[i + 1]);
          d[i] = top - wt[i];
          const int kf = shift ? split_at(kc[i]) + 1 : none;
          k0[i] = kf;
          m[i] = mask_of(shift);
          count += shift ? 1 : 0;
          from = std::max(from, shift ? kf : 1);
        }
      }
      const Shifted which = shifted_of(count, ie + 1);
      for (int k = 1; k <= nz; ++k) {
        const double* __restrict g0 = &Wg(0, j, k);
        const double* __restrict g1 = &Wg(0, j + 1, k);
        const double* __restrict a = &A(0, j, k);
        double* __restrict w = &Ww(0, j, k);
        const double* __restrict d = D;
        const int* __restrict k0 = K0;
        const std::uint64_t* __restrict m = M;
        if (k >= from) {
          if (which == Shifted::all) {
#pragma omp simd
            for (int i = 0; i <= ie; ++i) {
              const double v = 0.25 * (g0[i] + g0[i + 1] + g1[i] + g1[i + 1]);
              w[i] = v - a[i] * d[i];
            }
          } else if (which == Shifted::none) {
#pragma omp simd
            for (int i = 0; i <= ie; ++i) w[i] = 0.25 * (g0[i] + g0[i + 1] + g1[i] + g1[i + 1]);
          } else {
#pragma omp simd
            for (int i = 0; i <= ie; ++i) {
              const double v = 0.25 * (g0[i] + g0[i + 1] + g1[i] + g1[i + 1]);
              const double c = v - a[i] * d[i];
              w[i] = masked(m[i], c, v);
            }
          }
          continue;
        }
#pragma omp simd
        for (int i = 0; i <= ie; ++i) {
          const double v = 0.25 * (g0[i] + g0[i + 1] + g1[i] + g1[i + 1]);
          const double c = v - a[i] * d[i];
          w[i] = shifted_where(k >= k0[i], c, v);
        }
      }
    };

    // u-faces on node line i, between cells i-1 and i.
    auto u_face_row = [&](int j) __attribute__((always_inline)) {
      int from = 1, count = 0, odd = 0;
      {
        const std::int32_t* const lt = &L(0, j, nl);
        const double* const s0 = &Wg(0, j, nz);
        const double* const s1 = &Wg(0, j + 1, nz);
        const double* const wt = &W(0, j, nz);
        const std::int32_t* const kn = &Kn(0, j);
        double* __restrict d = D;
        int* __restrict k0 = K0;
        std::uint64_t* __restrict m = M;
#pragma omp simd reduction(max : from) reduction(+ : count) reduction(| : odd)
        for (int i = 0; i <= ie1; ++i) {
          // The flags are 0 (fluid) or 1 (closed); any other value is
          // noted and the row's mismatches formed again below.
          const int la = lt[i - 1], lb = lt[i];
          odd |= (la | lb) & ~1;
          const bool shift = la * lb == 0;
          // Mean of the two surface W, or that of the one fluid cell: the
          // cell i - lb and the cell i - 1 + la.
          const double wb = lb != 0 ? wt[i - 1] : wt[i];
          const double wa = la != 0 ? wt[i] : wt[i - 1];
          const double Wf = 0.5 * (wb + wa);
          d[i] = 0.5 * (s0[i] + s1[i]) - Wf;
          const int kf = shift ? std::max(split_at(kn[i - 1]), split_at(kn[i])) + 1 : none;
          k0[i] = kf;
          m[i] = mask_of(shift);
          count += shift ? 1 : 0;
          from = std::max(from, shift ? kf : 1);
        }
        // Flags of a restart file are taken as they stand: with one that is
        // neither 0 nor 1 the two cells are those the flags index.
        if (odd != 0)
          for (int i = 0; i <= ie1; ++i) {
            const int la = lt[i - 1], lb = lt[i];
            if (la * lb == 0) d[i] = 0.5 * (s0[i] + s1[i]) - 0.5 * (wt[i - lb] + wt[i - 1 + la]);
          }
      }
      const Shifted which = shifted_of(count, ie1 + 1);
      for (int k = 1; k <= nz; ++k) {
        const double* __restrict g0 = &Wg(0, j, k);
        const double* __restrict g1 = &Wg(0, j + 1, k);
        const double* __restrict a = &A(0, j, k);
        double* __restrict w = &Wu(0, j, k);
        const double* __restrict d = D;
        const int* __restrict k0 = K0;
        const std::uint64_t* __restrict m = M;
        if (k >= from) {
          if (which == Shifted::all) {
#pragma omp simd
            for (int i = 0; i <= ie1; ++i) {
              const double v = 0.5 * (g0[i] + g1[i]);
              w[i] = v - a[i] * d[i];
            }
          } else if (which == Shifted::none) {
#pragma omp simd
            for (int i = 0; i <= ie1; ++i) w[i] = 0.5 * (g0[i] + g1[i]);
          } else {
#pragma omp simd
            for (int i = 0; i <= ie1; ++i) {
              const double v = 0.5 * (g0[i] + g1[i]);
              const double c = v - a[i] * d[i];
              w[i] = masked(m[i], c, v);
            }
          }
          continue;
        }
#pragma omp simd
        for (int i = 0; i <= ie1; ++i) {
          const double v = 0.5 * (g0[i] + g1[i]);
          const double c = v - a[i] * d[i];
          w[i] = shifted_where(k >= k0[i], c, v);
        }
      }
    };

    // v-faces on node line j, between cells j-1 and j.
    auto v_face_row = [&](int j) __attribute__((always_inline)) {
      int from = 1, count = 0, odd = 0;
      {
        const std::int32_t* const ls = &L(0, j - 1, nl);
        const std::int32_t* const lt = &L(0, j, nl);
        const double* const s0 = &Wg(0, j, nz);
        const double* const wt = &W(0, j, nz);
        const std::ptrdiff_t wj = W.stride()[1];
        const std::int32_t* const ks = &Kn(0, j - 1);
        const std::int32_t* const kn = &Kn(0, j);
        const double* const ws = wt - wj;
        double* __restrict d = D;
        int* __restrict k0 = K0;
        std::uint64_t* __restrict m = M;
#pragma omp simd reduction(max : from) reduction(+ : count) reduction(| : odd)
        for (int i = 0; i <= ie; ++i) {
          // The flags are 0 (fluid) or 1 (closed): the cells of rows j - lb
          // and j - 1 + la. Any other value is noted, as for the u-faces.
          const int la = ls[i], lb = lt[i];
          odd |= (la | lb) & ~1;
          const bool shift = la * lb == 0;
          const double wb = lb != 0 ? ws[i] : wt[i];
          const double wa = la != 0 ? wt[i] : ws[i];
          const double Wf = 0.5 * (wb + wa);
          d[i] = 0.5 * (s0[i] + s0[i + 1]) - Wf;
          const int kf = shift ? std::max(split_at(ks[i]), split_at(kn[i])) + 1 : none;
          k0[i] = kf;
          m[i] = mask_of(shift);
          count += shift ? 1 : 0;
          from = std::max(from, shift ? kf : 1);
        }
        if (odd != 0)
          for (int i = 0; i <= ie; ++i) {
            const int la = ls[i], lb = lt[i];
            if (la * lb == 0) d[i] = 0.5 * (s0[i] + s0[i + 1]) - 0.5 * (wt[i - lb * wj] + wt[i + (la - 1) * wj]);
          }
      }
      const Shifted which = shifted_of(count, ie + 1);
      for (int k = 1; k <= nz; ++k) {
        const double* __restrict g0 = &Wg(0, j, k);
        const double* __restrict a = &A(0, j, k);
        double* __restrict w = &Wv(0, j, k);
        const double* __restrict d = D;
        const int* __restrict k0 = K0;
        const std::uint64_t* __restrict m = M;
        if (k >= from) {
          if (which == Shifted::all) {
#pragma omp simd
            for (int i = 0; i <= ie; ++i) {
              const double v = 0.5 * (g0[i] + g0[i + 1]);
              w[i] = v - a[i] * d[i];
            }
          } else if (which == Shifted::none) {
#pragma omp simd
            for (int i = 0; i <= ie; ++i) w[i] = 0.5 * (g0[i] + g0[i + 1]);
          } else {
#pragma omp simd
            for (int i = 0; i <= ie; ++i) {
              const double v = 0.5 * (g0[i] + g0[i + 1]);
              const double c = v - a[i] * d[i];
              w[i] = masked(m[i], c, v);
            }
          }
          continue;
        }
#pragma omp simd
        for (int i = 0; i <= ie; ++i) {
          const double v = 0.5 * (g0[i] + g0[i + 1]);
          const double c = v - a[i] * d[i];
          w[i] = shifted_where(k >= k0[i], c, v);
        }
      }
    };

    // The three families of face rows as one sequence of rows shared among
    // the team (split family by family, the threads of the first rows of
    // each would take one row more of every family), in contiguous blocks
    // of about equal cost: a w-row costs about one unit per level, a u- or
    // v-row, whose faces also take the means of two cells' surface values
    // and test their flags, some eight units more (as counted per thread:
    // 1.7 times a w-row with 10 layers, 1.4 with 20). An even count of rows
    // left the threads of the u-rows a quarter above those of the w-rows.
    // Which thread forms a row changes no value.
    {
      const int nw = nj, nu = nj, nv = ny;
      const std::int64_t cw = nz, cuv = std::int64_t(nz) + 8;
      const auto before = [nw, cw, cuv](int r) -> std::int64_t {
        const int w = std::min(r, nw), uv = std::max(r - nw, 0);
        return cw * w + cuv * uv;
      };
      int first = 0, end = 0;
      cost_block_by_middle(nw + nu + nv, omp_get_thread_num(), omp_get_num_threads(), before, first, end);
      ShareClock clock;
      for (int r = first; r < end; ++r) {
        if (r < nw) {
          w_face_row(r + 1);
        } else if (r < nw + nu) {
          u_face_row(r - nw + 1);
        } else {
          v_face_row(r - nw - nu + 1);
        }
      }
      clock.stop();
#pragma omp barrier
    }

    // Nodes, after the faces have taken their means (the barrier above);
    // a node row reads and corrects only itself. No barrier at the end: the
    // caller's next barrier completes the node velocities.
#pragma omp for schedule(static) nowait
    for (int j = 1; j <= ny; ++j) {
      int from = 1, count = 0;
      {
        const std::int32_t* const ls = &L(0, j - 1, nl);
        const std::int32_t* const lt = &L(0, j, nl);
        const double* const st = &Wg(0, j, nz);
        double* const own = row_N.data() + 1;  // index i = -1 .. nx+1
        if (surface_rows) surface_node_w(W, Fl, L, j, own);
        const double* const nt = surface_rows ? own : &Wn(0, j, nz);
        const std::int32_t* const kn = &Kn(0, j);
        double* __restrict d = D;
        int* __restrict k0 = K0;
        std::uint64_t* __restrict m = M;
#pragma omp simd reduction(max : from) reduction(+ : count)
        for (int i = 0; i <= ie1; ++i) {
          const bool shift = ls[i - 1] * ls[i] * lt[i - 1] * lt[i] == 0;
          d[i] = st[i] - nt[i];
          const int kf = shift ? split_at(kn[i]) + 1 : none;
          k0[i] = kf;
          m[i] = mask_of(shift);
          count += shift ? 1 : 0;
          from = std::max(from, shift ? kf : 1);
        }
      }
      const Shifted which = shifted_of(count, ie1 + 1);
      for (int k = 1; k <= nz; ++k) {
        const double* __restrict a = &A(0, j, k);
        double* __restrict g = &Wg(0, j, k);
        const double* __restrict d = D;
        const int* __restrict k0 = K0;
        const std::uint64_t* __restrict m = M;
        if (k >= from) {
          if (which == Shifted::all) {
#pragma omp simd
            for (int i = 0; i <= ie1; ++i) g[i] = g[i] - a[i] * d[i];
          } else if (which == Shifted::some) {
#pragma omp simd
            for (int i = 0; i <= ie1; ++i) {
              const double c = g[i] - a[i] * d[i];
              g[i] = masked(m[i], c, g[i]);
            }
          }
          continue;
        }
#pragma omp simd
        for (int i = 0; i <= ie1; ++i) {
          const double c = g[i] - a[i] * d[i];
          g[i] = shifted_where(k >= k0[i], c, g[i]);
        }
      }
    }
  }
}

void GRID_VELO_face() {
#pragma omp parallel if (grid_threads())
  {
    GRID_VELO_face_team();
  }
}

void GRID_VELO_carry(double dt_step, double dt_next) {
  // zgvel_g still holds the node displacement over dt_step (the surface
  // correction changes only Wgvel_g), and DTUDZ_g the metric it was formed
  // on.
  const double r = dt_step / dt_next;
  g_velocity_step = dt_next;
  const auto T = DTUDZ_g.view();
  const auto zg = zgvel_g.view();
  const auto Wg = Wgvel_g.view();
#pragma omp parallel for schedule(static) if (grid_threads()) firstprivate(T, zg, Wg)
  for (int k = 1; k <= nz; ++k)
    for (int j = 1; j <= ny - j_REP; ++j)
      for (int i = 1; i <= nx - i_REP; ++i) {
        const double v = zg(i, j, k) * r;
        zg(i, j, k) = v;
        Wg(i, j, k) = T(i, j, k) * v;
      }
  cBCn(zg, "u", "grd", "+++");
  cBCn(Wg, "u", "grd", "+++");
  GRID_VELO_face();
}

void deck_wall_sweeps() { deck_wall_sweeps_team(); }

void deck_wall_sweeps_team() {
  // A wall face carries the volume it sweeps, and no water crosses it: the
  // open cells below it push that volume out through their side faces. The
  // contravariant grid velocity of the face, the mean of its corner nodes'
  // dz/dt times d(zeta)/dz at each node, times the face's Jacobian gives that
  // volume only where the layers on both sides of the face are equally
  // thick. At the underside of a deck the node's d(zeta)/dz is an average
  // over the thin deck layer above and the passage layer below, and the
  // passage's open space, shrinking or growing as the split node moves,
  // was handed to the water beside it a third to a half over (a reach whose
  // level fell under a deck gained 1.1 % of its inflow). The same holds
  // under a deck given by heights, split at its underside or not: a column
  // on a bank toe under the deck is not split, the top of its open cells
  // rides on nodes it shares with the deeper open columns beside it, whose
  // layers set those nodes' d(zeta)/dz, and its passage was handed on
  // short by what its top swept (a compound reach filling under a deck lost
  // 0.1 % of its inflow over the rise, a draining one gained 0.05 %).
  // The passage's level takes its new open space at once, when the grid
  // moves at the end of a step (passage_surfaces); the face hands the
  // water on in the next step, whose dt may differ. It carries the
  // displacement whole: over the next step's dt, the node velocity of the
  // last step would sweep dt_next/dt_step times the space the passage gave
  // up (after a step that doubles, a falling level under a deck gained a
  // second passage-full each time a split node moved, 0.2 % of the inflow).
  const double carry = (g_velocity_step > 0.0 && dt > 0.0) ? g_velocity_step / dt : 1.0;
  const auto zg = zgvel_g.view();
  const auto Ww = Wgvel_wp.view();
  const auto R = rgd_wp.view();
  const auto L = LCB.view();
  const auto A = area2d.view();
  // Each column writes only its own faces; no barrier at the end.
#pragma omp for schedule(static) nowait
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) {
      if (!wall_swept_column(i, j)) continue;
      for (int k = 2; k <= nl; ++k) {
        if (L(i, j, k - 1) + L(i, j, k) != 1) continue;
        const double v = 0.25 * (zg(i, j, k) + zg(i + 1, j, k) + zg(i, j + 1, k) + zg(i + 1, j + 1, k));
        Ww(i, j, k) = A(i, j) * v * carry / R(i, j, k);
      }
    }
}

bool wall_swept_column(int i, int j) { return under_layer_deck(i, j) || deck_by_heights(i, j); }

double wall_sweep_displacement(int i, int j, int k) {
  const double span = (g_velocity_step > 0.0 && dt > 0.0) ? g_velocity_step : dt;
  const auto zg = zgvel_g.view();
  return 0.25 * (zg(i, j, k) + zg(i + 1, j, k) + zg(i, j + 1, k) + zg(i + 1, j + 1, k)) * span;
}

void GRID_SRC_w() {
#pragma omp parallel if (grid_threads())
  GRID_SRC_w_team();
}

FLUVIA_WIDE_LOOPS
void GRID_SRC_w_team() {
  const auto U = U_up.view();
  const auto V = V_vp.view();
  const auto W = W_wp.view();
  const auto Wg = Wgvel_g.view();
  const auto Ww = Wgvel_wp.view();
  const auto S = GMsrc_wp.view();
  const auto L = LCB.view();
  const auto F = FLCB.view();
  const std::ptrdiff_t sj = S.stride()[1], sk = S.stride()[2];
  const std::ptrdiff_t fk = F.stride()[2], lk = L.stride()[2];
  const int ie = ni;
  // Rows (k, j) to the threads. A face with fluid on both sides takes the
  // source; every other face keeps what it holds. The source is formed at
  // every face of the row and the face's own value kept by a select where
  // it does not apply, so that the row has no branch and vectorises (the
  // horizontal velocities at the face are the fluid-weighted means of
  // upp_at_wpp and vpp_at_wpp). Where the ghost cells are the row's own
  // ends and its mirror images about the side walls, each row fills them as
  // soon as it is formed, and the loop needs no barrier; otherwise the team
  // fills them after it.
  const GhostFill fill{S, "b", "wpp", "+++"};
  GhostRowEnds re;
  const bool by_rows = cBCn_row_ends_of(fill, re) && re.j0 == 1 && re.j1 == nj && S.lo(2) <= 1 && S.hi(2) >= nz;
  // The usual ends, two ghost faces at each end of a row, are copied by
  // straight-line code (a loop of run-time length costs several times as
  // much for so few values); other ends take the general fill.
  const bool ends_of_two = by_rows && re.nu == 2 && re.ne == 2;
  const int ilo = S.lo(0), e = re.e;
  {
    const TeamRows rows(1, nz, 1, nj);
    int row_first = 0, row_end = 0;
    rows.mine(row_first, row_end);
    ShareClock clock;
    for (int r = row_first; r < row_end; ++r) {
      const int k = rows.k_of(r), j = rows.j_of(r);
      const double* __restrict u = &U(0, j, k);
      const double* __restrict v = &V(0, j, k);
      const double* __restrict w = &W(0, j, k);
      const double* __restrict g = &Wg(0, j, k);
      const double* __restrict ww = &Ww(0, j, k);
      const double* __restrict fu = &F(0, j, k);
      const std::int32_t* __restrict l = &L(0, j, k);
      double* __restrict s = &S(0, j, k);
#pragma omp simd
      for (int i = 1; i <= ie; ++i) {
        const double f1 = fu[i], f0 = fu[i - fk];
        const double Uw = 0.5 * ((u[i] + u[i + 1]) * f1 + (u[i - sk] + u[i + 1 - sk]) * f0) / (f1 + f0);
        const double Vw = 0.5 * ((v[i] + v[i + sj]) * f1 + (v[i - sk] + v[i + sj - sk]) * f0) / (f1 + f0);
        const double src = -0.5 * (Uw * (g[i + 1] + g[i + 1 + sj] - g[i] - g[i + sj]) +
                                    Vw * (g[i + sj] + g[i + 1 + sj] - g[i] - g[i + 1]) +
                                    w[i] * (ww[i + sk] - ww[i - sk]));
        s[i] = shifted_where(l[i - lk] + l[i] == 0, src, s[i]);
      }
      if (ends_of_two) {
        double* const row = s + ilo;  // &S(ilo, j, k), through the row's own pointer
        const double first = row[2];
        row[0] = first;
        row[1] = first;
        const double last = row[e];
        row[e + 1] = last;
        row[e + 2] = last;
        cBCn_rows_from(S, re.mirror, j, k);
      } else if (by_rows) {
        cBCn_row_ends(S, re, j, k);
      }
    }
    clock.stop();
  }
  if (by_rows) {
    // The levels the loop leaves keep their values; their ghost cells come
    // from their own rows. No barrier: the caller's next one completes them.
#pragma omp single nowait
    {
      const auto level = [&](int k0, int k1) {
        if (k0 <= k1) cBCn(S.window(box3(S.lo(0), S.hi(0), S.lo(1), S.hi(1), k0, k1)), "b", "wpp", "+++");
      };
      level(S.lo(2), 0);
      level(nz + 1, S.hi(2));
    }
    return;
  }
#pragma omp barrier
  cBCn_set_team_nowait({fill});
}

}  // namespace fluvia
