// Shared body of the two momentum right-hand-side steps (MOMENTUM and
// MOMENTUM_QUICK): the face loops, the face classes with wall friction and
// wind, the curvature term C, the stress divergence D and the composition.
// The steps differ only in the advection term A, which each supplies as a
// small policy object with three members
//
//   double u(const MomentumCtx&, i, j, k, c1m, c1p, c2m, c2p, c3m, c3p)
//   double v(...), double w(...)
//
// returning A = -(F+ - F-) summed over the three directions, given the
// advecting velocities of the six sides (first, second, vertical; - and +).
// Internal to the flow module.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <vector>

#include "common/array.hpp"
#include "common/console.hpp"
#include "common/flat_view.hpp"
#include "boundary/wall_law.hpp"
#include "fields/conditions.hpp"
#include "flow/momentum_friction.hpp"
#include "fields/threads.hpp"

namespace fluvia {

// Views of every field the momentum steps read or write, taken once per
// call so that the face loops index plain views; the three-dimensional real
// fields share the strides of the common field box.
struct MomentumCtx {
  using R3 = FlatView<const double>;
  using R2 = View<const double, 2>;
  using I3 = FlagView;

  R3 U, V, W;           // contravariant velocities U_up, V_vp, W_wp
  R3 Uf, Vf, Wf;        // weighted fluxes Uflx_up, Vflx_vp, Wflx_wp
  R3 Wg_up, Wg_vp, Wg_wp;
  I3 L, Lart;           // LCB, LCB_art
  R3 rgd_up, rgd_vp, rgd_wp, rgd_c, rgd_g;
  // Christoffel symbols Gamma^m_ab at the cell centres, ghost cells filled,
  // for the faces of each component m in the order ab = 11 12 13 22 23 33
  // (see face_symbols).
  R3 gam_u[6], gam_v[6], gam_w[6];
  View<const double, 3> FL;          // fluid weights FLCB (flag box)
  View<const std::int32_t, 3> Lrow;  // LCB as rows (flag box)
  R3 g11_up, g12_up, g13_up, g22_up, g33_up, gi22_up, gi33_up;
  R3 g11_vp, g21_vp, g22_vp, g23_vp, g33_vp, gi11_vp, gi33_vp;
  R3 g11_wp, g22_wp, g31_wp, g32_wp, g33_wp, gi11_wp, gi22_wp;
  R3 RSGG, RSYY, RSTT, RSGY, RSYG, RSGT, RSTG, RSYT, RSTY;
  R3 S11, S22, S33, S12, S21, S13, S31, S23, S32;
  R2 ks, RMAN;
  R2 twu, twv;          // wind stress; empty views when the wind is off
  View<const double, 3> ZP;  // u-equation diagnostics only (column box)
  R3 fuold;
  FlatView<double> funew, fvnew, fwnew, wsh_up, wsh_vp, wsh_wp;
  int ni = 0, nj = 0, nl = 0, nz = 0, irep = 0, jrep = 0;
  double wallslip = 0.0;  // i_WALLSLIP as a factor
  bool wind = false;      // i_wind /= 0
  bool debug_stop = false;

  // Edge weights: sqrt(g) of an edge, the mean of its two end nodes.
  double Guv(int i, int j, int k) const { return (rgd_g(i, j, k) + rgd_g(i, j, k + 1)) / 2.0; }
  double Gvw(int i, int j, int k) const { return (rgd_g(i, j, k) + rgd_g(i + 1, j, k)) / 2.0; }
  double Gwu(int i, int j, int k) const { return (rgd_g(i, j, k) + rgd_g(i, j + 1, k)) / 2.0; }

  // Solid faces: both cells closed.
  bool solid_u(int i, int j, int k) const { return L(i - 1, j, k) * L(i, j, k) == 1; }
  bool solid_v(int i, int j, int k) const { return L(i, j - 1, k) * L(i, j, k) == 1; }
  bool solid_w(int i, int j, int k) const { return L(i, j, k - 1) * L(i, j, k) == 1; }
};

// Views of the store and the scalars of the current conditions.
MomentumCtx momentum_ctx();

// The views of a step's momentum equations for a region that runs them
// after other parts of the step, formed by momentum_prepare.
const MomentumCtx& momentum_step_ctx();

// Air-to-water density ratio on the surface wind stress, a single-precision
// constant carried as the exact double it stands for.
inline constexpr double kAirWater = 1.2899999273940921e-3;

// Kinematic viscosity of water (m^2/s).
inline constexpr double kNu = 1e-6;

// First-order upwind flux through the side between the values a (lower
// index) and b (higher index), velocity c positive towards b.
inline double upwind_flux(double a, double b, double c) {
  return ((a + b) * c + std::fabs(c) * (a - b)) * 0.5;
}

// Index range of a limited stencil along a direction with periodic flag f:
// the whole direction when periodic, lo..hi with closed ends, nowhere for a
// flag out of its set.
inline bool in_range(int f, int m, int lo, int hi) {
  if (f == 1) return true;
  if (f == 0) return lo <= m && m <= hi;
  return false;
}

// Mean of two values.
inline double mean2(double a, double b) { return (a + b) / 2.0; }

// Reports a NaN stress divergence of a u-face; stops with i_debug_stop = 1.
[[gnu::noinline, gnu::cold]] void report_stress_nan(const MomentumCtx& c, int i, int j, int k);
// Reports a NaN right-hand side (or an advection term beyond 1e20) of a
// u-face with the depths around it; stops with i_debug_stop = 1.
[[gnu::noinline, gnu::cold]] void report_funew_nan(const MomentumCtx& c, int i, int j, int k, double A, double D,
                                                  double C);

// Terms of a row of faces formed before the face loop, in loops of their own
// without choices (vectorised): the stress divergence D, the parts P, Q of
// the curvature term from the normal stresses (Q for u only), the curvature
// term C of a face with no wall beside it and, where the advection has one,
// the advection term A in its open form. The face loop then reads them
// (C and A only where they apply); closed faces form values nobody reads.
// One per thread, kept between calls (sized at the first step).
// F holds the open-form advection's fluxes through the sides of the row's
// control volumes along i, one past the last face: each side is shared by
// two neighbouring faces and formed once.
// A row of wall faces (see RowClass) uses W, B and E for the friction
// coefficients, the wind terms and the curvature terms with the wall's means.
// G holds the six Christoffel symbols of the row's faces (face_symbols).
// A bed row gathers the inputs of its wall law in S (square of the speed
// along the bed), H (edge weight on the bed), K and N (mean roughness height
// and Manning coefficient) before the law is applied face by face.
struct MomentumRow {
  std::vector<double> D, P, Q, A, C, F, W, B, E, S, H, K, N;
  std::vector<double> G[6];
  // X, Y: the means of the two cross-direction velocities at the faces
  // (V and W for u-faces, U and W for v-faces, U and V for w-faces); T: the
  // curvature term's sum of contractions as it is built up.
  std::vector<double> X, Y, T;
  // Z: a row of zeros, never written: the wall or wind terms of a row that
  // has none, read in place of a row cleared for each call.
  std::vector<double> Z;
  // Zu, Zv, Zw: the rows of vertical fluxes of the open forms of u, v and
  // w on this thread. They hold the upper sides' fluxes of row (zj[e],
  // zk[e]) of equation e, the lower sides' of the row above it; zk 0: they
  // hold nothing a row may take (a top row leaves its lower sides' there).
  std::vector<double> Zu, Zv, Zw;
  int zj[3] = {0, 0, 0}, zk[3] = {0, 0, 0};
  void forget_upper_fluxes() { zk[0] = zk[1] = zk[2] = 0; }
  // Whether the row of equation e holds the upper-side fluxes of row
  // (j, k - 1).
  bool fluxes_below(int e, int j, int k) const { return zk[e] != 0 && zj[e] == j && zk[e] == k - 1; }
  void ensure(std::size_t len) {
    if (D.size() < len) {
      Zu.assign(len, 0.0);
      Zv.assign(len, 0.0);
      Zw.assign(len, 0.0);
      Z.assign(len, 0.0);
      X.assign(len, 0.0);
      Y.assign(len, 0.0);
      T.assign(len, 0.0);
      S.assign(len, 0.0);
      H.assign(len, 0.0);
      K.assign(len, 0.0);
      N.assign(len, 0.0);
      for (std::vector<double>& g : G) g.assign(len, 0.0);
      D.assign(len, 0.0);
      P.assign(len, 0.0);
      Q.assign(len, 0.0);
      A.assign(len, 0.0);
      C.assign(len, 0.0);
      F.assign(len + 1, 0.0);
      W.assign(len, 0.0);
      B.assign(len, 0.0);
      E.assign(len, 0.0);
    }
  }
  void symbol_rows(double** g) {
    for (int m = 0; m < 6; ++m) g[m] = G[m].data();
  }
};
inline thread_local MomentumRow momentum_row;

// The Christoffel symbols of a row of faces of one component. The metric
// forms them at the cell centres; the face takes the fluid-weighted mean of
// the two cells beside it along the component's direction, the mean by
// which the metric carries any centre value to a face: a cell of weight 0
// adds nothing (not even a non-finite value), a face between two closed
// cells or with weights summing to 0 takes 0, and the sums start from 0 with
// the lower cell first, so that the face values are those of the metric's
// transfers to the last bit. A row whose cells are all open with weight 1
// (nearly every row) takes the same sum without the weights; its quotient
// by 2 is the product with 1/2. Forming them here, from the centre values
// that are stored anyway, spares a face array per symbol.
//
// Face i lies between the cells wa[i], la[i], ca[m][i] (lower) and wb[i],
// lb[i], cb[m][i] (upper): weights, closed flags and the symbols' values;
// g[m][i] receives symbol m, faces lo..hi. cells_open: the caller knows
// that no cell beside the faces is closed (an alike row, RowClass), so the
// flags are not scanned again. The flags decide only the faces between two
// closed cells (0 instead of the mean); the equations skip every face
// with a closed cell beside it and read a face's symbols at that face only.
struct FaceCells {
  const double* wa;
  const double* wb;
  const std::int32_t* la;
  const std::int32_t* lb;
  const double* ca[6];
  const double* cb[6];
};

inline void face_symbols(const FaceCells& f, double* const* g, int lo, int hi, bool cells_open = false) {
  std::uint64_t off = 0;
  std::int32_t closed = 0;
  {
    const double* __restrict wa = f.wa;
    const double* __restrict wb = f.wb;
    const std::int32_t* __restrict la = f.la;
    const std::int32_t* __restrict lb = f.lb;
    // Weights not 1 as an OR of 64-bit words, in lanes as wide as the
    // compares', so that the scan vectorises in the clones of the wide loops.
#pragma omp simd reduction(| : off)
    for (int i = lo; i <= hi; ++i) off |= std::uint64_t((wa[i] != 1.0) | (wb[i] != 1.0));
    if (!cells_open) {
#pragma omp simd reduction(| : closed)
      for (int i = lo; i <= hi; ++i) closed |= la[i] | lb[i];
    }
  }
  if (off == 0 && closed == 0) {
    for (int m = 0; m < 6; ++m) {
      const double* __restrict a = f.ca[m];
      const double* __restrict b = f.cb[m];
      double* __restrict d = g[m];
#pragma omp simd
      for (int i = lo; i <= hi; ++i) d[i] = ((0.0 + a[i]) + b[i]) * 0.5;
    }
    return;
  }
  for (int i = lo; i <= hi; ++i) {
    const double wa = f.wa[i], wb = f.wb[i];
    const double ws = (0.0 + wa) + wb;
    const bool shut = f.la[i] * f.lb[i] == 1 || ws == 0.0;
    for (int m = 0; m < 6; ++m) {
      const double s = (0.0 + (wa != 0.0 ? wa * f.ca[m][i] : 0.0)) + (wb != 0.0 ? wb * f.cb[m][i] : 0.0);
      g[m][i] = shut ? 0.0 : s / ws;
    }
  }
}

// The cells beside the faces of row (j, k) of u-faces (cells i-1 and i),
// v-faces (j-1 and j) and w-faces (k-1 and k), with the symbols of the
// component.
inline FaceCells u_face_cells(const MomentumCtx& c, int j, int k) {
  FaceCells f{&c.FL(-1, j, k), &c.FL(0, j, k), &c.Lrow(-1, j, k), &c.Lrow(0, j, k), {}, {}};
  for (int m = 0; m < 6; ++m) {
    f.ca[m] = &c.gam_u[m](-1, j, k);
    f.cb[m] = &c.gam_u[m](0, j, k);
  }
  return f;
}

inline FaceCells v_face_cells(const MomentumCtx& c, int j, int k) {
  FaceCells f{&c.FL(0, j - 1, k), &c.FL(0, j, k), &c.Lrow(0, j - 1, k), &c.Lrow(0, j, k), {}, {}};
  for (int m = 0; m < 6; ++m) {
    f.ca[m] = &c.gam_v[m](0, j - 1, k);
    f.cb[m] = &c.gam_v[m](0, j, k);
  }
  return f;
}

inline FaceCells w_face_cells(const MomentumCtx& c, int j, int k) {
  FaceCells f{&c.FL(0, j, k - 1), &c.FL(0, j, k), &c.Lrow(0, j, k - 1), &c.Lrow(0, j, k), {}, {}};
  for (int m = 0; m < 6; ++m) {
    f.ca[m] = &c.gam_w[m](0, j, k - 1);
    f.cb[m] = &c.gam_w[m](0, j, k);
  }
  return f;
}

// An advection whose term has a form without choices for a face whose
// cross-direction neighbouring faces are all open (open_form() says whether
// it applies; open_sides gives it from the fluxes along i and along k and
// the advecting velocities of the two sides along j).
template <class Adv>
concept HasOpenForm = requires(const Adv& a) {
  { a.open_form() } -> std::convertible_to<bool>;
};

template <class Adv>
bool open_form_of(const Adv& adv) {
  if constexpr (HasOpenForm<Adv>)
    return adv.open_form();
  else
    return false;
}

// The open-form advection terms of the row (j, k) of u-faces (Top: the top
// layer, without a vertical velocity above it), of v-faces and of w-faces,
// into A[i]: the velocities as the face loops form them. The fluxes along i
// go first into F[i] (the side between i-1 and i), each formed once for the
// two faces beside it, with the value both faces would form. Without terms
// only the fluxes F are formed (a wall row forms its own terms from them).
// The vertical fluxes go through Fv, the thread's row: on entry it holds the
// lower sides' fluxes when `below` says the open row below left its upper
// sides' fluxes there in the same call (the same values the row would form
// itself), else they are formed into it first; face i reads its lower flux
// and then leaves its upper one in Fv[i] (not in the top layer, which has
// nothing above it), and reads and writes no other entry.
template <class Adv, bool Top>
FLUVIA_WIDE_LOOPS
void u_open_row(const MomentumCtx& c, int j, int k, double* __restrict A, double* __restrict F, bool terms,
                bool below, double* Fv) {
  const auto U = c.U, V = c.V, W = c.W;
  const auto q = c.Uf;
#pragma omp simd
  for (int i = 2 - c.irep; i <= c.ni + 2 - c.irep; ++i)
    F[i] = upwind_flux(q(i - 1, j, k), q(i, j, k), (U(i - 1, j, k) + U(i, j, k)) / 2.0);
  if (!terms) return;
  if (!below) {
#pragma omp simd
    for (int i = 2 - c.irep; i <= c.ni + 1 - c.irep; ++i) {
      const double c3m = (W(i - 1, j, k) + W(i, j, k)) / 2.0 - c.Wg_up(i, j, k);
      Fv[i] = upwind_flux(q(i, j, k - 1), q(i, j, k), c3m);
    }
  }
#pragma omp simd
  for (int i = 2 - c.irep; i <= c.ni + 1 - c.irep; ++i) {
    const double c2m = (V(i - 1, j, k) + V(i, j, k)) / 2.0;
    const double c2p = (V(i - 1, j + 1, k) + V(i, j + 1, k)) / 2.0;
    double c3p = 0.0;
    if constexpr (!Top) c3p = (W(i - 1, j, k + 1) + W(i, j, k + 1)) / 2.0 - c.Wg_up(i, j, k + 1);
    const double f3m = Fv[i];
    const double f3p = upwind_flux(q(i, j, k), q(i, j, k + 1), c3p);
    if constexpr (!Top) Fv[i] = f3p;
    A[i] = Adv::open_sides(q, i, j, k, F[i], F[i + 1], c2m, c2p, f3m, f3p);
  }
}

template <class Adv, bool Top>
FLUVIA_WIDE_LOOPS
void v_open_row(const MomentumCtx& c, int j, int k, double* __restrict A, double* __restrict F, bool terms,
                bool below, double* Fv) {
  const auto U = c.U, V = c.V, W = c.W;
  const auto q = c.Vf;
#pragma omp simd
  for (int i = 1; i <= c.ni + 1; ++i)
    F[i] = upwind_flux(q(i - 1, j, k), q(i, j, k), (U(i, j - 1, k) + U(i, j, k)) / 2.0);
  if (!terms) return;
  if (!below) {
#pragma omp simd
    for (int i = 1; i <= c.ni; ++i) {
      const double c3m = (W(i, j - 1, k) + W(i, j, k)) / 2.0 - c.Wg_vp(i, j, k);
      Fv[i] = upwind_flux(q(i, j, k - 1), q(i, j, k), c3m);
    }
  }
#pragma omp simd
  for (int i = 1; i <= c.ni; ++i) {
    const double Vc = V(i, j, k);
    const double c2m = (V(i, j - 1, k) + Vc) / 2.0;
    const double c2p = (Vc + V(i, j + 1, k)) / 2.0;
    double c3p = 0.0;
    if constexpr (!Top) c3p = (W(i, j - 1, k + 1) + W(i, j, k + 1)) / 2.0 - c.Wg_vp(i, j, k + 1);
    const double f3m = Fv[i];
    const double f3p = upwind_flux(q(i, j, k), q(i, j, k + 1), c3p);
    if constexpr (!Top) Fv[i] = f3p;
    A[i] = Adv::open_sides(q, i, j, k, F[i], F[i + 1], c2m, c2p, f3m, f3p);
  }
}

template <class Adv>
FLUVIA_WIDE_LOOPS
void w_open_row(const MomentumCtx& c, int j, int k, double* __restrict A, double* __restrict F, bool terms,
                bool below, double* Fv) {
  const auto U = c.U, V = c.V, W = c.W;
  const auto Wg = c.Wg_wp;
  const auto q = c.Wf;
#pragma omp simd
  for (int i = 1; i <= c.ni + 1; ++i)
    F[i] = upwind_flux(q(i - 1, j, k), q(i, j, k), (U(i, j, k - 1) + U(i, j, k)) / 2.0);
  if (!terms) return;
  if (!below) {
#pragma omp simd
    for (int i = 1; i <= c.ni; ++i) {
      const double c3m = (W(i, j, k - 1) + W(i, j, k)) / 2.0 - (Wg(i, j, k - 1) + Wg(i, j, k)) / 2.0;
      Fv[i] = upwind_flux(q(i, j, k - 1), q(i, j, k), c3m);
    }
  }
#pragma omp simd
  for (int i = 1; i <= c.ni; ++i) {
    const double Wc = W(i, j, k);
    const double c2m = (V(i, j, k - 1) + V(i, j, k)) / 2.0;
    const double c2p = (V(i, j + 1, k - 1) + V(i, j + 1, k)) / 2.0;
    const double c3p = (Wc + W(i, j, k + 1)) / 2.0 - (Wg(i, j, k) + Wg(i, j, k + 1)) / 2.0;
    const double f3m = Fv[i];
    const double f3p = upwind_flux(q(i, j, k), q(i, j, k + 1), c3p);
    Fv[i] = f3p;
    A[i] = Adv::open_sides(q, i, j, k, F[i], F[i + 1], c2m, c2p, f3m, f3p);
  }
}

// Whether every cell i0..i1 of the rows r[0..N) is open (flag 0), and the
// cells i0 - 1 and i1 + 1 of the first E of them as well: one pass over the
// rows together, the OR of their flags.
struct RowAt {
  int j, k;
};

template <int E, std::size_t N>
[[gnu::always_inline]] inline bool rows_open(const MomentumCtx& c, int i0, int i1, const RowAt (&r)[N]) {
  const std::int32_t* p[N];
  for (std::size_t m = 0; m < N; ++m) p[m] = &c.Lrow(0, r[m].j, r[m].k);
  std::int32_t any = 0;
  for (int m = 0; m < E; ++m) any |= p[m][i0 - 1] | p[m][i1 + 1];
  if (any != 0) return false;
#pragma omp simd reduction(| : any)
  for (int i = i0; i <= i1; ++i) {
    std::int32_t f = 0;
    for (std::size_t m = 0; m < N; ++m) f |= p[m][i];
    any |= f;
  }
  return any == 0;
}

// The wall class of a row of faces. A row is alike when all its faces are
// open and each of the four cross-direction neighbouring faces of a face
// (the lower and upper one in the first cross direction, m1 and p1, and in
// the second, m2 and p2) is solid for every face of the row or for none:
// the bed layer, the top layer under a closed layer and the faces along a
// straight side wall, as well as the common row away from the walls, which
// is plain (no solid neighbour). The cross directions are j and k for
// u-faces, i and k for v-faces, i and j for w-faces. An alike row takes the
// same wall terms and the same means at every face, so its right-hand sides
// are composed in loops without choices; rows with obstacles in them go
// face by face. Open cells all round make a plain row (the common case,
// tested with a cheap OR of the flags); otherwise the faces are tested one
// by one, integer tests only, in loops without branches (vectorised).
struct RowClass {
  bool alike = false;
  bool m1 = false, p1 = false, m2 = false, p2 = false;
  bool plain() const { return alike && !m1 && !p1 && !m2 && !p2; }
  bool walls() const { return m1 || p1 || m2 || p2; }
  // An alike row with walls forms its advection terms with the walls' zero
  // fluxes (the open form's are not read), and its curvature terms with the
  // means moved off the walls unless the free surface (surface: the top
  // layer takes its own layer as the upper one, as a face with no wall)
  // is all that bounds it from above: the row's own C is then not read
  // either, by the row loops or by the face loop.
  bool own_advection() const { return !(alike && walls()); }
  bool own_curvature(bool surface) const { return !(alike && (m1 || p1 || m2 || (p2 && !surface))); }
};

// Flags of one face: closed (0 or 1) and its four solid neighbours.
struct FaceFlags {
  int closed, m1, p1, m2, p2;
};

// Solid face between two cells of flags a and b (both closed), as 0 or 1.
[[gnu::always_inline]] inline int solid_of(std::int32_t a, std::int32_t b) { return int(a * b == 1); }

// The class of the faces i0..i1 of a row from face(i), a FaceFlags.
template <class Face>
[[gnu::always_inline]] inline RowClass classify_row(int i0, int i1, Face face) {
  int odd = 0, any_m1 = 0, any_p1 = 0, any_m2 = 0, any_p2 = 0, all_m1 = 1, all_p1 = 1, all_m2 = 1, all_p2 = 1;
#pragma omp simd reduction(| : odd, any_m1, any_p1, any_m2, any_p2) reduction(& : all_m1, all_p1, all_m2, all_p2)
  for (int i = i0; i <= i1; ++i) {
    const FaceFlags f = face(i);
    odd |= f.closed;
    any_m1 |= f.m1;
    any_p1 |= f.p1;
    any_m2 |= f.m2;
    any_p2 |= f.p2;
    all_m1 &= f.m1;
    all_p1 &= f.p1;
    all_m2 &= f.m2;
    all_p2 &= f.p2;
  }
  RowClass r;
  r.alike = odd == 0 && any_m1 == all_m1 && any_p1 == all_p1 && any_m2 == all_m2 && any_p2 == all_p2;
  r.m1 = all_m1 != 0;
  r.p1 = all_p1 != 0;
  r.m2 = all_m2 != 0;
  r.p2 = all_p2 != 0;
  return r;
}

[[gnu::always_inline]] inline RowClass u_row_class(const MomentumCtx& c, int j, int k) {
  const int lo = 1 - c.irep, hi = c.ni + 1 - c.irep;
  if (rows_open<0>(c, lo, hi, {{j, k}, {j - 1, k}, {j + 1, k}, {j, k - 1}, {j, k + 1}}))
    return RowClass{true};
  const auto L = c.L;
  return classify_row(2 - c.irep, c.ni + 1 - c.irep, [&](int i) __attribute__((always_inline)) {
    return FaceFlags{int(L(i - 1, j, k) + L(i, j, k) != 0), solid_of(L(i - 1, j - 1, k), L(i, j - 1, k)),
                     solid_of(L(i - 1, j + 1, k), L(i, j + 1, k)), solid_of(L(i - 1, j, k - 1), L(i, j, k - 1)),
                     solid_of(L(i - 1, j, k + 1), L(i, j, k + 1))};
  });
}

[[gnu::always_inline]] inline RowClass v_row_class(const MomentumCtx& c, int j, int k) {
  if (rows_open<2>(c, 1, c.ni, {{j, k}, {j - 1, k}, {j, k - 1}, {j - 1, k - 1}, {j, k + 1}, {j - 1, k + 1}}))
    return RowClass{true};
  const auto L = c.L;
  return classify_row(1, c.ni, [&](int i) __attribute__((always_inline)) {
    return FaceFlags{int(L(i, j - 1, k) + L(i, j, k) != 0), solid_of(L(i - 1, j - 1, k), L(i - 1, j, k)),
                     solid_of(L(i + 1, j - 1, k), L(i + 1, j, k)), solid_of(L(i, j - 1, k - 1), L(i, j, k - 1)),
                     solid_of(L(i, j - 1, k + 1), L(i, j, k + 1))};
  });
}

[[gnu::always_inline]] inline RowClass w_row_class(const MomentumCtx& c, int j, int k) {
  if (rows_open<2>(c, 1, c.ni, {{j, k}, {j, k - 1}, {j - 1, k}, {j - 1, k - 1}, {j + 1, k}, {j + 1, k - 1}}))
    return RowClass{true};
  const auto L = c.L;
  return classify_row(1, c.ni, [&](int i) __attribute__((always_inline)) {
    return FaceFlags{int(L(i, j, k - 1) + L(i, j, k) != 0), solid_of(L(i - 1, j, k - 1), L(i - 1, j, k)),
                     solid_of(L(i + 1, j, k - 1), L(i + 1, j, k)), solid_of(L(i, j - 1, k - 1), L(i, j - 1, k)),
                     solid_of(L(i, j + 1, k - 1), L(i, j + 1, k))};
  });
}

// A u-face the face loop must form again to report: a NaN stress
// divergence D or result f, or an advection term A beyond 1e20. As 0 or 1
// in a 64-bit word, for an OR over a row in lanes as wide as the compares'
// (an OR in 32-bit words keeps the row loop scalar).
[[gnu::always_inline]] inline std::uint64_t u_face_suspect(double A, double D, double f) {
  return std::uint64_t(std::isnan(D) | std::isnan(f) | (std::fabs(A) > 1e20));
}

// x1 where the mask is all ones, else x0: a choice without a branch.
[[gnu::always_inline]] inline double choose(std::uint64_t m, double x1, double x0) {
  return std::bit_cast<double>((std::bit_cast<std::uint64_t>(x1) & m) | (std::bit_cast<std::uint64_t>(x0) & ~m));
}
[[gnu::always_inline]] inline std::uint64_t mask_if(bool b) { return std::uint64_t(0) - std::uint64_t(b); }

// The right-hand sides of a plain row of u-faces (RowClass, no wind
// term): no wall term, the row's advection A, stress divergence D and
// curvature term C. With Diag, false when a face has a NaN D or result or
// an advection term beyond 1e20: the face loop then forms the row again
// with its tests and reports.
template <bool Diag>
[[gnu::always_inline]] inline bool u_compose_plain(const MomentumCtx& c, int j, int k, const double* __restrict rA,
                                                   const double* __restrict rD, const double* __restrict rC) {
  const int lo = 2 - c.irep, hi = c.ni + 1 - c.irep;
  std::uint64_t bad = 0;
  // No simd reduction: in the clones of the wide loops its vector form is
  // dropped; the OR of whole words vectorises by itself.
#pragma GCC ivdep
  for (int i = lo; i <= hi; ++i) {
    const double wsh = 0.0, B = 0.0;
    c.wsh_up(i, j, k) = wsh;
    const double f = ((B + rA[i]) - wsh * c.Uf(i, j, k)) + c.rgd_up(i, j, k) * rC[i] + rD[i];
    c.funew(i, j, k) = f;
    if constexpr (Diag) bad |= u_face_suspect(rA[i], rD[i], f);
  }
  return bad == 0;
}

// The three equations are run by one team (momentum_equations), which
// shares out their rows among the threads without a barrier at the end, as
// they write separate fields and read none of each other's.

// Curvature terms C of a u-, v- and w-face from the stresses around it: the
// cross-direction means take the rows and layers given (jA, jB, kA, kB for
// u; iA, iB, kA, kB for v; iA, iB, jA, jB for w: the face's own, or those
// away from a wall), and P, Q are the parts from the normal stresses, added
// in turn (see MomentumRow). A face loop and a row loop form C alike.
[[gnu::always_inline]] inline double curvature_u(const MomentumCtx& c, int i, int j, int k, int jA, int jB, int kA,
                                                 int kB, double Uc, double Vb, double Wb, double P, double Q,
                                                 double g123, double g112, double g113) {
  const double R12 = mean2(c.RSGY(i, jA, k), c.RSGY(i, jB, k));
  const double S12 = mean2(c.S12(i, jA, k), c.S12(i, jB, k));
  const double R13 = mean2(c.RSGT(i, j, kA), c.RSGT(i, j, kB));
  const double S13 = mean2(c.S13(i, j, kA), c.S13(i, j, kB));
  const double R23 = (c.RSYT(i - 1, jA, kA) + c.RSYT(i, jA, kA) + c.RSYT(i - 1, jB, kA) + c.RSYT(i, jB, kA) +
                      c.RSYT(i - 1, jA, kB) + c.RSYT(i, jA, kB) + c.RSYT(i - 1, jB, kB) + c.RSYT(i, jB, kB)) /
                     8.0;
  const double S23 = (c.S23(i - 1, jA, kA) + c.S23(i, jA, kA) + c.S23(i - 1, jB, kA) + c.S23(i, jB, kA) +
                      c.S23(i - 1, jA, kB) + c.S23(i, jA, kB) + c.S23(i - 1, jB, kB) + c.S23(i, jB, kB)) /
                     8.0;
  return 2.0 * ((R23 + kNu * S23 - Vb * Wb) * g123 + (R12 + kNu * S12 - Vb * Uc) * g112 +
                (R13 + kNu * S13 - Wb * Uc) * g113) +
         P + Q;
}

[[gnu::always_inline]] inline double curvature_v(const MomentumCtx& c, int i, int j, int k, int iA, int iB, int kA,
                                                 int kB, double Vc, double Ub, double Wb, double P,
                                                 double g213, double g212, double g223) {
  const double R12 = mean2(c.RSGY(iA, j, k), c.RSGY(iB, j, k));
  const double S12 = mean2(c.S12(iA, j, k), c.S12(iB, j, k));
  const double R23 = mean2(c.RSYT(i, j, kA), c.RSYT(i, j, kB));
  const double S23 = mean2(c.S23(i, j, kA), c.S23(i, j, kB));
  const double R13 = (c.RSGT(iA, j - 1, kA) + c.RSGT(iB, j - 1, kA) + c.RSGT(iA, j, kA) + c.RSGT(iB, j, kA) +
                      c.RSGT(iA, j - 1, kB) + c.RSGT(iB, j - 1, kB) + c.RSGT(iA, j, kB) + c.RSGT(iB, j, kB)) /
                     8.0;
  const double S13 = (c.S13(iA, j - 1, kA) + c.S13(iB, j - 1, kA) + c.S13(iA, j, kA) + c.S13(iB, j, kA) +
                      c.S13(iA, j - 1, kB) + c.S13(iB, j - 1, kB) + c.S13(iA, j, kB) + c.S13(iB, j, kB)) /
                     8.0;
  return 2.0 * ((R13 + kNu * S13 - Ub * Wb) * g213 + (R12 + kNu * S12 - Ub * Vc) * g212 +
                (R23 + kNu * S23 - Wb * Vc) * g223) +
         P;
}

[[gnu::always_inline]] inline double curvature_w(const MomentumCtx& c, int i, int j, int k, int iA, int iB, int jA,
                                                 int jB, double Wc, double Ub, double Vb, double P,
                                                 double g312, double g313, double g323) {
  const double R13 = mean2(c.RSGT(iA, j, k), c.RSGT(iB, j, k));
  const double S13 = mean2(c.S13(iA, j, k), c.S13(iB, j, k));
  const double R23 = mean2(c.RSYT(i, jA, k), c.RSYT(i, jB, k));
  const double S23 = mean2(c.S23(i, jA, k), c.S23(i, jB, k));
  const double R12 = (c.RSGY(iA, jA, k - 1) + c.RSGY(iB, jA, k - 1) + c.RSGY(iA, jB, k - 1) + c.RSGY(iB, jB, k - 1) +
                      c.RSGY(iA, jA, k) + c.RSGY(iB, jA, k) + c.RSGY(iA, jB, k) + c.RSGY(iB, jB, k)) /
                     8.0;
  const double S12 = (c.S12(iA, jA, k - 1) + c.S12(iB, jA, k - 1) + c.S12(iA, jB, k - 1) + c.S12(iB, jB, k - 1) +
                      c.S12(iA, jA, k) + c.S12(iB, jA, k) + c.S12(iA, jB, k) + c.S12(iB, jB, k)) /
                     8.0;
  return 2.0 * ((R12 + kNu * S12 - Ub * Vb) * g312 + (R13 + kNu * S13 - Ub * Wc) * g313 +
                (R23 + kNu * S23 - Vb * Wc) * g323) +
         P;
}

// ---- Row terms in short loops --------------------------------------------------
// The stress divergence D, the normal-stress parts P, Q and the curvature
// term C of a whole row, each in a few loops that read about a dozen rows
// of fields apiece: a loop reading them all at once holds more row
// addresses than there are registers and reloads them from the stack on
// every pass. Each face's value is the same expression as the face loop's
// (curvature_u, ...), evaluated in the same order: a partial sum carried
// from one loop to the next through a work row is stored and read back as
// the same double (no contraction into fused operations, which the build
// forbids).

// The cross-direction velocity means X, Y of the row (j, k) of u-faces
// (V and W), v-faces (U and W) and w-faces (U and V).
[[gnu::always_inline]] inline void u_row_means(const MomentumCtx& c, int j, int k, int lo, int hi,
                                               double* __restrict X, double* __restrict Y) {
  const auto V = c.V, W = c.W;
#pragma omp simd
  for (int i = lo; i <= hi; ++i) {
    X[i] = (V(i - 1, j, k) + V(i, j, k) + V(i - 1, j + 1, k) + V(i, j + 1, k)) / 4.0;
    Y[i] = (W(i - 1, j, k) + W(i, j, k) + W(i - 1, j, k + 1) + W(i, j, k + 1)) / 4.0;
  }
}

[[gnu::always_inline]] inline void v_row_means(const MomentumCtx& c, int j, int k, int lo, int hi,
                                               double* __restrict X, double* __restrict Y) {
  const auto U = c.U, W = c.W;
#pragma omp simd
  for (int i = lo; i <= hi; ++i) {
    X[i] = (U(i, j - 1, k) + U(i, j, k) + U(i + 1, j - 1, k) + U(i + 1, j, k)) / 4.0;
    Y[i] = (W(i, j - 1, k) + W(i, j, k) + W(i, j - 1, k + 1) + W(i, j, k + 1)) / 4.0;
  }
}

[[gnu::always_inline]] inline void w_row_means(const MomentumCtx& c, int j, int k, int lo, int hi,
                                               double* __restrict X, double* __restrict Y) {
  const auto U = c.U, V = c.V;
#pragma omp simd
  for (int i = lo; i <= hi; ++i) {
    X[i] = (U(i, j, k - 1) + U(i, j, k) + U(i + 1, j, k - 1) + U(i + 1, j, k)) / 4.0;
    Y[i] = (V(i, j, k - 1) + V(i, j, k) + V(i, j + 1, k - 1) + V(i, j + 1, k)) / 4.0;
  }
}

// D, P and Q of the row (j, k) of u-faces. D sums its six side terms
// left to right: the two through the j-sides, then the two through the
// k-sides, then the two along i (with Q, which reads the same normal
// stresses).
[[gnu::always_inline]] inline void u_row_stresses(const MomentumCtx& c, int j, int k, int lo, int hi,
                                                  const double* __restrict X, const double* __restrict Y,
                                                  const double* __restrict g111, const double* __restrict g122,
                                                  const double* __restrict g133, double* __restrict D,
                                                  double* __restrict P, double* __restrict Q) {
  const auto U = c.U;
#pragma omp simd
  for (int i = lo; i <= hi; ++i)
    D[i] = c.Guv(i, j + 1, k) * (kNu * c.S12(i, j + 1, k) + c.RSGY(i, j + 1, k)) -
           c.Guv(i, j, k) * (kNu * c.S12(i, j, k) + c.RSGY(i, j, k));
#pragma omp simd
  for (int i = lo; i <= hi; ++i)
    D[i] = D[i] + c.Gwu(i, j, k + 1) * (kNu * c.S13(i, j, k + 1) + c.RSGT(i, j, k + 1)) -
           c.Gwu(i, j, k) * (kNu * c.S13(i, j, k) + c.RSGT(i, j, k));
#pragma omp simd
  for (int i = lo; i <= hi; ++i) {
    D[i] = D[i] + (kNu * c.S11(i, j, k) + c.RSGG(i, j, k)) * c.rgd_c(i, j, k) -
           (kNu * c.S11(i - 1, j, k) + c.RSGG(i - 1, j, k)) * c.rgd_c(i - 1, j, k);
    const double Uc = U(i, j, k);
    const double R11 = mean2(c.RSGG(i - 1, j, k), c.RSGG(i, j, k));
    const double S11 = mean2(c.S11(i - 1, j, k), c.S11(i, j, k));
    Q[i] = (R11 + kNu * S11 - Uc * Uc) * g111[i];
  }
#pragma omp simd
  for (int i = lo; i <= hi; ++i) {
    const double Vb = X[i], Wb = Y[i];
    const double R22 = mean2(c.RSYY(i - 1, j, k), c.RSYY(i, j, k));
    const double S22 = mean2(c.S22(i - 1, j, k), c.S22(i, j, k));
    const double R33 = mean2(c.RSTT(i - 1, j, k), c.RSTT(i, j, k));
    const double S33 = mean2(c.S33(i - 1, j, k), c.S33(i, j, k));
    P[i] = ((R22 + kNu * S22 - Vb * Vb) * g122[i] + (R33 + kNu * S33 - Wb * Wb) * g133[i]);
  }
}

// D and P of the row (j, k) of v-faces: D through the i-sides and the
// k-sides, then along j with the last of P's three parts, which reads the
// same normal stresses.
[[gnu::always_inline]] inline void v_row_stresses(const MomentumCtx& c, int j, int k, int lo, int hi,
                                                  const double* __restrict X, const double* __restrict Y,
                                                  const double* __restrict g211, const double* __restrict g222,
                                                  const double* __restrict g233, double* __restrict D,
                                                  double* __restrict P) {
  const auto V = c.V;
#pragma omp simd
  for (int i = lo; i <= hi; ++i)
    D[i] = c.Guv(i + 1, j, k) * (kNu * c.S21(i + 1, j, k) + c.RSYG(i + 1, j, k)) -
           c.Guv(i, j, k) * (kNu * c.S21(i, j, k) + c.RSYG(i, j, k)) +
           c.Gvw(i, j, k + 1) * (kNu * c.S23(i, j, k + 1) + c.RSYT(i, j, k + 1)) -
           c.Gvw(i, j, k) * (kNu * c.S23(i, j, k) + c.RSYT(i, j, k));
#pragma omp simd
  for (int i = lo; i <= hi; ++i) {
    const double Ub = X[i], Wb = Y[i];
    const double R11 = mean2(c.RSGG(i, j - 1, k), c.RSGG(i, j, k));
    const double S11 = mean2(c.S11(i, j - 1, k), c.S11(i, j, k));
    const double R33 = mean2(c.RSTT(i, j - 1, k), c.RSTT(i, j, k));
    const double S33 = mean2(c.S33(i, j - 1, k), c.S33(i, j, k));
    P[i] = (R11 + kNu * S11 - Ub * Ub) * g211[i] + (R33 + kNu * S33 - Wb * Wb) * g233[i];
  }
#pragma omp simd
  for (int i = lo; i <= hi; ++i) {
    D[i] = D[i] + (kNu * c.S22(i, j, k) + c.RSYY(i, j, k)) * c.rgd_c(i, j, k) -
           (kNu * c.S22(i, j - 1, k) + c.RSYY(i, j - 1, k)) * c.rgd_c(i, j - 1, k);
    const double Vc = V(i, j, k);
    const double R22 = mean2(c.RSYY(i, j - 1, k), c.RSYY(i, j, k));
    const double S22 = mean2(c.S22(i, j - 1, k), c.S22(i, j, k));
    P[i] = P[i] + (R22 + kNu * S22 - Vc * Vc) * g222[i];
  }
}

// D and P of the row (j, k) of w-faces: the first two of P's parts, then
// D along k with the last part, then D through the i- and j-sides.
[[gnu::always_inline]] inline void w_row_stresses(const MomentumCtx& c, int j, int k, int lo, int hi,
                                                  const double* __restrict X, const double* __restrict Y,
                                                  const double* __restrict g311, const double* __restrict g322,
                                                  const double* __restrict g333, double* __restrict D,
                                                  double* __restrict P) {
  const auto W = c.W;
#pragma omp simd
  for (int i = lo; i <= hi; ++i) {
    const double Ub = X[i], Vb = Y[i];
    const double R11 = mean2(c.RSGG(i, j, k - 1), c.RSGG(i, j, k));
    const double S11 = mean2(c.S11(i, j, k - 1), c.S11(i, j, k));
    const double R22 = mean2(c.RSYY(i, j, k - 1), c.RSYY(i, j, k));
    const double S22 = mean2(c.S22(i, j, k - 1), c.S22(i, j, k));
    P[i] = (R11 + kNu * S11 - Ub * Ub) * g311[i] + (R22 + kNu * S22 - Vb * Vb) * g322[i];
  }
#pragma omp simd
  for (int i = lo; i <= hi; ++i) {
    D[i] = (kNu * c.S33(i, j, k) + c.RSTT(i, j, k)) * c.rgd_c(i, j, k) -
           (kNu * c.S33(i, j, k - 1) + c.RSTT(i, j, k - 1)) * c.rgd_c(i, j, k - 1);
    const double Wc = W(i, j, k);
    const double R33 = mean2(c.RSTT(i, j, k - 1), c.RSTT(i, j, k));
    const double S33 = mean2(c.S33(i, j, k - 1), c.S33(i, j, k));
    P[i] = P[i] + (R33 + kNu * S33 - Wc * Wc) * g333[i];
  }
#pragma omp simd
  for (int i = lo; i <= hi; ++i)
    D[i] = D[i] + c.Gwu(i + 1, j, k) * (kNu * c.S31(i + 1, j, k) + c.RSTG(i + 1, j, k)) -
           c.Gwu(i, j, k) * (kNu * c.S31(i, j, k) + c.RSTG(i, j, k)) +
           c.Gvw(i, j + 1, k) * (kNu * c.S32(i, j + 1, k) + c.RSTY(i, j + 1, k)) -
           c.Gvw(i, j, k) * (kNu * c.S32(i, j, k) + c.RSTY(i, j, k));
}

// The curvature terms of a row of faces into C, with the means of the
// faces' stresses over the rows and layers given (as curvature_u, ...): the
// contraction with the mixed symbol of the two cross directions first (its
// stresses are means over four rows: the Reynolds stress's mean goes into
// T, then the product), then the other two added in turn.
[[gnu::always_inline]] inline void u_row_curvature(const MomentumCtx& c, int j, int k, int jA, int jB, int kA, int kB,
                                                   int lo, int hi, const double* __restrict X,
                                                   const double* __restrict Y, const double* __restrict P,
                                                   const double* __restrict Q, double* const* g,
                                                   double* __restrict T, double* __restrict C) {
  const auto U = c.U;
  {
    const double* __restrict g123 = g[4];
#pragma omp simd
    for (int i = lo; i <= hi; ++i)
      T[i] = (c.RSYT(i - 1, jA, kA) + c.RSYT(i, jA, kA) + c.RSYT(i - 1, jB, kA) + c.RSYT(i, jB, kA) +
              c.RSYT(i - 1, jA, kB) + c.RSYT(i, jA, kB) + c.RSYT(i - 1, jB, kB) + c.RSYT(i, jB, kB)) /
             8.0;
#pragma omp simd
    for (int i = lo; i <= hi; ++i) {
      const double R23 = T[i];
      const double S23 = (c.S23(i - 1, jA, kA) + c.S23(i, jA, kA) + c.S23(i - 1, jB, kA) + c.S23(i, jB, kA) +
                          c.S23(i - 1, jA, kB) + c.S23(i, jA, kB) + c.S23(i - 1, jB, kB) + c.S23(i, jB, kB)) /
                         8.0;
      T[i] = (R23 + kNu * S23 - X[i] * Y[i]) * g123[i];
    }
  }
  {
    const double* __restrict g112 = g[1];
#pragma omp simd
    for (int i = lo; i <= hi; ++i) {
      const double R12 = mean2(c.RSGY(i, jA, k), c.RSGY(i, jB, k));
      const double S12 = mean2(c.S12(i, jA, k), c.S12(i, jB, k));
      T[i] = T[i] + (R12 + kNu * S12 - X[i] * U(i, j, k)) * g112[i];
    }
  }
  {
    const double* __restrict g113 = g[2];
#pragma omp simd
    for (int i = lo; i <= hi; ++i) {
      const double R13 = mean2(c.RSGT(i, j, kA), c.RSGT(i, j, kB));
      const double S13 = mean2(c.S13(i, j, kA), c.S13(i, j, kB));
      C[i] = 2.0 * (T[i] + (R13 + kNu * S13 - Y[i] * U(i, j, k)) * g113[i]) + P[i] + Q[i];
    }
  }
}

// iA = i + dA, iB = i + dB.
[[gnu::always_inline]] inline void v_row_curvature(const MomentumCtx& c, int j, int k, int dA, int dB, int kA, int kB,
                                                   int lo, int hi, const double* __restrict X,
                                                   const double* __restrict Y, const double* __restrict P,
                                                   double* const* g, double* __restrict T, double* __restrict C) {
  const auto V = c.V;
  {
    const double* __restrict g213 = g[2];
#pragma omp simd
    for (int i = lo; i <= hi; ++i) {
      const int iA = i + dA, iB = i + dB;
      T[i] = (c.RSGT(iA, j - 1, kA) + c.RSGT(iB, j - 1, kA) + c.RSGT(iA, j, kA) + c.RSGT(iB, j, kA) +
              c.RSGT(iA, j - 1, kB) + c.RSGT(iB, j - 1, kB) + c.RSGT(iA, j, kB) + c.RSGT(iB, j, kB)) /
             8.0;
    }
#pragma omp simd
    for (int i = lo; i <= hi; ++i) {
      const int iA = i + dA, iB = i + dB;
      const double R13 = T[i];
      const double S13 = (c.S13(iA, j - 1, kA) + c.S13(iB, j - 1, kA) + c.S13(iA, j, kA) + c.S13(iB, j, kA) +
                          c.S13(iA, j - 1, kB) + c.S13(iB, j - 1, kB) + c.S13(iA, j, kB) + c.S13(iB, j, kB)) /
                         8.0;
      T[i] = (R13 + kNu * S13 - X[i] * Y[i]) * g213[i];
    }
  }
  {
    const double* __restrict g212 = g[1];
#pragma omp simd
    for (int i = lo; i <= hi; ++i) {
      const double R12 = mean2(c.RSGY(i + dA, j, k), c.RSGY(i + dB, j, k));
      const double S12 = mean2(c.S12(i + dA, j, k), c.S12(i + dB, j, k));
      T[i] = T[i] + (R12 + kNu * S12 - X[i] * V(i, j, k)) * g212[i];
    }
  }
  {
    const double* __restrict g223 = g[4];
#pragma omp simd
    for (int i = lo; i <= hi; ++i) {
      const double R23 = mean2(c.RSYT(i, j, kA), c.RSYT(i, j, kB));
      const double S23 = mean2(c.S23(i, j, kA), c.S23(i, j, kB));
      C[i] = 2.0 * (T[i] + (R23 + kNu * S23 - Y[i] * V(i, j, k)) * g223[i]) + P[i];
    }
  }
}

[[gnu::always_inline]] inline void w_row_curvature(const MomentumCtx& c, int j, int k, int dA, int dB, int jA, int jB,
                                                   int lo, int hi, const double* __restrict X,
                                                   const double* __restrict Y, const double* __restrict P,
                                                   double* const* g, double* __restrict T, double* __restrict C) {
  const auto W = c.W;
  {
    const double* __restrict g312 = g[1];
#pragma omp simd
    for (int i = lo; i <= hi; ++i) {
      const int iA = i + dA, iB = i + dB;
      T[i] = (c.RSGY(iA, jA, k - 1) + c.RSGY(iB, jA, k - 1) + c.RSGY(iA, jB, k - 1) + c.RSGY(iB, jB, k - 1) +
              c.RSGY(iA, jA, k) + c.RSGY(iB, jA, k) + c.RSGY(iA, jB, k) + c.RSGY(iB, jB, k)) /
             8.0;
    }
#pragma omp simd
    for (int i = lo; i <= hi; ++i) {
      const int iA = i + dA, iB = i + dB;
      const double R12 = T[i];
      const double S12 = (c.S12(iA, jA, k - 1) + c.S12(iB, jA, k - 1) + c.S12(iA, jB, k - 1) +
                          c.S12(iB, jB, k - 1) + c.S12(iA, jA, k) + c.S12(iB, jA, k) + c.S12(iA, jB, k) +
                          c.S12(iB, jB, k)) /
                         8.0;
      T[i] = (R12 + kNu * S12 - X[i] * Y[i]) * g312[i];
    }
  }
  {
    const double* __restrict g313 = g[2];
#pragma omp simd
    for (int i = lo; i <= hi; ++i) {
      const double R13 = mean2(c.RSGT(i + dA, j, k), c.RSGT(i + dB, j, k));
      const double S13 = mean2(c.S13(i + dA, j, k), c.S13(i + dB, j, k));
      T[i] = T[i] + (R13 + kNu * S13 - X[i] * W(i, j, k)) * g313[i];
    }
  }
  {
    const double* __restrict g323 = g[4];
#pragma omp simd
    for (int i = lo; i <= hi; ++i) {
      const double R23 = mean2(c.RSYT(i, jA, k), c.RSYT(i, jB, k));
      const double S23 = mean2(c.S23(i, jA, k), c.S23(i, jB, k));
      C[i] = 2.0 * (T[i] + (R23 + kNu * S23 - Y[i] * W(i, j, k)) * g323[i]) + P[i];
    }
  }
}

// The advection term of a face from the fluxes through its six sides.
[[gnu::always_inline]] inline double side_sum(double f1m, double f1p, double f2m, double f2p, double f3m,
                                              double f3p) {
  return -((f1p - f1m) + (f2p - f2m) + (f3p - f3m));
}

// The advection term of the faces of an alike row with solid neighbours,
// the open form with nothing through a side towards a solid face (as the
// face loop has it): into A, from the fluxes along i in F. Open form only.
[[gnu::always_inline]] inline void u_wall_advection(const MomentumCtx& c, const RowClass& rc, int j, int k,
                                                    double* __restrict A, const double* __restrict F) {
  const auto V = c.V, W = c.W;
  const auto q = c.Uf;
  const std::uint64_t zm1 = mask_if(rc.m1), zp1 = mask_if(rc.p1), zm2 = mask_if(rc.m2), zp2 = mask_if(rc.p2);
  const std::uint64_t top = mask_if(k == c.nl);
#pragma omp simd
  for (int i = 2 - c.irep; i <= c.ni + 1 - c.irep; ++i) {
    const double c2m = (V(i - 1, j, k) + V(i, j, k)) / 2.0;
    const double c2p = (V(i - 1, j + 1, k) + V(i, j + 1, k)) / 2.0;
    const double c3m = (W(i - 1, j, k) + W(i, j, k)) / 2.0 - c.Wg_up(i, j, k);
    const double c3p = choose(top, 0.0, (W(i - 1, j, k + 1) + W(i, j, k + 1)) / 2.0 - c.Wg_up(i, j, k + 1));
    const double f2m = choose(zm1, 0.0, upwind_flux(q(i, j - 1, k), q(i, j, k), c2m));
    const double f2p = choose(zp1, 0.0, upwind_flux(q(i, j, k), q(i, j + 1, k), c2p));
    const double f3m = choose(zm2, 0.0, upwind_flux(q(i, j, k - 1), q(i, j, k), c3m));
    const double f3p = choose(zp2, 0.0, upwind_flux(q(i, j, k), q(i, j, k + 1), c3p));
    A[i] = side_sum(F[i], F[i + 1], f2m, f2p, f3m, f3p);
  }
}

// The bed friction coefficients of a row of faces lo..hi under more than
// one layer with the rough laws (roughness height or Manning coefficient),
// the values wall_friction(WallKind::bed, ...) gives face by face: the
// law's inputs and its quotients in loops without choices, the logarithms
// (library calls) face by face for the faces fast enough to feel the bed.
// In: s2 the square of the speed along the bed, gnn and rgd the rows of
// g^33 and sqrt(g) of the faces, G the edge weights on the bed, ks the mean
// roughness heights, n the Manning coefficients (AN_art already taken where
// a structure touches the bed). s2, ks, x and sg are overwritten as work
// rows. Out: W = 0 + the coefficient. False, with nothing written, for a
// single layer or another law: the caller then takes wall_friction.
[[gnu::always_inline]] inline bool bed_friction_row(int nl, int lo, int hi, double* __restrict s2,
                                                    const double* __restrict gnn, const double* __restrict rgd,
                                                    const double* __restrict G, double* __restrict ks,
                                                    const double* __restrict n, double* __restrict x,
                                                    double* __restrict sg, double* __restrict W) {
  const FrictionLaw law = bed_law();
  if (nl == 1 || (law != FrictionLaw::roughness && law != FrictionLaw::manning)) return false;
  const std::uint64_t manning = mask_if(law == FrictionLaw::manning);
  const double slow = std::max(1e-4 * vel_ref, 1e-8);
  // The speed s, sqrt(g^33), the wall distance d = half a layer, the
  // roughness height and the logarithm's argument; ks then holds the
  // face's branch: 0 too slow, 1 above the roughness layer, 2 inside it.
#pragma omp simd
  for (int i = lo; i <= hi; ++i) {
    const double s = std::sqrt(s2[i]);
    const double sq = std::sqrt(gnn[i]);
    const double d = 0.5 / sq;
    const double k = choose(manning, manning_ks(n[i]), ks[i]);
    const bool inr = in_roughness(d, k);
    x[i] = choose(mask_if(inr), roughness_log_arg(d, k), d / k);
    ks[i] = choose(mask_if(s >= slow), choose(mask_if(inr), 2.0, 1.0), 0.0);
    s2[i] = s;
    sg[i] = sq;
  }
  for (int i = lo; i <= hi; ++i) {
    if (ks[i] == 2.0)
      x[i] = std::log1p(x[i]);
    else if (ks[i] == 1.0)
      x[i] = std::log(x[i]);
  }
  // u* = s / (U/u*), the divisor of the branch; above the roughness layer
  // the Manning law floors it at 8.5, the roughness law its logarithm at 0.
#pragma omp simd
  for (int i = lo; i <= hi; ++i) {
    const double s = s2[i], l = x[i];
    // The floor as a mask (a conditional keeps the loop from vectorising).
    const double lr = choose(mask_if(l >= 0.0), l, 0.0);
    const double above = choose(manning, manning_divisor_of(l), 8.5 + 2.5 * lr);
    const double us = s / choose(mask_if(ks[i] == 2.0), divisor_in_roughness_of(l), above);
    const double w = 0.5 * G[i] * sg[i] * (us * us) / s / rgd[i];
    W[i] = 0.0 + choose(mask_if((ks[i] != 0.0) & (s > 1e-8)), w, 0.0);
  }
  return true;
}

// The right-hand sides of an alike row of u-faces that is not plain (walls
// beside it, or the wind on the top layer): the terms of the face loop in
// the same order, the wall friction formed face by face (its law has
// choices of its own) and the rest in loops without choices. With Diag,
// false as u_compose_plain.
template <bool Diag>
[[gnu::always_inline]] inline bool u_compose_walls(const MomentumCtx& c, const RowClass& rc, int j, int k, int kB_row,
                                                   MomentumRow& r) {
  const auto U = c.U, V = c.V, W = c.W;
  const int nl = c.nl, lo = 2 - c.irep, hi = c.ni + 1 - c.irep;
  double* const rA = r.A.data();
  if (rc.walls()) u_wall_advection(c, rc, j, k, rA, r.F.data());

  // Vertical class: bed, top layer (wind), top wall, or none; then a side
  // wall on the j-1 side, else on the j+1 side. Their means of the
  // curvature term, the row's unless a wall moves them.
  const bool bed = rc.m2, surface = !bed && k == nl && nl >= 2, top = !bed && !surface && rc.p2;
  const bool side = rc.m1 || rc.p1;
  int kA = k, kB = k + 1;
  if (bed) kA = kB = k + 1;
  if (surface || top) kB = k;
  int jA = j, jB = j + 1;
  if (rc.m1) jA = jB = j + 1;
  else if (rc.p1) jB = j;

  double* const rW = r.W.data();
  double* const rB = r.B.data();
  // The rows the composition reads: the zero row where no wall or no wind
  // term applies.
  const double* wW = rW;
  const double* wB = rB;
  if (bed && !side) {
    // The bed alone: the law's inputs in a loop without choices, the law
    // (with choices of its own) face by face.
    double* const s2 = r.S.data();
    double* const wG = r.H.data();
    double* const wk = r.K.data();
    double* const wn = r.N.data();
    const double n_art = AN_art;
#pragma omp simd
    for (int i = lo; i <= hi; ++i) {
      const double Uc = U(i, j, k);
      const double Vb = (V(i - 1, j, k) + V(i, j, k) + V(i - 1, j + 1, k) + V(i, j + 1, k)) / 4.0;
      s2[i] = (c.g11_up(i, j, k) * Uc + c.g12_up(i, j, k) * 2.0 * Vb) * Uc + c.g22_up(i, j, k) * (Vb * Vb);
      wG[i] = c.Gwu(i, j, k);
      wk[i] = mean2(c.ks(i - 1, j), c.ks(i, j));
      // A structure cell on the bed gives its own Manning coefficient.
      const bool art = c.Lart(i - 1, j, k - 1) + c.Lart(i, j, k - 1) != 0;
      wn[i] = choose(mask_if(art), n_art, mean2(c.RMAN(i - 1, j), c.RMAN(i, j)));
    }
    if (!bed_friction_row(nl, lo, hi, s2, &c.gi33_up(0, j, k), &c.rgd_up(0, j, k), wG, wk, wn, r.E.data(),
                          r.T.data(), rW))
      for (int i = lo; i <= hi; ++i) {
        double wsh = 0.0;
        wsh += wall_friction(WallKind::bed, s2[i], c.gi33_up(i, j, k), wG[i], 1.0, c.rgd_up(i, j, k), wk[i], wn[i],
                             false);
        rW[i] = wsh;
      }
  } else if (bed || top || side) {
    for (int i = lo; i <= hi; ++i) {
      const double Uc = U(i, j, k);
      const double Vb = (V(i - 1, j, k) + V(i, j, k) + V(i - 1, j + 1, k) + V(i, j + 1, k)) / 4.0;
      const double Wb = (W(i - 1, j, k) + W(i, j, k) + W(i - 1, j, k + 1) + W(i, j, k + 1)) / 4.0;
      double wsh = 0.0;
      if (bed) {
        const double s2 = (c.g11_up(i, j, k) * Uc + c.g12_up(i, j, k) * 2.0 * Vb) * Uc + c.g22_up(i, j, k) * (Vb * Vb);
        const bool art = c.Lart(i - 1, j, k - 1) + c.Lart(i, j, k - 1) != 0;
        wsh += wall_friction(WallKind::bed, s2, c.gi33_up(i, j, k), c.Gwu(i, j, k), 1.0, c.rgd_up(i, j, k),
                             mean2(c.ks(i - 1, j), c.ks(i, j)), mean2(c.RMAN(i - 1, j), c.RMAN(i, j)), art);
      } else if (top) {
        const double s2 = (c.g11_up(i, j, k) * Uc + c.g12_up(i, j, k) * 2.0 * Vb) * Uc + c.g22_up(i, j, k) * (Vb * Vb);
        wsh += wall_friction(WallKind::top, s2, c.gi33_up(i, j, k), c.Gwu(i, j, k + 1), c.wallslip,
                             c.rgd_up(i, j, k), mean2(c.ks(i - 1, j), c.ks(i, j)), 0.0, false);
      }
      if (side) {
        const int jw = rc.m1 ? j - 1 : j + 1;
        const double s2 = (c.g11_up(i, j, k) * Uc + c.g13_up(i, j, k) * 2.0 * Wb) * Uc + c.g33_up(i, j, k) * (Wb * Wb);
        const bool art = c.Lart(i - 1, jw, k) + c.Lart(i, jw, k) != 0;
        wsh += wall_friction(WallKind::side, s2, c.gi22_up(i, j, k), c.Guv(i, rc.m1 ? j : j + 1, k), c.wallslip,
                             c.rgd_up(i, j, k), mean2(c.ks(i - 1, jw), c.ks(i, jw)), 0.0, art);
      }
      rW[i] = wsh;
    }
  } else {
    wW = r.Z.data();
  }
  if (surface && c.wind) {
#pragma omp simd
    for (int i = lo; i <= hi; ++i)
      rB[i] = c.twu(i, j) * kAirWater * c.rgd_up(i, j, nl) * std::sqrt(c.gi33_up(i, j, nl));
  } else {
    wB = r.Z.data();
  }

  const double* rC = r.C.data();
  if (!(jA == j && jB == j + 1 && kA == k && kB == kB_row)) {
    double* gface[6];
    r.symbol_rows(gface);
    u_row_curvature(c, j, k, jA, jB, kA, kB, lo, hi, r.X.data(), r.Y.data(), r.P.data(), r.Q.data(), gface,
                    r.T.data(), r.E.data());
    rC = r.E.data();
  }

  const double* const rD = r.D.data();
  std::uint64_t bad = 0;
  // No simd reduction: in the clones of the wide loops its vector form is
  // dropped; the OR of whole words vectorises by itself.
#pragma GCC ivdep
  for (int i = lo; i <= hi; ++i) {
    const double wsh = wW[i];
    c.wsh_up(i, j, k) = wsh;
    const double f = ((wB[i] + rA[i]) - wsh * c.Uf(i, j, k)) + c.rgd_up(i, j, k) * rC[i] + rD[i];
    c.funew(i, j, k) = f;
    if constexpr (Diag) bad |= u_face_suspect(rA[i], rD[i], f);
  }
  return bad == 0;
}

[[gnu::always_inline]] inline void v_wall_advection(const MomentumCtx& c, const RowClass& rc, int j, int k,
                                                    double* __restrict A, const double* __restrict F) {
  const auto V = c.V, W = c.W;
  const auto q = c.Vf;
  const std::uint64_t zm1 = mask_if(rc.m1), zp1 = mask_if(rc.p1), zm2 = mask_if(rc.m2), zp2 = mask_if(rc.p2);
  const std::uint64_t top = mask_if(k == c.nl);
#pragma omp simd
  for (int i = 1; i <= c.ni; ++i) {
    const double Vc = V(i, j, k);
    const double c2m = (V(i, j - 1, k) + Vc) / 2.0;
    const double c2p = (Vc + V(i, j + 1, k)) / 2.0;
    const double c3m = (W(i, j - 1, k) + W(i, j, k)) / 2.0 - c.Wg_vp(i, j, k);
    const double c3p = choose(top, 0.0, (W(i, j - 1, k + 1) + W(i, j, k + 1)) / 2.0 - c.Wg_vp(i, j, k + 1));
    const double f1m = choose(zm1, 0.0, F[i]);
    const double f1p = choose(zp1, 0.0, F[i + 1]);
    const double f2m = upwind_flux(q(i, j - 1, k), q(i, j, k), c2m);
    const double f2p = upwind_flux(q(i, j, k), q(i, j + 1, k), c2p);
    const double f3m = choose(zm2, 0.0, upwind_flux(q(i, j, k - 1), q(i, j, k), c3m));
    const double f3p = choose(zp2, 0.0, upwind_flux(q(i, j, k), q(i, j, k + 1), c3p));
    A[i] = side_sum(f1m, f1p, f2m, f2p, f3m, f3p);
  }
}

// The right-hand sides of an alike row of v-faces that is not plain, as
// for u (no check for NaN).
[[gnu::always_inline]] inline void v_compose_walls(const MomentumCtx& c, const RowClass& rc, int j, int k, int kB_row,
                                                   MomentumRow& r) {
  const auto U = c.U, V = c.V, W = c.W;
  const int nl = c.nl, lo = 1, hi = c.ni;
  double* const rA = r.A.data();
  if (rc.walls()) v_wall_advection(c, rc, j, k, rA, r.F.data());

  // Vertical class, then a side wall on the i-1 side, else on the i+1 side.
  const bool bed = rc.m2, surface = !bed && k == nl, top = !bed && !surface && rc.p2;
  const bool side = rc.m1 || rc.p1;
  int kA = k, kB = k + 1;
  if (bed) kA = kB = k + 1;
  if (surface || top) kB = k;
  int dA = 0, dB = 1;  // iA = i + dA, iB = i + dB
  if (rc.m1) dA = dB = 1;
  else if (rc.p1) dB = 0;

  double* const rW = r.W.data();
  double* const rB = r.B.data();
  // The rows the composition reads: the zero row where no wall or no wind
  // term applies.
  const double* wW = rW;
  const double* wB = rB;
  if (bed && !side) {
    // The bed alone, as for u.
    double* const s2 = r.S.data();
    double* const wG = r.H.data();
    double* const wk = r.K.data();
    double* const wn = r.N.data();
    const double n_art = AN_art;
#pragma omp simd
    for (int i = lo; i <= hi; ++i) {
      const double Vc = V(i, j, k);
      const double Ub = (U(i, j - 1, k) + U(i, j, k) + U(i + 1, j - 1, k) + U(i + 1, j, k)) / 4.0;
      s2[i] = (c.g22_vp(i, j, k) * Vc + c.g21_vp(i, j, k) * 2.0 * Ub) * Vc + c.g11_vp(i, j, k) * (Ub * Ub);
      wG[i] = c.Gvw(i, j, k);
      wk[i] = mean2(c.ks(i, j - 1), c.ks(i, j));
      const bool art = c.Lart(i, j - 1, k - 1) + c.Lart(i, j, k - 1) != 0;
      wn[i] = choose(mask_if(art), n_art, mean2(c.RMAN(i, j - 1), c.RMAN(i, j)));
    }
    if (!bed_friction_row(nl, lo, hi, s2, &c.gi33_vp(0, j, k), &c.rgd_vp(0, j, k), wG, wk, wn, r.E.data(),
                          r.T.data(), rW))
      for (int i = lo; i <= hi; ++i) {
        double wsh = 0.0;
        wsh += wall_friction(WallKind::bed, s2[i], c.gi33_vp(i, j, k), wG[i], 1.0, c.rgd_vp(i, j, k), wk[i], wn[i],
                             false);
        rW[i] = wsh;
      }
  } else if (bed || top || side) {
    for (int i = lo; i <= hi; ++i) {
      const double Vc = V(i, j, k);
      const double Ub = (U(i, j - 1, k) + U(i, j, k) + U(i + 1, j - 1, k) + U(i + 1, j, k)) / 4.0;
      const double Wb = (W(i, j - 1, k) + W(i, j, k) + W(i, j - 1, k + 1) + W(i, j, k + 1)) / 4.0;
      double wsh = 0.0;
      if (bed) {
        const double s2 = (c.g22_vp(i, j, k) * Vc + c.g21_vp(i, j, k) * 2.0 * Ub) * Vc + c.g11_vp(i, j, k) * (Ub * Ub);
        const bool art = c.Lart(i, j - 1, k - 1) + c.Lart(i, j, k - 1) != 0;
        wsh += wall_friction(WallKind::bed, s2, c.gi33_vp(i, j, k), c.Gvw(i, j, k), 1.0, c.rgd_vp(i, j, k),
                             mean2(c.ks(i, j - 1), c.ks(i, j)), mean2(c.RMAN(i, j - 1), c.RMAN(i, j)), art);
      } else if (top) {
        const double s2 = (c.g22_vp(i, j, k) * Vc + c.g21_vp(i, j, k) * 2.0 * Ub) * Vc + c.g11_vp(i, j, k) * (Ub * Ub);
        wsh += wall_friction(WallKind::top, s2, c.gi33_vp(i, j, k), c.Gvw(i, j, k + 1), c.wallslip,
                             c.rgd_vp(i, j, k), mean2(c.ks(i, j - 1), c.ks(i, j)), 0.0, false);
      }
      if (side) {
        const int iw = rc.m1 ? i - 1 : i + 1;
        const double s2 = (c.g23_vp(i, j, k) * 2.0 * Wb + c.g22_vp(i, j, k) * Vc) * Vc + c.g33_vp(i, j, k) * (Wb * Wb);
        const bool art = c.Lart(iw, j - 1, k) + c.Lart(iw, j, k) != 0;
        wsh += wall_friction(WallKind::side, s2, c.gi11_vp(i, j, k), c.Guv(rc.m1 ? i : i + 1, j, k), c.wallslip,
                             c.rgd_vp(i, j, k), mean2(c.ks(iw, j - 1), c.ks(iw, j)), 0.0, art);
      }
      rW[i] = wsh;
    }
  } else {
    wW = r.Z.data();
  }
  if (surface && c.wind) {
#pragma omp simd
    for (int i = lo; i <= hi; ++i)
      rB[i] = c.twv(i, j) * kAirWater * c.rgd_vp(i, j, nl) * std::sqrt(c.gi33_vp(i, j, nl));
  } else {
    wB = r.Z.data();
  }

  const double* rC = r.C.data();
  if (!(dA == 0 && dB == 1 && kA == k && kB == kB_row)) {
    double* gface[6];
    r.symbol_rows(gface);
    v_row_curvature(c, j, k, dA, dB, kA, kB, lo, hi, r.X.data(), r.Y.data(), r.P.data(), gface, r.T.data(),
                    r.E.data());
    rC = r.E.data();
  }

  const double* const rD = r.D.data();
#pragma omp simd
  for (int i = lo; i <= hi; ++i) {
    const double wsh = wW[i];
    c.wsh_vp(i, j, k) = wsh;
    c.fvnew(i, j, k) = (((wB[i] + rA[i]) + rC[i] * c.rgd_vp(i, j, k)) + rD[i]) - c.Vf(i, j, k) * wsh;
  }
}

[[gnu::always_inline]] inline void w_wall_advection(const MomentumCtx& c, const RowClass& rc, int j, int k,
                                                    double* __restrict A, const double* __restrict F) {
  const auto V = c.V, W = c.W;
  const auto Wg = c.Wg_wp;
  const auto q = c.Wf;
  const std::uint64_t zm1 = mask_if(rc.m1), zp1 = mask_if(rc.p1), zm2 = mask_if(rc.m2), zp2 = mask_if(rc.p2);
#pragma omp simd
  for (int i = 1; i <= c.ni; ++i) {
    const double Wc = W(i, j, k);
    const double c2m = (V(i, j, k - 1) + V(i, j, k)) / 2.0;
    const double c2p = (V(i, j + 1, k - 1) + V(i, j + 1, k)) / 2.0;
    const double c3m = (W(i, j, k - 1) + Wc) / 2.0 - (Wg(i, j, k - 1) + Wg(i, j, k)) / 2.0;
    const double c3p = (Wc + W(i, j, k + 1)) / 2.0 - (Wg(i, j, k) + Wg(i, j, k + 1)) / 2.0;
    const double f1m = choose(zm1, 0.0, F[i]);
    const double f1p = choose(zp1, 0.0, F[i + 1]);
    const double f2m = choose(zm2, 0.0, upwind_flux(q(i, j - 1, k), q(i, j, k), c2m));
    const double f2p = choose(zp2, 0.0, upwind_flux(q(i, j, k), q(i, j + 1, k), c2p));
    const double f3m = upwind_flux(q(i, j, k - 1), q(i, j, k), c3m);
    const double f3p = upwind_flux(q(i, j, k), q(i, j, k + 1), c3p);
    A[i] = side_sum(f1m, f1p, f2m, f2p, f3m, f3p);
  }
}

// The right-hand sides of an alike row of w-faces that is not plain: side
// walls only (the bed and surface faces are not computed).
[[gnu::always_inline]] inline void w_compose_walls(const MomentumCtx& c, const RowClass& rc, int j, int k,
                                                   MomentumRow& r) {
  const auto U = c.U, V = c.V, W = c.W;
  const int lo = 1, hi = c.ni;
  double* const rA = r.A.data();
  w_wall_advection(c, rc, j, k, rA, r.F.data());

  // A wall on the j-1 side, else on the j+1 side; then the same along i.
  const bool side2 = rc.m2 || rc.p2, side1 = rc.m1 || rc.p1;
  int jA = j, jB = j + 1;
  if (rc.m2) jA = jB = j + 1;
  else if (rc.p2) jB = j;
  int dA = 0, dB = 1;  // iA = i + dA, iB = i + dB
  if (rc.m1) dA = dB = 1;
  else if (rc.p1) dB = 0;

  double* const rW = r.W.data();
  for (int i = lo; i <= hi; ++i) {
    const double Wc = W(i, j, k);
    const double Ub = (U(i, j, k - 1) + U(i, j, k) + U(i + 1, j, k - 1) + U(i + 1, j, k)) / 4.0;
    const double Vb = (V(i, j, k - 1) + V(i, j, k) + V(i, j + 1, k - 1) + V(i, j + 1, k)) / 4.0;
    double wsh = 0.0;
    if (side2) {
      const int jw = rc.m2 ? j - 1 : j + 1;
      const double s2 = (c.g33_wp(i, j, k) * Wc + c.g31_wp(i, j, k) * 2.0 * Ub) * Wc + c.g11_wp(i, j, k) * (Ub * Ub);
      const bool art = c.Lart(i, jw, k - 1) + c.Lart(i, jw, k) != 0;
      wsh += wall_friction(WallKind::side, s2, c.gi22_wp(i, j, k), c.Gvw(i, rc.m2 ? j : j + 1, k), c.wallslip,
                           c.rgd_wp(i, j, k), c.ks(i, jw), 0.0, art);
    }
    if (side1) {
      const int iw = rc.m1 ? i - 1 : i + 1;
      const double s2 = (c.g32_wp(i, j, k) * 2.0 * Vb + c.g33_wp(i, j, k) * Wc) * Wc + c.g22_wp(i, j, k) * (Vb * Vb);
      const bool art = c.Lart(iw, j, k - 1) + c.Lart(iw, j, k) != 0;
      wsh += wall_friction(WallKind::side, s2, c.gi11_wp(i, j, k), c.Gwu(rc.m1 ? i : i + 1, j, k), c.wallslip,
                           c.rgd_wp(i, j, k), c.ks(iw, j), 0.0, art);
    }
    rW[i] = wsh;
  }

  double* const rE = r.E.data();
  double* gface[6];
  r.symbol_rows(gface);
  w_row_curvature(c, j, k, dA, dB, jA, jB, lo, hi, r.X.data(), r.Y.data(), r.P.data(), gface, r.T.data(), rE);

  const double* const rD = r.D.data();
#pragma omp simd
  for (int i = lo; i <= hi; ++i) {
    const double wsh = rW[i];
    c.wsh_wp(i, j, k) = wsh;
    c.fwnew(i, j, k) = ((rA[i] + rD[i]) + rE[i] * c.rgd_wp(i, j, k)) - c.Wf(i, j, k) * wsh;
  }
}

// ---- u-equation ----------------------------------------------------------------
// The right-hand sides of the row (j, k) of u-faces; likewise for v- and
// w-faces below. Everything a row calls is inlined (flatten) but the wall
// law, the open-form rows and the reports: the row loops must see the field
// reads and the small helpers in their bodies to be vectorised.
template <bool Diag, class Adv>
FLUVIA_WIDE_LOOPS [[gnu::flatten]]
void momentum_u_row(const MomentumCtx& c, const Adv& adv, MomentumRow& mr, int j, int k) {
  const auto U = c.U, V = c.V, W = c.W;
  const auto L = c.L;
  const int nl = c.nl;
  double* const rD = mr.D.data();
  double* const rP = mr.P.data();
  double* const rQ = mr.Q.data();
  double* const rA = mr.A.data();
  double* const rC = mr.C.data();
  double* const rF = mr.F.data();
  double* gface[6];
  mr.symbol_rows(gface);
  const double* const g111 = gface[0];
  const double* const g112 = gface[1];
  const double* const g113 = gface[2];
  const double* const g122 = gface[3];
  const double* const g123 = gface[4];
  const double* const g133 = gface[5];
  const bool open_adv = open_form_of(adv);
  // The upper layer of the means of a face with no wall beside it.
  const int kB_row = (k == nl && nl >= 2) ? k : k + 1;
  // The row's class first: a row with walls reads neither its open-form
  // advection nor (mostly) its own curvature terms; an alike row has no
  // closed cell beside its faces.
  const RowClass rc = open_adv ? u_row_class(c, j, k) : RowClass{};
  face_symbols(u_face_cells(c, j, k), gface, 2 - c.irep, c.ni + 1 - c.irep, rc.alike);
  if constexpr (HasOpenForm<Adv>) {
    if (open_adv) {
      const bool terms = rc.own_advection();
      const bool below = mr.fluxes_below(0, j, k);
      if (k == nl) u_open_row<Adv, true>(c, j, k, rA, rF, terms, below, mr.Zu.data());
      if (k != nl) u_open_row<Adv, false>(c, j, k, rA, rF, terms, below, mr.Zu.data());
      mr.zj[0] = j;
      mr.zk[0] = (terms && k != nl) ? k : 0;
    }
  }
  {
    const int lo = 2 - c.irep, hi = c.ni + 1 - c.irep;
    double* const rX = mr.X.data();
    double* const rY = mr.Y.data();
    u_row_means(c, j, k, lo, hi, rX, rY);
    u_row_stresses(c, j, k, lo, hi, rX, rY, g111, g122, g133, rD, rP, rQ);
    if (rc.own_curvature(k == nl && nl >= 2))
      u_row_curvature(c, j, k, j, j + 1, k, kB_row, lo, hi, rX, rY, rP, rQ, gface, mr.T.data(), rC);
  }
  // A plain row (the wind adds a term to the top layer) has no wall
  // term and the row's advection and curvature terms: composed in one
  // loop without choices; another alike row (RowClass) with its wall
  // terms in loops of their own. A NaN there sends the row through the
  // face loop below, which reports and replaces it.
  bool composed = false;
  if (open_adv) {
    if (rc.plain() && !(c.wind && k == nl && nl >= 2))
      composed = u_compose_plain<Diag>(c, j, k, rA, rD, rC);
    else if (rc.alike)
      composed = u_compose_walls<Diag>(c, rc, j, k, kB_row, mr);
  }
  if (!composed)
  for (int i = 2 - c.irep; i <= c.ni + 1 - c.irep; ++i) {
    c.wsh_up(i, j, k) = 0.0;
    if (L(i - 1, j, k) + L(i, j, k) != 0) continue;

    const double Uc = U(i, j, k);
    double A;
    if (open_adv && !c.solid_u(i, j - 1, k) && !c.solid_u(i, j + 1, k) && !c.solid_u(i, j, k - 1) &&
        !c.solid_u(i, j, k + 1)) {
      A = rA[i];
    } else {
      const double c1m = (U(i - 1, j, k) + Uc) / 2.0;
      const double c1p = (Uc + U(i + 1, j, k)) / 2.0;
      const double c2m = (V(i - 1, j, k) + V(i, j, k)) / 2.0;
      const double c2p = (V(i - 1, j + 1, k) + V(i, j + 1, k)) / 2.0;
      const double c3m = (W(i - 1, j, k) + W(i, j, k)) / 2.0 - c.Wg_up(i, j, k);
      const double c3p =
          (k == nl) ? 0.0 : (W(i - 1, j, k + 1) + W(i, j, k + 1)) / 2.0 - c.Wg_up(i, j, k + 1);
      A = adv.u(c, i, j, k, c1m, c1p, c2m, c2p, c3m, c3p);
    }

    const double Vb = (V(i - 1, j, k) + V(i, j, k) + V(i - 1, j + 1, k) + V(i, j + 1, k)) / 4.0;
    const double Wb = (W(i - 1, j, k) + W(i, j, k) + W(i - 1, j, k + 1) + W(i, j, k + 1)) / 4.0;

    // Vertical class: bed, top layer (wind), top wall, or none.
    double wsh = 0.0;
    double B = 0.0;
    int kA = k, kB = k + 1;
    if (c.solid_u(i, j, k - 1)) {
      const double s2 = (c.g11_up(i, j, k) * Uc + c.g12_up(i, j, k) * 2.0 * Vb) * Uc +
                        c.g22_up(i, j, k) * (Vb * Vb);
      const bool art = c.Lart(i - 1, j, k - 1) + c.Lart(i, j, k - 1) != 0;
      wsh += wall_friction(WallKind::bed, s2, c.gi33_up(i, j, k), c.Gwu(i, j, k), 1.0,
                           c.rgd_up(i, j, k), mean2(c.ks(i - 1, j), c.ks(i, j)),
                           mean2(c.RMAN(i - 1, j), c.RMAN(i, j)), art);
      kA = kB = k + 1;
    } else if (k == nl && nl >= 2) {
      if (c.wind)
        B = c.twu(i, j) * kAirWater * c.rgd_up(i, j, nl) * std::sqrt(c.gi33_up(i, j, nl));
      kB = k;
    } else if (c.solid_u(i, j, k + 1)) {
      const double s2 = (c.g11_up(i, j, k) * Uc + c.g12_up(i, j, k) * 2.0 * Vb) * Uc +
                        c.g22_up(i, j, k) * (Vb * Vb);
      wsh += wall_friction(WallKind::top, s2, c.gi33_up(i, j, k), c.Gwu(i, j, k + 1), c.wallslip,
                           c.rgd_up(i, j, k), mean2(c.ks(i - 1, j), c.ks(i, j)), 0.0, false);
      kB = k;
    }

    // Second direction: a side wall on the j-1 side, else on the j+1 side.
    int jA = j, jB = j + 1;
    const bool wm = c.solid_u(i, j - 1, k);
    if (wm || c.solid_u(i, j + 1, k)) {
      const int jw = wm ? j - 1 : j + 1;
      const double s2 = (c.g11_up(i, j, k) * Uc + c.g13_up(i, j, k) * 2.0 * Wb) * Uc +
                        c.g33_up(i, j, k) * (Wb * Wb);
      const bool art = c.Lart(i - 1, jw, k) + c.Lart(i, jw, k) != 0;
      wsh += wall_friction(WallKind::side, s2, c.gi22_up(i, j, k), c.Guv(i, wm ? j : j + 1, k),
                           c.wallslip, c.rgd_up(i, j, k), mean2(c.ks(i - 1, jw), c.ks(i, jw)),
                           0.0, art);
      if (wm)
        jA = jB = j + 1;
      else
        jB = j;
    }
    c.wsh_up(i, j, k) = wsh;

    // Stress divergence.
    double D = rD[i];
    if constexpr (Diag) {
      if (std::isnan(D)) {
        report_stress_nan(c, i, j, k);
        D = 0.0;
      }
    }

    // Curvature term: the row's, unless a wall moved the means.
    const double C = (jA == j && jB == j + 1 && kA == k && kB == kB_row)
                         ? rC[i]
                         : curvature_u(c, i, j, k, jA, jB, kA, kB, Uc, Vb, Wb, rP[i], rQ[i], g123[i],
                                       g112[i], g113[i]);

    const double f = ((B + A) - wsh * c.Uf(i, j, k)) + c.rgd_up(i, j, k) * C + D;
    c.funew(i, j, k) = f;
    if constexpr (Diag) {
      if (std::isnan(f) || std::fabs(A) > 1e20) report_funew_nan(c, i, j, k, A, D, C);
    }
  }
}

// ---- v-equation ----------------------------------------------------------------
template <class Adv>
FLUVIA_WIDE_LOOPS [[gnu::flatten]]
void momentum_v_row(const MomentumCtx& c, const Adv& adv, MomentumRow& mr, int j, int k) {
  const auto U = c.U, V = c.V, W = c.W;
  const auto L = c.L;
  const int nl = c.nl;
  double* const rD = mr.D.data();
  double* const rP = mr.P.data();
  double* const rA = mr.A.data();
  double* const rC = mr.C.data();
  double* const rF = mr.F.data();
  double* gface[6];
  mr.symbol_rows(gface);
  const double* const g211 = gface[0];
  const double* const g212 = gface[1];
  const double* const g213 = gface[2];
  const double* const g222 = gface[3];
  const double* const g223 = gface[4];
  const double* const g233 = gface[5];
  const bool open_adv = open_form_of(adv);
  // The upper layer of the means of a face with no wall beside it.
  const int kB_row = (k == nl) ? k : k + 1;
  // The row's class first, as for u.
  const RowClass rc = open_adv ? v_row_class(c, j, k) : RowClass{};
  face_symbols(v_face_cells(c, j, k), gface, 1, c.ni, rc.alike);
  if constexpr (HasOpenForm<Adv>) {
    if (open_adv) {
      const bool terms = rc.own_advection();
      const bool below = mr.fluxes_below(1, j, k);
      if (k == nl) v_open_row<Adv, true>(c, j, k, rA, rF, terms, below, mr.Zv.data());
      if (k != nl) v_open_row<Adv, false>(c, j, k, rA, rF, terms, below, mr.Zv.data());
      mr.zj[1] = j;
      mr.zk[1] = (terms && k != nl) ? k : 0;
    }
  }
  {
    double* const rX = mr.X.data();
    double* const rY = mr.Y.data();
    v_row_means(c, j, k, 1, c.ni, rX, rY);
    v_row_stresses(c, j, k, 1, c.ni, rX, rY, g211, g222, g233, rD, rP);
    if (rc.own_curvature(k == nl))
      v_row_curvature(c, j, k, 0, 1, k, kB_row, 1, c.ni, rX, rY, rP, gface, mr.T.data(), rC);
  }
  // A plain row (the wind adds a term to the top layer): composed in one
  // loop without choices, another alike row with its wall terms, as for
  // u.
  if (rc.plain() && !(c.wind && k == nl)) {
#pragma omp simd
    for (int i = 1; i <= c.ni; ++i) {
      const double wsh = 0.0, B = 0.0;
      c.wsh_vp(i, j, k) = wsh;
      c.fvnew(i, j, k) = (((B + rA[i]) + rC[i] * c.rgd_vp(i, j, k)) + rD[i]) - c.Vf(i, j, k) * wsh;
    }
  } else if (rc.alike) {
    v_compose_walls(c, rc, j, k, kB_row, mr);
  } else
  for (int i = 1; i <= c.ni; ++i) {
    c.wsh_vp(i, j, k) = 0.0;
    if (L(i, j - 1, k) + L(i, j, k) != 0) continue;

    const double Vc = V(i, j, k);
    double A;
    if (open_adv && !c.solid_v(i - 1, j, k) && !c.solid_v(i + 1, j, k) && !c.solid_v(i, j, k - 1) &&
        !c.solid_v(i, j, k + 1)) {
      A = rA[i];
    } else {
      const double c1m = (U(i, j - 1, k) + U(i, j, k)) / 2.0;
      const double c1p = (U(i + 1, j - 1, k) + U(i + 1, j, k)) / 2.0;
      const double c2m = (V(i, j - 1, k) + Vc) / 2.0;
      const double c2p = (Vc + V(i, j + 1, k)) / 2.0;
      const double c3m = (W(i, j - 1, k) + W(i, j, k)) / 2.0 - c.Wg_vp(i, j, k);
      const double c3p =
          (k == nl) ? 0.0 : (W(i, j - 1, k + 1) + W(i, j, k + 1)) / 2.0 - c.Wg_vp(i, j, k + 1);
      A = adv.v(c, i, j, k, c1m, c1p, c2m, c2p, c3m, c3p);
    }

    const double Ub = (U(i, j - 1, k) + U(i, j, k) + U(i + 1, j - 1, k) + U(i + 1, j, k)) / 4.0;
    const double Wb = (W(i, j - 1, k) + W(i, j, k) + W(i, j - 1, k + 1) + W(i, j, k + 1)) / 4.0;

    double wsh = 0.0;
    double B = 0.0;
    int kA = k, kB = k + 1;
    if (c.solid_v(i, j, k - 1)) {
      const double s2 = (c.g22_vp(i, j, k) * Vc + c.g21_vp(i, j, k) * 2.0 * Ub) * Vc +
                        c.g11_vp(i, j, k) * (Ub * Ub);
      const bool art = c.Lart(i, j - 1, k - 1) + c.Lart(i, j, k - 1) != 0;
      wsh += wall_friction(WallKind::bed, s2, c.gi33_vp(i, j, k), c.Gvw(i, j, k), 1.0,
                           c.rgd_vp(i, j, k), mean2(c.ks(i, j - 1), c.ks(i, j)),
                           mean2(c.RMAN(i, j - 1), c.RMAN(i, j)), art);
      kA = kB = k + 1;
    } else if (k == nl) {
      if (c.wind)
        B = c.twv(i, j) * kAirWater * c.rgd_vp(i, j, nl) * std::sqrt(c.gi33_vp(i, j, nl));
      kB = k;
    } else if (c.solid_v(i, j, k + 1)) {
      const double s2 = (c.g22_vp(i, j, k) * Vc + c.g21_vp(i, j, k) * 2.0 * Ub) * Vc +
                        c.g11_vp(i, j, k) * (Ub * Ub);
      wsh += wall_friction(WallKind::top, s2, c.gi33_vp(i, j, k), c.Gvw(i, j, k + 1), c.wallslip,
                           c.rgd_vp(i, j, k), mean2(c.ks(i, j - 1), c.ks(i, j)), 0.0, false);
      kB = k;
    }

    // First direction: a side wall on the i-1 side, else on the i+1 side.
    int iA = i, iB = i + 1;
    const bool wm = c.solid_v(i - 1, j, k);
    if (wm || c.solid_v(i + 1, j, k)) {
      const int iw = wm ? i - 1 : i + 1;
      const double s2 = (c.g23_vp(i, j, k) * 2.0 * Wb + c.g22_vp(i, j, k) * Vc) * Vc +
                        c.g33_vp(i, j, k) * (Wb * Wb);
      const bool art = c.Lart(iw, j - 1, k) + c.Lart(iw, j, k) != 0;
      wsh += wall_friction(WallKind::side, s2, c.gi11_vp(i, j, k), c.Guv(wm ? i : i + 1, j, k),
                           c.wallslip, c.rgd_vp(i, j, k), mean2(c.ks(iw, j - 1), c.ks(iw, j)),
                           0.0, art);
      if (wm)
        iA = iB = i + 1;
      else
        iB = i;
    }
    c.wsh_vp(i, j, k) = wsh;

    const double D = rD[i];

    const double C = (iA == i && iB == i + 1 && kA == k && kB == kB_row)
                         ? rC[i]
                         : curvature_v(c, i, j, k, iA, iB, kA, kB, Vc, Ub, Wb, rP[i], g213[i], g212[i],
                                       g223[i]);

    c.fvnew(i, j, k) = (((B + A) + C * c.rgd_vp(i, j, k)) + D) - c.Vf(i, j, k) * wsh;
  }
}

// ---- w-equation ----------------------------------------------------------------
template <class Adv>
FLUVIA_WIDE_LOOPS [[gnu::flatten]]
void momentum_w_row(const MomentumCtx& c, const Adv& adv, MomentumRow& mr, int j, int k) {
  const auto U = c.U, V = c.V, W = c.W;
  const auto L = c.L;
  const auto Wg = c.Wg_wp;
  double* const rD = mr.D.data();
  double* const rP = mr.P.data();
  double* const rA = mr.A.data();
  double* const rC = mr.C.data();
  double* const rF = mr.F.data();
  double* gface[6];
  mr.symbol_rows(gface);
  const double* const g311 = gface[0];
  const double* const g312 = gface[1];
  const double* const g313 = gface[2];
  const double* const g322 = gface[3];
  const double* const g323 = gface[4];
  const double* const g333 = gface[5];
  const bool open_adv = open_form_of(adv);
  // The row's class first, as for u (no free surface among w-faces).
  const RowClass rc = open_adv ? w_row_class(c, j, k) : RowClass{};
  face_symbols(w_face_cells(c, j, k), gface, 1, c.ni, rc.alike);
  if constexpr (HasOpenForm<Adv>) {
    if (open_adv) {
      const bool terms = rc.own_advection();
      w_open_row<Adv>(c, j, k, rA, rF, terms, mr.fluxes_below(2, j, k), mr.Zw.data());
      mr.zj[2] = j;
      mr.zk[2] = terms ? k : 0;
    }
  }
  {
    double* const rX = mr.X.data();
    double* const rY = mr.Y.data();
    w_row_means(c, j, k, 1, c.ni, rX, rY);
    w_row_stresses(c, j, k, 1, c.ni, rX, rY, g311, g322, g333, rD, rP);
    if (rc.own_curvature(false))
      w_row_curvature(c, j, k, 0, 1, j, j + 1, 1, c.ni, rX, rY, rP, gface, mr.T.data(), rC);
  }
  // A plain row: composed in one loop without choices; another alike
  // row (side walls) with its wall terms, as for u.
  if (rc.plain()) {
#pragma omp simd
    for (int i = 1; i <= c.ni; ++i) {
      const double wsh = 0.0;
      c.wsh_wp(i, j, k) = wsh;
      c.fwnew(i, j, k) = ((rA[i] + rD[i]) + rC[i] * c.rgd_wp(i, j, k)) - c.Wf(i, j, k) * wsh;
    }
  } else if (rc.alike) {
    w_compose_walls(c, rc, j, k, mr);
  } else
  for (int i = 1; i <= c.ni; ++i) {
    c.wsh_wp(i, j, k) = 0.0;
    if (L(i, j, k - 1) + L(i, j, k) != 0) continue;

    const double Wc = W(i, j, k);
    double A;
    if (open_adv && !c.solid_w(i - 1, j, k) && !c.solid_w(i + 1, j, k) && !c.solid_w(i, j - 1, k) &&
        !c.solid_w(i, j + 1, k)) {
      A = rA[i];
    } else {
      const double c1m = (U(i, j, k - 1) + U(i, j, k)) / 2.0;
      const double c1p = (U(i + 1, j, k - 1) + U(i + 1, j, k)) / 2.0;
      const double c2m = (V(i, j, k - 1) + V(i, j, k)) / 2.0;
      const double c2p = (V(i, j + 1, k - 1) + V(i, j + 1, k)) / 2.0;
      const double c3m = (W(i, j, k - 1) + Wc) / 2.0 - (Wg(i, j, k - 1) + Wg(i, j, k)) / 2.0;
      const double c3p = (Wc + W(i, j, k + 1)) / 2.0 - (Wg(i, j, k) + Wg(i, j, k + 1)) / 2.0;
      A = adv.w(c, i, j, k, c1m, c1p, c2m, c2p, c3m, c3p);
    }

    const double Ub = (U(i, j, k - 1) + U(i, j, k) + U(i + 1, j, k - 1) + U(i + 1, j, k)) / 4.0;
    const double Vb = (V(i, j, k - 1) + V(i, j, k) + V(i, j + 1, k - 1) + V(i, j + 1, k)) / 4.0;

    double wsh = 0.0;
    // Second direction first: a wall on the j-1 side, else on the j+1 side.
    int jA = j, jB = j + 1;
    const bool wjm = c.solid_w(i, j - 1, k);
    if (wjm || c.solid_w(i, j + 1, k)) {
      const int jw = wjm ? j - 1 : j + 1;
      const double s2 = (c.g33_wp(i, j, k) * Wc + c.g31_wp(i, j, k) * 2.0 * Ub) * Wc +
                        c.g11_wp(i, j, k) * (Ub * Ub);
      const bool art = c.Lart(i, jw, k - 1) + c.Lart(i, jw, k) != 0;
      wsh += wall_friction(WallKind::side, s2, c.gi22_wp(i, j, k), c.Gvw(i, wjm ? j : j + 1, k),
                           c.wallslip, c.rgd_wp(i, j, k), c.ks(i, jw), 0.0, art);
      if (wjm)
        jA = jB = j + 1;
      else
        jB = j;
    }
    // First direction: a wall on the i-1 side, else on the i+1 side.
    int iA = i, iB = i + 1;
    const bool wim = c.solid_w(i - 1, j, k);
    if (wim || c.solid_w(i + 1, j, k)) {
      const int iw = wim ? i - 1 : i + 1;
      const double s2 = (c.g32_wp(i, j, k) * 2.0 * Vb + c.g33_wp(i, j, k) * Wc) * Wc +
                        c.g22_wp(i, j, k) * (Vb * Vb);
      const bool art = c.Lart(iw, j, k - 1) + c.Lart(iw, j, k) != 0;
      wsh += wall_friction(WallKind::side, s2, c.gi11_wp(i, j, k), c.Gwu(wim ? i : i + 1, j, k),
                           c.wallslip, c.rgd_wp(i, j, k), c.ks(iw, j), 0.0, art);
      if (wim)
        iA = iB = i + 1;
      else
        iB = i;
    }
    c.wsh_wp(i, j, k) = wsh;

    const double D = rD[i];

    const double C = (iA == i && iB == i + 1 && jA == j && jB == j + 1)
                         ? rC[i]
                         : curvature_w(c, i, j, k, iA, iB, jA, jB, Wc, Ub, Vb, rP[i], g312[i], g313[i],
                                       g323[i]);

    c.fwnew(i, j, k) = ((A + D) + C * c.rgd_wp(i, j, k)) - c.Wf(i, j, k) * wsh;
  }
}

// The cost of the row (j, k) of equation e (0 u, 1 v, 2 w), jv the first
// v-row; the cost is 0 where the equation has no such row. In rough units
// of a tenth of a row away from the bed (about equal for the three
// equations, as counted per thread): 10, or 26 for a u- or v-row on the bed
// (k = 1), whose wall law costs about one and a half times the rest of the
// row.
inline int momentum_row_cost(int e, int j, int k, int jv) {
  if (e == 0) return j >= 1 ? (k == 1 ? 26 : 10) : 0;
  if (e == 1) return j >= jv ? (k == 1 ? 26 : 10) : 0;
  return j >= 1 && k >= 2 ? 10 : 0;
}

// The block of the rows of the three equations that thread th of nth forms:
// the rows (j, k), j = j0..nj outer, k = 1..nl inner, each of the equations
// u, v, w in turn, numbered q = 3 ((j - j0) nl + k - 1) + e; the block holds
// q = first..end-1. The blocks are contiguous and of about equal cost
// (momentum_row_cost), each row with the thread in whose share its middle
// lies (cost_block_by_middle). The rows of one equation rather than of all
// three are the unit: a thread's share of a coarse grid holds some thirty
// rows (j, k), of which one more or less, twice as dear on the bed, left
// the threads 4 per cent apart. (Equal numbers of rows would leave the
// thread of the first columns, which have no v-rows without periodic rows,
// short of work, and the threads with one bed column more than others long.)
inline void momentum_block(int j0, int jv, int nj, int nl, int th, int nth, int& first, int& end) {
  if (nj < j0 || nl < 1) {
    first = end = 0;
    return;
  }
  const int n = 3 * (nj - j0 + 1) * nl;
  // The running sum of the costs in closed form, so that each thread finds
  // its bounds by bisection (cost_block_by_middle) rather than walking the
  // rows before them (which cost the last thread, walking them all, some 2
  // per cent of its share). The cost of the rows (j, 1..k-1) of the three
  // equations: every row above the bed costs as the second.
  const auto column_below = [&](int j, int k) -> std::int64_t {
    if (k <= 1) return 0;
    std::int64_t bed = 0, above = 0;
    for (int e = 0; e < 3; ++e) bed += momentum_row_cost(e, j, 1, jv), above += momentum_row_cost(e, j, 2, jv);
    return bed + std::int64_t(k - 2) * above;
  };
  // The cost of the columns j0..j-1, in the stretches that cost alike
  // (before 1 and jv, between them, after both).
  const auto columns_before = [&](int j) -> std::int64_t {
    const int edges[4] = {j0, std::max(j0, std::min(1, jv)), std::max(j0, std::max(1, jv)), j};
    std::int64_t s = 0;
    for (int m = 0; m < 3; ++m) {
      const int lo = edges[m], hi = std::min(edges[m + 1], j);
      if (hi > lo) s += std::int64_t(hi - lo) * column_below(lo, nl + 1);
    }
    return s;
  };
  const auto before = [&](int q) {
    const int p = q / 3, e = q % 3, j = j0 + p / nl, k = 1 + p % nl;
    std::int64_t s = columns_before(j) + column_below(j, k);
    for (int m = 0; m < e; ++m) s += momentum_row_cost(m, j, k, jv);
    return s;
  };
  cost_block_by_middle(n, th, nth, before, first, end);
}

// The three equations by every thread of a region; no barrier at the end
// (each equation writes its own faces).
//
// The rows (j, k) of u-, v- and w-faces are formed together: the three
// equations read the same stresses, velocities and metric around a row, so
// that the v- and w-rows find them in cache after the u-row. u-rows are
// j = 1..nj, k = 1..nl; v-rows j = 2-j_REP..nj, k = 1..nl; w-rows j = 1..nj,
// k = 2..nl. Rows go to the threads in contiguous blocks of about equal
// cost (momentum_block), j outer: with k outer the first block would hold
// all the bed rows; with j outer every block holds its share of columns,
// bed rows among the rows above them. On one thread the rows come in the
// order j, then k, the order of the reports of the u-equation's checks.
template <bool Diag, class Adv>
FLUVIA_WIDE_LOOPS
void momentum_equations_team(const MomentumCtx& c, const Adv& adv) {
  MomentumRow& mr = momentum_row;  // the thread's rows
  mr.ensure(std::size_t(c.ni) + 2);
  mr.forget_upper_fluxes();  // the fields have changed since the last call
  const ShareClock clock;
  const int jv = 2 - c.jrep;  // first v-row
  const int j0 = jv < 1 ? jv : 1;
  int first = 0, end = 0;
  momentum_block(j0, jv, c.nj, c.nl, omp_get_thread_num(), omp_get_num_threads(), first, end);
  // The rows (j, k) the block touches, each equation's row where the block
  // holds it (q = 3 p + e).
  for (int p = first / 3; 3 * p < end; ++p) {
    const int j = j0 + p / c.nl, k = 1 + p % c.nl, q = 3 * p;
    if (j >= 1 && q >= first) momentum_u_row<Diag>(c, adv, mr, j, k);
    if (j >= jv && q + 1 >= first && q + 1 < end) momentum_v_row(c, adv, mr, j, k);
    if (j >= 1 && k >= 2 && q + 2 < end) momentum_w_row(c, adv, mr, j, k);
  }
}

// The three equations in one team.
template <bool Diag, class Adv>
void momentum_equations(const MomentumCtx& c, const Adv& adv) {
#pragma omp parallel if (grid_threads())
  momentum_equations_team<Diag>(c, adv);
}

}  // namespace fluvia
