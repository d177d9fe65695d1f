#include "turbulence/edge_stress.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "boundary/ghost_fill.hpp"
#include "common/console.hpp"
#include "common/flat_view.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "turbulence/tensor_algebra.hpp"
#include "turbulence/work_arrays.hpp"
#include "fields/threads.hpp"

namespace fluvia {

namespace {

inline double mean4(double a, double b, double c, double d) { return (a + b + c + d) * 0.25; }

// The four cells around an edge, as (i, j, k) triples.
struct Four {
  int i[4], j[4], k[4];
};

// Mean k of the fluid cells among the four.
inline double fluid_mean_k(const Four& c) {
  const auto K = k_c.view();
  const auto F = FLCB.view();
  double num = 0.0, den = 0.0;
  for (int m = 0; m < 4; ++m) {
    num += K(c.i[m], c.j[m], c.k[m]) * F(c.i[m], c.j[m], c.k[m]);
    den += F(c.i[m], c.j[m], c.k[m]);
  }
  return num / den;
}

// Depth of the water column (i, j).
inline double column_depth(int i, int j) { return zpc(i, j) - zb(i, j); }

// Eddy viscosity of a vertical-shear edge (vw or wu) that the explicit
// momentum step can carry. The shear stress of such an edge diffuses the
// face velocity across the layers of the face's node column at the rate
// r = nu g^33 dt per step (g^33 the inverse square of the layer thickness
// there). The Adams-Bashforth step damps that diffusion only while r stays
// below 1/4; past it the layer-to-layer (2-dz) mode of the face velocity
// grows and changes sign every step (by 1.27 a step at r = 0.3). The edge
// viscosity is the mean of the four cells around it, so the face between a
// deep column and a shallow one takes half the eddy viscosity of the deep
// column over the thin layers of the shallow one: a flood-plain column that
// re-wet to 3 cm beside a 17 cm bank column, at 8 layers (3.6 mm), reached
// r = 0.3 and blew up within 40 steps. The edge viscosity is held at
// r = 0.2, the mixing that layers that thin can pass on in one step; an edge
// below it keeps its value unchanged.
inline double stable_edge_viscosity(double nu, double g33_edge) {
  const double cap = 0.2 / (g33_edge * dt);
  return cap < nu ? cap : nu;
}

}  // namespace

double edge_damping(const ClosureWeights& w, double F_cells, double IS, double IOm, double T) {
  const double St2 = 0.5 * std::max(0.0, std::min(1e5, IS)) * T * T;
  const double Ot2 = -0.5 * std::min(0.0, std::max(-1e5, IOm)) * T * T;
  return std::min(F_cells, 1.0 / (w.h1 * St2 + 1.0 + w.h2 * Ot2));
}

namespace {

// Stress tau^ab (a, b counted from 1) of the non-linear closure at an
// interior edge, from the tensors gathered there. T is the time scale of the
// edge, bounded by the depth as at the cell centres, so that the non-linear
// terms and the eddy viscosity of the edge use the same one.
// The quadratic and cubic terms grow with the square and the cube of the
// strain they are formed from, and the factor F that keeps them below the
// linear term is a function of that strain. F_cells comes from the strain of
// the four cell centres, each the mean of four edges: a shear that changes
// sign from one layer to the next (a 2-dz mode in thin layers) cancels in
// those means, so F_cells stays near 1 while the edge's own strain is
// large, and the edge stress took the sign opposite to its strain, feeding
// the mode instead of damping it. The edge therefore takes the smaller of
// F_cells and the factor of its own strain and rotation parameters.
double nonlinear_edge(const ClosureWeights& w, const Mat9& g, const Mat9& S, const Mat9& Om, int a, int b,
                      double gbar, double c3, double nu, double K, double T, double F_cells) {
  double IS, IOm;
  TENS_INV(g, S, Om, IS, IOm);
  const double F = edge_damping(w, F_cells, IS, IOm, T);
  const Off6 om6 = {Om[1], Om[2], Om[3], Om[5], Om[6], Om[7]};
  Mat9 SgS, SgOm, OmgOm;
  double tr1, tr2;
  TENS_PROD2(g, S, om6, SgS, SgOm, OmgOm, tr1, tr2);
  const int ab = 3 * (a - 1) + (b - 1);
  const int ba = 3 * (b - 1) + (a - 1);
  double tau = (S[ab] - F * T *
                            (w.f * (SgOm[ab] + SgOm[ba]) + w.e * (SgS[ab] - IS * c3 * gbar) +
                             w.d * (OmgOm[ab] - IOm * c3 * gbar))) *
                   nu -
               K * 0.66666667 * gbar;
  if (i_Non_L == 3) {
    Mat9 AgOm, OmgA, BgOm, BgOmT;
    double trB;
    TENS_PROD3(g, om6, SgS, SgOm, AgOm, OmgA, BgOm, BgOmT, trB);
    tau = tau - F * nu * T * T *
                    (C4 * (OmgA[ab] - AgOm[ab]) + C5 * (BgOmT[ab] + BgOm[ab] - trB * 0.66666667 * gbar));
  }
  return tau;
}

// Covariant metric at an edge: mean of the node values at its two ends.
inline Mat9 edge_metric(int i1, int j1, int k1, int i2, int j2, int k2) {
  auto m = [&](const Array3<double>& a) { return (a(i1, j1, k1) + a(i2, j2, k2)) * 0.5; };
  return Mat9{m(g11_g), m(g12_g), m(g13_g), m(g21_g), m(g22_g), m(g23_g), m(g31_g), m(g32_g), m(g33_g)};
}

[[gnu::cold, gnu::noinline]] void report_non_l(const char* text) {
  print_line(text);
  pause_enter();
}

[[gnu::cold, gnu::noinline]] void report_rstg(int i, int j, int k, double nu, double s, double K, double gbar) {
  const ReportLock lock;
  print_line("rstg>1000a", i, j, k);
  print_line("rstg>1000b", nu, s, K, gbar);
  pause_enter();
}

// The wu edges of row (j, k) whose linear-closure stress exceeds 1000 in
// magnitude, reported in the order of the row, each with its values formed
// as the row forms them.
[[gnu::cold, gnu::noinline]] void report_large_wu(int j, int k) {
  const FlagView L = LCB.view();
  const FlatView K_ = k_c.view(), nt = Nt_c.view(), s31 = S31_wu.view(), gn = gi31_g.view(), n33 = gi33_g.view();
  for (int i = 1; i <= ni + 1 - i_REP; ++i) {
    const std::int32_t l0 = L(i - 1, j, k - 1), l1 = L(i, j, k - 1), l2 = L(i - 1, j, k), l3 = L(i, j, k);
    if (l0 * l1 * l2 * l3 != 0 || l0 + l1 + l2 + l3 != 0) continue;
    const double g1 = gn(i, j, k), g2 = gn(i, j + 1, k);
    const double gbar = (g1 + g2) * 0.5;
    const double nu = stable_edge_viscosity(
        mean4(nt(i - 1, j, k - 1), nt(i, j, k - 1), nt(i - 1, j, k), nt(i, j, k)),
        0.5 * (n33(i, j, k) + n33(i, j + 1, k)));
    const double K = mean4(K_(i - 1, j, k - 1), K_(i, j, k - 1), K_(i - 1, j, k), K_(i, j, k));
    const double t = nu * s31(i, j, k) - (0.66666667 * K) * ((g1 + g2) * 0.5);
    if (std::fabs(t) > 1000.0) report_rstg(i, j, k, nu, s31(i, j, k), K, gbar);
  }
}

// Edge class from the four flags: 2 all closed, 1 some closed, 0 interior.
inline int edge_class(int l1, int l2, int l3, int l4) {
  if (l1 * l2 * l3 * l4 != 0) return 2;
  if (l1 + l2 + l3 + l4 != 0) return 1;
  return 0;
}

// All bits set where c holds, none where it does not.
[[gnu::always_inline]] inline std::uint64_t mask_if(bool c) { return std::uint64_t(0) - std::uint64_t(c); }

// x1 where the mask m has every bit set, x0 where it has none: a select on
// the bits, which the compiler keeps as such (a conditional would let it
// move the arithmetic of one side into a branch and leave the loop scalar).
[[gnu::always_inline]] inline double pick(std::uint64_t m, double x1, double x0) {
  return std::bit_cast<double>((std::bit_cast<std::uint64_t>(x1) & m) | (std::bit_cast<std::uint64_t>(x0) & ~m));
}

// Stress of a linear-closure edge from its four cells, flags l0..l3, fluid
// weights f0..f3 (1 - flag) and k values k0..k3 in the order of the edge's
// cells: 0 with all four closed; with some closed the isotropic part
// -(2/3) k gbar of the mean k of the fluid cells; else `full`. Every
// candidate is formed and the class selects one, so that a row of edges has
// no branch and vectorises. The mean over the fluid cells divides by 1 where
// it is discarded (no fluid cell: 0/0).
inline double linear_edge_select(std::int32_t l0, std::int32_t l1, std::int32_t l2, std::int32_t l3, double f0,
                                 double f1, double f2, double f3, double k0, double k1, double k2, double k3,
                                 double gbar, double full) {
  const bool closed = (l0 != 0) & (l1 != 0) & (l2 != 0) & (l3 != 0);
  const bool touching = (l0 + l1 + l2 + l3) != 0;
  double num = 0.0, den = 0.0;
  num += k0 * f0;
  den += f0;
  num += k1 * f1;
  den += f1;
  num += k2 * f2;
  den += f2;
  num += k3 * f3;
  den += f3;
  const std::uint64_t all_closed = mask_if(closed), some_closed = mask_if(touching & !closed);
  const double mean_k = num / pick(some_closed, den, 1.0);
  const double wall = -(gbar * 0.66666667) * mean_k;
  return pick(all_closed, 0.0, pick(some_closed, wall, full));
}

// Whether every flag of the rows a and b at i0..i1 is 0: all the edges
// between them are then interior and take the full stress.
inline bool rows_open(const std::int32_t* a, const std::int32_t* b, int i0, int i1) {
  std::int32_t any = 0;
#pragma omp simd reduction(| : any)
  for (int i = i0; i <= i1; ++i) any |= a[i] | b[i];
  return any == 0;
}

// Whether every edge i = i0..i1 of the four rows of flags a, b, c, d (the
// edge's cells a[i], b[i], c[i], d[i]) has a closed cell and an open one,
// as on the bed: each such edge takes the wall stress.
inline bool edges_walled(const std::int32_t* a, const std::int32_t* b, const std::int32_t* c,
                         const std::int32_t* d, int i0, int i1) {
  std::int32_t all = 1;
#pragma omp simd reduction(& : all)
  for (int i = i0; i <= i1; ++i) {
    const bool closed = (a[i] != 0) & (b[i] != 0) & (c[i] != 0) & (d[i] != 0);
    const bool touching = (a[i] + b[i] + c[i] + d[i]) != 0;
    all &= std::int32_t(touching & !closed);
  }
  return all != 0;
}

// The forms of a row of edges: every edge interior (the full stress), some
// beside closed cells (every candidate formed and one selected), or every
// edge with a closed and an open cell (the wall stress alone: the full
// stress, which no edge of the row would take, is not formed).
enum EdgeRowForm { kInteriorEdges, kTouchingEdges, kWalledEdges };

// The views the linear closure's rows of edges are taken from, formed once
// per pass of a thread: forming a view checks its box, which for the dozen
// fields of a row cost about 280 instructions, a fifth of the row's work.
struct EdgeViews {
  decltype(LCB.view()) L = LCB.view();
  decltype(FLCB.view()) F = FLCB.view();
  FlatView<double> K = k_c.view(), nt = Nt_c.view();
  FlatView<double> s12 = S12_uv.view(), s23 = S23_vw.view(), s31 = S31_wu.view();
  FlatView<double> g12 = gi12_g.view(), g23 = gi23_g.view(), g31 = gi31_g.view(), g33 = gi33_g.view();
  FlatView<double> t12 = RSGY.view(), t23 = RSYT.view(), t31 = RSTG.view();
};

// Linear closure, uv edges of row (j, k): tau^12 = nu S^12 - (2/3) k g^12.
// Touching: the row may have edges beside closed cells, whose candidates
// are formed and selected; else every edge is interior.
template <bool Touching>
FLUVIA_WIDE_LOOPS
void uv_edges_linear_row(const EdgeViews& v, int j, int k) {
  const auto& Lv = v.L;
  const auto& Fv = v.F;
  const FlatView<double> K_ = v.K, nt = v.nt, s12 = v.s12, gn = v.g12, out = v.t12;
  const std::int32_t *const la = &Lv(0, j - 1, k), *const lb = &Lv(0, j, k);
  const double *const fa = &Fv(0, j - 1, k), *const fb = &Fv(0, j, k);
  const double *const ka = &K_(0, j - 1, k), *const kb = &K_(0, j, k);
  const double *const na = &nt(0, j - 1, k), *const nb = &nt(0, j, k);
  const double *const s = &s12(0, j, k), *const g1r = &gn(0, j, k), *const g2r = &gn(0, j, k + 1);
  double* const o = &out(0, j, k);
  const int iend = ni + 1 - i_REP;
#pragma omp simd
  for (int i = 1; i <= iend; ++i) {
    const double g1 = g1r[i], g2 = g2r[i];
    const double gbar = (g1 + g2) * 0.5;
    const double nu = mean4(na[i - 1], na[i], nb[i - 1], nb[i]);
    const double K = mean4(ka[i - 1], ka[i], kb[i - 1], kb[i]);
    const double full = s[i] * nu - (K * 0.3333333432674408) * (g1 + g2);
    if constexpr (Touching)
      o[i] = linear_edge_select(la[i - 1], la[i], lb[i - 1], lb[i], fa[i - 1], fa[i], fb[i - 1], fb[i], ka[i - 1],
                                ka[i], kb[i - 1], kb[i], gbar, full);
    else
      o[i] = full;
  }
}

// Linear closure, vw edges of row (j, k): tau^23, the edge viscosity held
// to what the layers can carry. Form: every edge interior (the full stress
// alone), some edges beside closed cells (their candidates formed and
// selected), or every edge walled (the wall stress alone).
template <EdgeRowForm Form>
FLUVIA_WIDE_LOOPS
void vw_edges_linear_row(const EdgeViews& v, int j, int k) {
  const auto& Lv = v.L;
  const auto& Fv = v.F;
  const FlatView<double> K_ = v.K, nt = v.nt, s23 = v.s23, gn = v.g23, n33 = v.g33;
  const FlatView<double> out = v.t23;
  const std::int32_t *const la = &Lv(0, j - 1, k - 1), *const lb = &Lv(0, j, k - 1);
  const std::int32_t *const lc = &Lv(0, j - 1, k), *const ld = &Lv(0, j, k);
  const double *const fa = &Fv(0, j - 1, k - 1), *const fb = &Fv(0, j, k - 1);
  const double *const fc = &Fv(0, j - 1, k), *const fd = &Fv(0, j, k);
  const double *const ka = &K_(0, j - 1, k - 1), *const kb = &K_(0, j, k - 1);
  const double *const kc = &K_(0, j - 1, k), *const kd = &K_(0, j, k);
  const double *const na = &nt(0, j - 1, k - 1), *const nb = &nt(0, j, k - 1);
  const double *const nc = &nt(0, j - 1, k), *const nd = &nt(0, j, k);
  const double *const s = &s23(0, j, k), *const g = &gn(0, j, k), *const g33 = &n33(0, j, k);
  double* const o = &out(0, j, k);
  const double step = dt;
  const int iend = ni;
  if constexpr (Form == kWalledEdges) {
#pragma omp simd
    for (int i = 1; i <= iend; ++i)
      o[i] = linear_edge_select(la[i], lb[i], lc[i], ld[i], fa[i], fb[i], fc[i], fd[i], ka[i], kb[i], kc[i], kd[i],
                                (g[i] + g[i + 1]) * 0.5, 0.0);
    return;
  }
#pragma omp simd
  for (int i = 1; i <= iend; ++i) {
    const double g1 = g[i], g2 = g[i + 1];
    const double gbar = (g1 + g2) * 0.5;
    const double cap = 0.2 / ((0.5 * (g33[i] + g33[i + 1])) * step);
    const double nu_cells = mean4(na[i], nb[i], nc[i], nd[i]);
    const double nu = cap < nu_cells ? cap : nu_cells;
    const double K = mean4(ka[i], kb[i], kc[i], kd[i]);
    const double full = s[i] * nu - (K * 0.333333335) * (g1 + g2);
    if constexpr (Form == kTouchingEdges)
      o[i] = linear_edge_select(la[i], lb[i], lc[i], ld[i], fa[i], fb[i], fc[i], fd[i], ka[i], kb[i], kc[i], kd[i],
                                gbar, full);
    else
      o[i] = full;
  }
}

// Linear closure, wu edges of row (j, k): tau^31, the edge viscosity held
// as at the vw edges. Returns whether an open edge's stress exceeds 1000 in
// magnitude (reported by the caller). Form as for the vw edges.
template <EdgeRowForm Form>
FLUVIA_WIDE_LOOPS
bool wu_edges_linear_row(const EdgeViews& v, int j, int k) {
  const auto& Lv = v.L;
  const auto& Fv = v.F;
  const FlatView<double> K_ = v.K, nt = v.nt, s31 = v.s31, gn = v.g31, n33 = v.g33;
  const FlatView<double> out = v.t31;
  const std::int32_t *const la = &Lv(0, j, k - 1), *const lb = &Lv(0, j, k);
  const double *const fa = &Fv(0, j, k - 1), *const fb = &Fv(0, j, k);
  const double *const ka = &K_(0, j, k - 1), *const kb = &K_(0, j, k);
  const double *const na = &nt(0, j, k - 1), *const nb = &nt(0, j, k);
  const double *const s = &s31(0, j, k), *const g1r = &gn(0, j, k), *const g2r = &gn(0, j + 1, k);
  const double *const g33a = &n33(0, j, k), *const g33b = &n33(0, j + 1, k);
  double* const o = &out(0, j, k);
  const double step = dt;
  const int iend = ni + 1 - i_REP;
  if constexpr (Form == kWalledEdges) {
    // No interior edge: none is reported.
#pragma omp simd
    for (int i = 1; i <= iend; ++i)
      o[i] = linear_edge_select(la[i - 1], la[i], lb[i - 1], lb[i], fa[i - 1], fa[i], fb[i - 1], fb[i], ka[i - 1],
                                ka[i], kb[i - 1], kb[i], (g1r[i] + g2r[i]) * 0.5, 0.0);
    return false;
  }
  // The test of each edge as a mask of 64 bits, the width of its double
  // comparison (a narrower one costs the vector a repacking per edge).
  std::uint64_t large = 0;
#pragma omp simd reduction(| : large)
  for (int i = 1; i <= iend; ++i) {
    const double g1 = g1r[i], g2 = g2r[i];
    const double gbar = (g1 + g2) * 0.5;
    const double cap = 0.2 / ((0.5 * (g33a[i] + g33b[i])) * step);
    const double nu_cells = mean4(na[i - 1], na[i], nb[i - 1], nb[i]);
    const double nu = cap < nu_cells ? cap : nu_cells;
    const double K = mean4(ka[i - 1], ka[i], kb[i - 1], kb[i]);
    const double full = nu * s[i] - (0.66666667 * K) * ((g1 + g2) * 0.5);
    if constexpr (Form == kTouchingEdges) {
      const std::int32_t l0 = la[i - 1], l1 = la[i], l2 = lb[i - 1], l3 = lb[i];
      o[i] = linear_edge_select(l0, l1, l2, l3, fa[i - 1], fa[i], fb[i - 1], fb[i], ka[i - 1], ka[i], kb[i - 1],
                                kb[i], gbar, full);
      const bool interior = !((l0 != 0) & (l1 != 0) & (l2 != 0) & (l3 != 0)) & ((l0 + l1 + l2 + l3) == 0);
      large |= mask_if(interior & (std::fabs(full) > 1000.0));
    } else {
      o[i] = full;
      large |= mask_if(std::fabs(full) > 1000.0);
    }
  }
  return large != 0;
}

void uv_edges_linear_row(const EdgeViews& v, int j, int k) {
  const auto& Lv = v.L;
  const ClosedRows& c = closed_rows;
  if (!(c.shut(j - 1, k) || c.shut(j, k)) || rows_open(&Lv(0, j - 1, k), &Lv(0, j, k), 0, ni + 1 - i_REP))
    uv_edges_linear_row<false>(v, j, k);
  else
    uv_edges_linear_row<true>(v, j, k);
}

void vw_edges_linear_row(const EdgeViews& v, int j, int k) {
  const auto& Lv = v.L;
  const ClosedRows& c = closed_rows;
  if (!(c.shut(j - 1, k - 1) || c.shut(j, k - 1) || c.shut(j - 1, k) || c.shut(j, k)) ||
      (rows_open(&Lv(0, j - 1, k - 1), &Lv(0, j, k - 1), 1, ni) && rows_open(&Lv(0, j - 1, k), &Lv(0, j, k), 1, ni)))
    vw_edges_linear_row<kInteriorEdges>(v, j, k);
  else if (edges_walled(&Lv(0, j - 1, k - 1), &Lv(0, j, k - 1), &Lv(0, j - 1, k), &Lv(0, j, k), 1, ni))
    vw_edges_linear_row<kWalledEdges>(v, j, k);
  else
    vw_edges_linear_row<kTouchingEdges>(v, j, k);
}

bool wu_edges_linear_row(const EdgeViews& v, int j, int k) {
  const auto& Lv = v.L;
  const ClosedRows& c = closed_rows;
  const int iend = ni + 1 - i_REP;
  if (!(c.shut(j, k - 1) || c.shut(j, k)) || rows_open(&Lv(0, j, k - 1), &Lv(0, j, k), 0, iend))
    return wu_edges_linear_row<kInteriorEdges>(v, j, k);
  const std::int32_t *const la = &Lv(0, j, k - 1), *const lb = &Lv(0, j, k);
  if (edges_walled(la - 1, la, lb - 1, lb, 1, iend)) return wu_edges_linear_row<kWalledEdges>(v, j, k);
  return wu_edges_linear_row<kTouchingEdges>(v, j, k);
}

// The cost, in tenths of a row of interior edges, of a row of vertical-shear
// edges between the rows of cells (j[m], k[m]), from the closed rows alone.
// A row beside no closed cell costs 10. A row whose rows of cells are each
// all closed or all open, with some of either (as on the bed and below the
// top), is walled: the row tests and the wall stress alone cost `walled`
// (counted: about 30 at the vw edges and 27 at the wu edges, of which the
// test of every edge is some 9). Any other row may hold edges of each kind:
// the same tests and the candidates formed and selected cost `touching`
// (about 41 and 42).
template <int N>
int shear_edge_row_cost(const ClosedRows& c, const int (&j)[N], const int (&k)[N], int walled, int touching) {
  bool any_shut = false, all_plain = true, any_full = false, any_open = false;
  for (int m = 0; m < N; ++m) {
    const bool shut = c.shut(j[m], k[m]), full = shut && !c.open(j[m], k[m]);
    any_shut |= shut;
    all_plain &= !shut || full;
    any_full |= full;
    any_open |= !shut;
  }
  if (!any_shut) return 10;
  return all_plain && any_full && any_open ? walled : touching;
}

}  // namespace

// The weights of the linear closure's rows of edges, in tenths of a row of
// interior edges, from the closed rows: the rows go to the threads in
// contiguous blocks of equal cost (the bed and top levels of the
// vertical-shear edges, otherwise all on the first and last threads, spread
// over the team). Every row is formed alone, so which thread forms it
// changes no value. Formed once per change of the flags rather than by every
// thread at every call: the walk over the rows' tests that finds a block cost
// the last thread, which walks them all, a third of its edge rows.
void form_edge_costs(ClosedRows& c) {
  c.uv_edges.form(1, nl, 1, nj + 1 - j_REP,
                  [&c](int j, int k) { return c.shut(j - 1, k) || c.shut(j, k) ? 25 : 10; });
  c.vw_edges.form(1, nl + 1, 1, nj + 1 - j_REP, [&c](int j, int k) {
    return shear_edge_row_cost<4>(c, {j - 1, j, j - 1, j}, {k - 1, k - 1, k, k}, 30, 41);
  });
  c.wu_edges.form(1, nl + 1, 1, nj,
                  [&c](int j, int k) { return shear_edge_row_cost<2>(c, {j, j}, {k - 1, k}, 27, 42); });
}

namespace {

// uv edges: tau^12 into RSGY.
void uv_edges(const ClosureWeights& w) {
  const FlagView L = LCB.view();
  const FlatView K_ = k_c.view(), E_ = eps_c.view(), nt = Nt_c.view(), fnl = fNL_c.view();
  const FlatView s12 = S12_uv.view(), o12 = Om12_uv.view();
  const FlatView s23 = S23_vw.view(), o23 = Om23_vw.view(), s31 = S31_wu.view(), o31 = Om31_wu.view();
  const FlatView s11 = S11_c.view(), s22 = S22_c.view(), s33 = S33_c.view();
  const FlatView o11 = Om11_c.view(), o22 = Om22_c.view(), o33 = Om33_c.view();
  const FlatView gn = gi12_g.view();
  const FlatView out = RSGY.view();
  if (i_Non_L == 1) {
    const EdgeViews v;
    closed_rows.uv_edges.each(1, nl, 1, nj + 1 - j_REP, [&v](int j, int k) { uv_edges_linear_row(v, j, k); });
    return;
  }
#pragma omp for collapse(2) schedule(static) nowait
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj + 1 - j_REP; ++j) {
      for (int i = 1; i <= ni + 1 - i_REP; ++i) {
        const int cls = edge_class(L(i - 1, j - 1, k), L(i, j - 1, k), L(i - 1, j, k), L(i, j, k));
        if (cls == 2) {
          out(i, j, k) = 0.0;
          continue;
        }
        const double g1 = gn(i, j, k), g2 = gn(i, j, k + 1);
        const double gbar = (g1 + g2) * 0.5;
        if (cls == 1) {
          const Four c{{i - 1, i, i - 1, i}, {j - 1, j - 1, j, j}, {k, k, k, k}};
          out(i, j, k) = -(gbar * 0.66666667) * fluid_mean_k(c);
          continue;
        }
        const double nu = mean4(nt(i - 1, j - 1, k), nt(i, j - 1, k), nt(i - 1, j, k), nt(i, j, k));
        const double K = mean4(K_(i - 1, j - 1, k), K_(i, j - 1, k), K_(i - 1, j, k), K_(i, j, k));
        if (i_Non_L == 1) {
          out(i, j, k) = s12(i, j, k) * nu - (K * 0.3333333432674408) * (g1 + g2);
        } else if (i_Non_L < 1) {
          report_non_l("i_Non_L selection error in RSGY");
        } else {
          // Dissipation and non-linear weight of the edge: the non-linear closure only.
          const double E = mean4(E_(i - 1, j - 1, k), E_(i, j - 1, k), E_(i - 1, j, k), E_(i, j, k));
          const double F = mean4(fnl(i - 1, j - 1, k), fnl(i, j - 1, k), fnl(i - 1, j, k), fnl(i, j, k));
          const double S11 = mean4(s11(i - 1, j - 1, k), s11(i, j - 1, k), s11(i - 1, j, k), s11(i, j, k));
          const double S22 = mean4(s22(i - 1, j - 1, k), s22(i, j - 1, k), s22(i - 1, j, k), s22(i, j, k));
          const double S33 = mean4(s33(i - 1, j - 1, k), s33(i, j - 1, k), s33(i - 1, j, k), s33(i, j, k));
          const double O11 = mean4(o11(i - 1, j - 1, k), o11(i, j - 1, k), o11(i - 1, j, k), o11(i, j, k));
          const double O22 = mean4(o22(i - 1, j - 1, k), o22(i, j - 1, k), o22(i - 1, j, k), o22(i, j, k));
          const double O33 = mean4(o33(i - 1, j - 1, k), o33(i, j - 1, k), o33(i - 1, j, k), o33(i, j, k));
          const double S12 = s12(i, j, k), O12 = o12(i, j, k);
          const double S23 = mean4(s23(i - 1, j, k), s23(i, j, k), s23(i - 1, j, k + 1), s23(i, j, k + 1));
          const double O23 = mean4(o23(i - 1, j, k), o23(i, j, k), o23(i - 1, j, k + 1), o23(i, j, k + 1));
          const double S31 = mean4(s31(i, j - 1, k), s31(i, j, k), s31(i, j - 1, k + 1), s31(i, j, k + 1));
          const double O31 = mean4(o31(i, j - 1, k), o31(i, j, k), o31(i, j - 1, k + 1), o31(i, j, k + 1));
          const Mat9 S{S11, S12, S31, S12, S22, S23, S31, S23, S33};
          const Mat9 Om{O11, O12, -O31, -O12, O22, O23, O31, -O23, O33};
          const Mat9 g = edge_metric(i, j, k, i, j, k + 1);
          const double h = mean4(column_depth(i - 1, j - 1), column_depth(i, j - 1), column_depth(i - 1, j),
                                 column_depth(i, j));
          out(i, j, k) = nonlinear_edge(w, g, S, Om, 1, 2, gbar, 0.333333, nu, K, bounded_time_scale(K, E, h), F);
        }
      }
    }
}

// vw edges: tau^23 into RSYT.
void vw_edges(const ClosureWeights& w) {
  const FlagView L = LCB.view();
  const FlatView K_ = k_c.view(), E_ = eps_c.view(), nt = Nt_c.view(), fnl = fNL_c.view();
  const FlatView s23 = S23_vw.view(), o23 = Om23_vw.view();
  const FlatView s12 = S12_uv.view(), o12 = Om12_uv.view(), s31 = S31_wu.view(), o31 = Om31_wu.view();
  const FlatView s11 = S11_c.view(), s22 = S22_c.view(), s33 = S33_c.view();
  const FlatView o11 = Om11_c.view(), o22 = Om22_c.view(), o33 = Om33_c.view();
  const FlatView gn = gi23_g.view(), n33 = gi33_g.view();
  const FlatView out = RSYT.view();
  if (i_Non_L == 1) {
    const EdgeViews v;
    closed_rows.vw_edges.each(1, nl + 1, 1, nj + 1 - j_REP, [&v](int j, int k) { vw_edges_linear_row(v, j, k); });
    return;
  }
#pragma omp for collapse(2) schedule(static) nowait
  for (int k = 1; k <= nl + 1; ++k)
    for (int j = 1; j <= nj + 1 - j_REP; ++j) {
      for (int i = 1; i <= ni; ++i) {
        const int cls = edge_class(L(i, j - 1, k - 1), L(i, j, k - 1), L(i, j - 1, k), L(i, j, k));
        if (cls == 2) {
          out(i, j, k) = 0.0;
          continue;
        }
        const double g1 = gn(i, j, k), g2 = gn(i + 1, j, k);
        const double gbar = (g1 + g2) * 0.5;
        if (cls == 1) {
          const Four c{{i, i, i, i}, {j - 1, j, j - 1, j}, {k - 1, k - 1, k, k}};
          out(i, j, k) = -(gbar * 0.66666667) * fluid_mean_k(c);
          continue;
        }
        const double nu = stable_edge_viscosity(
            mean4(nt(i, j - 1, k - 1), nt(i, j, k - 1), nt(i, j - 1, k), nt(i, j, k)),
            0.5 * (n33(i, j, k) + n33(i + 1, j, k)));
        const double K = mean4(K_(i, j - 1, k - 1), K_(i, j, k - 1), K_(i, j - 1, k), K_(i, j, k));
        if (i_Non_L == 1) {
          out(i, j, k) = s23(i, j, k) * nu - (K * 0.333333335) * (g1 + g2);
        } else if (i_Non_L < 1) {
          report_non_l("i_Non_L selection error in RSYT");
        } else {
          // Dissipation and non-linear weight of the edge: the non-linear closure only.
          const double E = mean4(E_(i, j - 1, k - 1), E_(i, j, k - 1), E_(i, j - 1, k), E_(i, j, k));
          const double F = mean4(fnl(i, j - 1, k - 1), fnl(i, j, k - 1), fnl(i, j - 1, k), fnl(i, j, k));
          const double S11 = mean4(s11(i, j - 1, k - 1), s11(i, j, k - 1), s11(i, j - 1, k), s11(i, j, k));
          const double S22 = mean4(s22(i, j - 1, k - 1), s22(i, j, k - 1), s22(i, j - 1, k), s22(i, j, k));
          const double S33 = mean4(s33(i, j - 1, k - 1), s33(i, j, k - 1), s33(i, j - 1, k), s33(i, j, k));
          const double O11 = mean4(o11(i, j - 1, k - 1), o11(i, j, k - 1), o11(i, j - 1, k), o11(i, j, k));
          const double O22 = mean4(o22(i, j - 1, k - 1), o22(i, j, k - 1), o22(i, j - 1, k), o22(i, j, k));
          const double O33 = mean4(o33(i, j - 1, k - 1), o33(i, j, k - 1), o33(i, j - 1, k), o33(i, j, k));
          const double S23 = s23(i, j, k), O23 = o23(i, j, k);
          const double S12 = mean4(s12(i, j, k - 1), s12(i + 1, j, k - 1), s12(i, j, k), s12(i + 1, j, k));
          const double O12 = mean4(o12(i, j, k - 1), o12(i + 1, j, k - 1), o12(i, j, k), o12(i + 1, j, k));
          const double S31 = mean4(s31(i, j - 1, k), s31(i + 1, j - 1, k), s31(i, j, k), s31(i + 1, j, k));
          const double O31 = mean4(o31(i, j - 1, k), o31(i + 1, j - 1, k), o31(i, j, k), o31(i + 1, j, k));
          const Mat9 S{S11, S12, S31, S12, S22, S23, S31, S23, S33};
          const Mat9 Om{O11, O12, -O31, -O12, O22, O23, O31, -O23, O33};
          const Mat9 g = edge_metric(i, j, k, i + 1, j, k);
          const double h = 0.5 * (column_depth(i, j - 1) + column_depth(i, j));
          out(i, j, k) = nonlinear_edge(w, g, S, Om, 2, 3, gbar, 0.33333333, nu, K, bounded_time_scale(K, E, h), F);
        }
      }
    }
}

// wu edges: tau^31 into RSTG.
void wu_edges(const ClosureWeights& w) {
  const FlagView L = LCB.view();
  const FlatView K_ = k_c.view(), E_ = eps_c.view(), nt = Nt_c.view(), fnl = fNL_c.view();
  const FlatView s31 = S31_wu.view(), o31 = Om31_wu.view();
  const FlatView s12 = S12_uv.view(), o12 = Om12_uv.view(), s23 = S23_vw.view(), o23 = Om23_vw.view();
  const FlatView s11 = S11_c.view(), s22 = S22_c.view(), s33 = S33_c.view();
  const FlatView o11 = Om11_c.view(), o22 = Om22_c.view(), o33 = Om33_c.view();
  const FlatView gn = gi31_g.view(), n33 = gi33_g.view();
  const FlatView out = RSTG.view();
  if (i_Non_L == 1) {
    const EdgeViews v;
    closed_rows.wu_edges.each(1, nl + 1, 1, nj, [&v](int j, int k) {
      if (wu_edges_linear_row(v, j, k)) report_large_wu(j, k);
    });
    return;
  }
#pragma omp for collapse(2) schedule(static) nowait
  for (int k = 1; k <= nl + 1; ++k)
    for (int j = 1; j <= nj; ++j) {
      for (int i = 1; i <= ni + 1 - i_REP; ++i) {
        const int cls = edge_class(L(i - 1, j, k - 1), L(i, j, k - 1), L(i - 1, j, k), L(i, j, k));
        if (cls == 2) {
          out(i, j, k) = 0.0;
          continue;
        }
        const double g1 = gn(i, j, k), g2 = gn(i, j + 1, k);
        const double gbar = (g1 + g2) * 0.5;
        if (cls == 1) {
          const Four c{{i - 1, i, i - 1, i}, {j, j, j, j}, {k - 1, k - 1, k, k}};
          out(i, j, k) = -(gbar * 0.66666667) * fluid_mean_k(c);
          continue;
        }
        const double nu = stable_edge_viscosity(
            mean4(nt(i - 1, j, k - 1), nt(i, j, k - 1), nt(i - 1, j, k), nt(i, j, k)),
            0.5 * (n33(i, j, k) + n33(i, j + 1, k)));
        const double K = mean4(K_(i - 1, j, k - 1), K_(i, j, k - 1), K_(i - 1, j, k), K_(i, j, k));
        if (i_Non_L == 1) {
          const double t = nu * s31(i, j, k) - (0.66666667 * K) * ((g1 + g2) * 0.5);
          out(i, j, k) = t;
          if (std::fabs(t) > 1000.0) report_rstg(i, j, k, nu, s31(i, j, k), K, gbar);
        } else if (i_Non_L < 1) {
          // The wu edges report with the text of the vw edges.
          report_non_l("i_Non_L selection error in RSYT");
        } else {
          // Dissipation and non-linear weight of the edge: the non-linear closure only.
          const double E = mean4(E_(i - 1, j, k - 1), E_(i, j, k - 1), E_(i - 1, j, k), E_(i, j, k));
          const double F = mean4(fnl(i - 1, j, k - 1), fnl(i, j, k - 1), fnl(i - 1, j, k), fnl(i, j, k));
          const double S11 = mean4(s11(i - 1, j, k - 1), s11(i, j, k - 1), s11(i - 1, j, k), s11(i, j, k));
          const double S22 = mean4(s22(i - 1, j, k - 1), s22(i, j, k - 1), s22(i - 1, j, k), s22(i, j, k));
          const double S33 = mean4(s33(i - 1, j, k - 1), s33(i, j, k - 1), s33(i - 1, j, k), s33(i, j, k));
          const double O11 = mean4(o11(i - 1, j, k - 1), o11(i, j, k - 1), o11(i - 1, j, k), o11(i, j, k));
          const double O22 = mean4(o22(i - 1, j, k - 1), o22(i, j, k - 1), o22(i - 1, j, k), o22(i, j, k));
          const double O33 = mean4(o33(i - 1, j, k - 1), o33(i, j, k - 1), o33(i - 1, j, k), o33(i, j, k));
          const double S31 = s31(i, j, k), O31 = o31(i, j, k);
          const double S12 = mean4(s12(i, j, k - 1), s12(i, j + 1, k - 1), s12(i, j, k), s12(i, j + 1, k));
          const double O12 = mean4(o12(i, j, k - 1), o12(i, j + 1, k - 1), o12(i, j, k), o12(i, j + 1, k));
          const double S23 = mean4(s23(i - 1, j, k), s23(i, j, k), s23(i - 1, j + 1, k), s23(i, j + 1, k));
          const double O23 = mean4(o23(i - 1, j, k), o23(i, j, k), o23(i - 1, j + 1, k), o23(i, j + 1, k));
          const Mat9 S{S11, S12, S31, S12, S22, S23, S31, S23, S33};
          const Mat9 Om{O11, O12, -O31, -O12, O22, O23, O31, -O23, O33};
          const Mat9 g = edge_metric(i, j, k, i, j + 1, k);
          const double h = 0.5 * (column_depth(i - 1, j) + column_depth(i, j));
          out(i, j, k) = nonlinear_edge(w, g, S, Om, 3, 1, gbar, 0.333333333, nu, K, bounded_time_scale(K, E, h), F);
        }
      }
    }
}

}  // namespace

void edge_shear_stresses_team(const ClosureWeights& w) {
  // The three edge families write separate fields; each shares out its rows
  // without a barrier at the end.
  uv_edges(w);
  vw_edges(w);
  wu_edges(w);
#pragma omp barrier
  cBCn_set_team({{RSGY.view(), "b", "uvp", "---"},
                 {RSYT.view(), "b", "vwp", "-+-"},
                 {RSTG.view(), "b", "wup", "+-+"}});
  // RSYG, RSTY, RSGT share the storage of RSGY, RSYT, RSTG.
}

FLUVIA_WIDE_LOOPS
void production_of_k_team() {
  const auto L = LCB.view();
  const FlatView dudgu = dkudgu.view(), dvdyi = dkvdyi.view(), dwdtu = dkwdtu.view();
  const FlatView dudyi = dkudyi.view(), dvdgu = dkvdgu.view();
  const FlatView dvdtu = dkvdtu.view(), dwdyi = dkwdyi.view();
  const FlatView dwdgu = dkwdgu.view(), dudtu = dkudtu.view();
  const FlatView t11 = RSGG.view(), t22 = RSYY.view(), t33 = RSTT.view();
  const FlatView t12 = RSGY.view(), t23 = RSYT.view(), t31 = RSTG.view();
  const FlatView c11 = g11_c.view(), c12 = g12_c.view(), c13 = g13_c.view();
  const FlatView c21 = g21_c.view(), c22 = g22_c.view(), c23 = g23_c.view();
  const FlatView c31 = g31_c.view(), c32 = g32_c.view(), c33 = g33_c.view();
  const View<double, 3> P = Pk_c.view();
  const FlatView pk = P;
  // The rows go to the threads in fixed contiguous blocks. Where each row's
  // ghost cells depend on the row alone (see row_ghosts), the thread that
  // forms a row also fills them, and the loop ends without a barrier;
  // otherwise the ghosts are filled level by level after the barrier.
  // Either way each thread writes its own rows of Pk_c and the ghosts they
  // decide, reads only the stresses, the velocity gradients, the metric,
  // the flags and their closed rows (which nothing writes until the
  // caller's next barrier), and
  // no one reads Pk_c before that barrier: the transport of k and epsilon,
  // its only reader, runs after it.
  const bool by_rows = rows_fill_ghosts(P);
  const TeamRows rows(1, nl, 1, nj);
  if (by_rows && omp_get_thread_num() == omp_get_num_threads() - 1) {
    // The levels below and above the layers, which the loop does not
    // write: filled whole by one thread meanwhile.
    for (int k = P.lo(2); k <= P.hi(2); ++k)
      if (k < 1 || k > nl) cBCn_set({{P.window(box3(P.lo(0), P.hi(0), P.lo(1), P.hi(1), k, k)), "b", "cen", "+++"}});
  }
  // The calling thread's block of rows, walked here rather than through a
  // callback, so that the row loops take this function's vector width.
  int first = 0, end = 0;
  rows.block(omp_get_thread_num(), omp_get_num_threads(), first, end);
  ShareClock clock;
  for (int r = first; r < end; ++r) {
    const int k = 1 + r / nj, j = 1 + r % nj;
      // The production of cell i of the row.
      auto production = [&](int i) __attribute__((always_inline)) {
        // grad_a U^c at the centre: dAc = grad_a U^c
        const double d11 = dudgu(i, j, k);
        const double d22 = dvdyi(i, j, k);
        const double d33 = dwdtu(i, j, k);
        const double d21 = mean4(dudyi(i, j, k), dudyi(i + 1, j, k), dudyi(i, j + 1, k), dudyi(i + 1, j + 1, k));
        const double d12 = mean4(dvdgu(i, j, k), dvdgu(i + 1, j, k), dvdgu(i, j + 1, k), dvdgu(i + 1, j + 1, k));
        const double d32 = mean4(dvdtu(i, j, k), dvdtu(i, j + 1, k), dvdtu(i, j, k + 1), dvdtu(i, j + 1, k + 1));
        const double d23 = mean4(dwdyi(i, j, k), dwdyi(i, j + 1, k), dwdyi(i, j, k + 1), dwdyi(i, j + 1, k + 1));
        const double d31 = mean4(dudtu(i, j, k), dudtu(i + 1, j, k), dudtu(i, j, k + 1), dudtu(i + 1, j, k + 1));
        const double d13 = mean4(dwdgu(i, j, k), dwdgu(i + 1, j, k), dwdgu(i, j, k + 1), dwdgu(i + 1, j, k + 1));
        const double T11 = t11(i, j, k), T22 = t22(i, j, k), T33 = t33(i, j, k);
        const double T12 = mean4(t12(i, j, k), t12(i + 1, j, k), t12(i, j + 1, k), t12(i + 1, j + 1, k));
        const double T23 = mean4(t23(i, j, k), t23(i, j + 1, k), t23(i, j, k + 1), t23(i, j + 1, k + 1));
        const double T31 = mean4(t31(i, j, k), t31(i + 1, j, k), t31(i, j, k + 1), t31(i + 1, j, k + 1));
        const double g11 = c11(i, j, k), g12 = c12(i, j, k), g13 = c13(i, j, k);
        const double g21 = c21(i, j, k), g22 = c22(i, j, k), g23 = c23(i, j, k);
        const double g31 = c31(i, j, k), g32 = c32(i, j, k), g33 = c33(i, j, k);
        return T11 * (g11 * d11 + g21 * d12 + g31 * d13) + T22 * (g22 * d22 + g12 * d21 + g32 * d23) +
               T33 * (g33 * d33 + g23 * d32 + g13 * d31) +
               T12 * (g12 * d11 + g21 * d22 + g11 * d21 + g22 * d12 + g31 * d23 + g32 * d13) +
               T23 * (g23 * d22 + g32 * d33 + g13 * d21 + g22 * d32 + g33 * d23 + g12 * d31) +
               T31 * (g13 * d11 + g31 * d33 + g23 * d12 + g21 * d32 + g33 * d13 + g11 * d31);
      };
      // A row with a closed cell forms every cell and the closed ones keep
      // their values, chosen by a mask on the bits: the row has no branch
      // and is vectorised. A row without one (most rows) stores them all.
      const std::int32_t* const l = &L(0, j, k);
      if (closed_rows.shut(j, k) && !rows_open(l, l, 1, ni)) {
#pragma omp simd
        for (int i = 1; i <= ni; ++i) {
          const std::uint64_t open = std::uint64_t(0) - std::uint64_t(l[i] == 0);
          const double p = production(i);
          pk(i, j, k) = std::bit_cast<double>((std::bit_cast<std::uint64_t>(p) & open) |
                                              (std::bit_cast<std::uint64_t>(pk(i, j, k)) & ~open));
        }
      } else {
#pragma omp simd
        for (int i = 1; i <= ni; ++i) pk(i, j, k) = production(i);
      }
      if (by_rows) row_ghosts(P, j, k);
  }
  clock.stop();
  if (by_rows) return;
#pragma omp barrier
  cBCn_set_team_nowait({{P, "b", "cen", "+++"}});
}

}  // namespace fluvia
