// Metric terms: edge differences, centre terms, their ghost cells, and the
// node and face terms carried from the centres. See metric.hpp.
#include "grid/metric.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <vector>

#include "boundary/ghost_fill.hpp"
#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/step_work.hpp"
#include "fields/threads.hpp"
#include "grid/christoffel.hpp"
#include "grid/transfers.hpp"

namespace fluvia {

void det3(double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8,
          double a9, double& result) {
  result = a2 * (a6 * a7 - a4 * a9) + (a3 * (a4 * a8 - a5 * a7) + a1 * (a5 * a9 - a6 * a8));
}

namespace {

inline double det3_of(double a1, double a2, double a3, double a4, double a5, double a6, double a7,
                      double a8, double a9) {
  double r;
  det3(a1, a2, a3, a4, a5, a6, a7, a8, a9, r);
  return r;
}

// The debug stop after a metric report: closes the project file, status 1.
void debug_stop_if_set() {
  if (i_debug_stop == 1) stop_with_status(1);
}

// Linear offsets on the standard box, shared by every metric field.
struct Lin {
  std::ptrdiff_t sj, sk;
  int ilo, jlo, klo;
  std::ptrdiff_t at(int i, int j, int k) const {
    return std::ptrdiff_t(i - ilo) + std::ptrdiff_t(j - jlo) * sj + std::ptrdiff_t(k - klo) * sk;
  }
};
Lin lin_of(const Array3<double>& a) {
  const auto v = a.view();
  return Lin{v.stride()[1], v.stride()[2], v.lo(0), v.lo(1), v.lo(2)};
}

// A plan array seen as one level of a field, for the ghost fill.
View<double, 3> one_level(Array2<double>& a) {
  const auto v = a.view();
  return View<double, 3>(v.base(), box3(v.lo(0), v.hi(0), v.lo(1), v.hi(1), 1, 1),
                         {v.stride()[0], v.stride()[1], 0}, v.name());
}

// Edge differences, plan part: differences of the node x and y along the
// grid lines and their ghost cells. The k lines are vertical, so these are
// the same on every level: they are kept once, on the plan, and formed when
// the plan grid is set.
void plan_edge_differences(int jlo) {
  const auto X = XP.view();
  const auto Y = YP.view();
  const auto exg = dxdgue.view(), eyg = dydgue.view();
  const auto exy = dxdyie.view(), eyy = dydyie.view();
  const int jhi_gu = nj + 2 - 2 * j_REP;
  const int jhi = nj + 1 - j_REP;
  const int k = 1;
  for (int j = jlo; j <= jhi_gu; ++j)
    for (int i = 1; i <= ni; ++i) {
      exg(i, j) = X(i + 1, j, k) - X(i, j, k);
      eyg(i, j) = Y(i + 1, j, k) - Y(i, j, k);
    }
  for (int j = jlo; j <= jhi; ++j)
    for (int i = 1; i <= nx; ++i) {
      exy(i, j) = X(i, j + 1, k) - X(i, j, k);
      eyy(i, j) = Y(i, j + 1, k) - Y(i, j, k);
    }
  // The horizontal Cartesian pairs are reflected in the bank's own tangent
  // (a sign rule would hold for banks along x only).
  cBCn_pair(one_level(dxdgue), one_level(dydgue), "b", "vwp", "+++", "---");
  cBCn_pair(one_level(dxdyie), one_level(dydyie), "b", "wup", "---", "+++");
}

// Differences of the node elevations along GU of level k; a NaN difference
// is taken as 0 and, with report set, printed (and the debug stop honoured).
// Returns whether the level held a NaN difference.
bool z_gu_level(int k, int jlo, bool report) {
  const auto Z = ZP.view();
  const auto ezg = dzdgue.view();
  const int jhi_gu = nj + 2 - 2 * j_REP;
  bool bad = false;
  for (int j = jlo; j <= jhi_gu; ++j)
    for (int i = 1; i <= ni; ++i) {
      const double d = Z(i + 1, j, k) - Z(i, j, k);
      ezg(i, j, k) = d;
      if (std::isnan(d)) {
        bad = true;
        if (report) {
          print_line("dzdgue nan", i, j, k, d, Z(i + 1, j, k), Z(i, j, k));
          debug_stop_if_set();
        }
        ezg(i, j, k) = 0.0;
      }
    }
  return bad;
}

// Per-row flags of the parallel passes: a level with a row that met a NaN
// is done again in order with its reports, after the parallel pass. Sized
// on the calling thread before the region that fills them.
std::vector<unsigned char> level_bad;
std::vector<unsigned char> centre_bad;

// Rows (j, k) of the vertical edge differences: from jlo to the last row of
// the GU edges, which is also the last of the TU edges and not before the
// last of the YI edges.
int z_rows(int jlo) { return nj + 2 - 2 * j_REP - jlo + 1; }

// Whether the ghost fills of the centre terms write every ghost row of
// the cells (-1, 0 and ny, ny+1) whole as mirror images of interior rows:
// side walls on both banks, nothing periodic, at least four node rows
// across. Then the step forms the centre terms of the interior rows only
// (whatever it put into the ghost rows would be overwritten), and those
// read only the interior edge differences (rows 1 .. ny, columns 1 .. nx),
// which need no ghost cells of their own.
bool walls_mirror_rows() {
  return i_REP == 0 && j_REP == 0 && j_SBC == 1 && j_SBCr == 1 && j_SBCl == 1 && ny >= 4;
}

void size_flags(int jlo) {
  const int zr = z_rows(jlo);
  level_bad.assign((std::size_t(nl) + 3) * std::size_t(zr > 0 ? zr : 0), 0);
  const int cr = nj + 1 - j_REP - jlo + 1;
  centre_bad.assign((std::size_t(nl) + 2) * std::size_t(cr > 0 ? cr : 0), 0);
}

// Edge differences, vertical part: differences of the node elevations along
// the grid lines and their ghost cells. These move with the grid every step.
// Called by every thread of a region: the rows (j, k) of all levels are
// shared among the team (a level each would leave some threads idle).
// With interior_only set (walls_mirror_rows) only the rows 1 .. ny are
// formed, and their ghost cells are not filled.
FLUVIA_WIDE_LOOPS
void z_edge_differences_team(int jlo, bool interior_only) {
  const auto Z = ZP.view();
  const auto ezg = dzdgue.view();
  const auto ezy = dzdyie.view();
  const auto ezt = dzdtue.view();
  const int jhi_gu = nj + 2 - 2 * j_REP;
  const int jhi = nj + 1 - j_REP;
  const int rows = z_rows(jlo);
  unsigned char* const bad = level_bad.data();
  const int j0 = interior_only ? 1 : jlo;
  const int j1 = interior_only ? int(ny) : jhi_gu;

#pragma omp for collapse(2) schedule(static)
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = j0; j <= j1; ++j) {
      // Rows of the node elevations and of the differences (distinct
      // arrays), so that the loops vectorise.
      const double* __restrict z = &Z(1, j, k) - 1;
      // Along GU (edges at "vwp"); a NaN difference is taken as 0. The sum
      // of the row's differences is NaN when one of them is (or, harmlessly,
      // when infinite ones cancel: the level is then only checked again).
      {
        double* __restrict e = &ezg(1, j, k) - 1;
        double sum = 0.0;
#pragma omp simd reduction(+ : sum)
        for (int i = 1; i <= ni; ++i) {
          const double d = z[i + 1] - z[i];
          sum += d;
          e[i] = d != d ? 0.0 : d;
        }
        bad[std::size_t(k) * rows + (j - jlo)] = std::isnan(sum) ? 1 : 0;
      }
      // Along YI (edges at "wup").
      if (j <= jhi) {
        const double* __restrict zn = &Z(1, j + 1, k) - 1;
        double* __restrict e = &ezy(1, j, k) - 1;
#pragma omp simd
        for (int i = 1; i <= nx; ++i) e[i] = zn[i] - z[i];
      }
      // Along TU (edges at "uvp"), over the rows of the GU edges: the cell
      // row j = ny of an open bank needs the vertical edges of node row ny+1.
      if (k <= nl + 1) {
        const double* __restrict zu = &Z(1, j, k + 1) - 1;
        double* __restrict e = &ezt(1, j, k) - 1;
#pragma omp simd
        for (int i = 1; i <= nx; ++i) e[i] = zu[i] - z[i];
      }
    }
  // Every thread reads the same flags after the loop's barrier.
  bool any = false;
  for (std::size_t q = 0; q < level_bad.size(); ++q) any = any || bad[q] != 0;
  if (any) {
#pragma omp single
    for (int k = 0; k <= nl + 2; ++k) {
      bool b = false;
      for (int j = 0; j < rows; ++j) b = b || bad[std::size_t(k) * rows + j] != 0;
      if (b) z_gu_level(k, jlo, true);
    }
  }

  // The vertical differences are plan scalars and take their sign patterns.
  // Without their ghost cells nothing more is needed: the loop's barrier
  // (and the single's, when a level was formed again) already ends every
  // write of the rows before the centre terms read them.
  if (interior_only) return;
  cBCn_set_team({{dzdgue, "b", "vwp", "+-+"}, {ezy, "b", "wup", "-+-"}, {ezt, "b", "uvp", "+++"}});
}

// Which centre terms a call stores beyond those every step reads. The
// full form (METRIC) stores all of them on every layer. In a step:
// - the horizontal inverse base vectors dGU/dx, dGU/dy, dYI/dx, dYI/dy are
//   read at the centres only by the driftwood's fluid force;
// - the vertical base vectors dz/dGU, dz/dYI, dz/dTU and the inverse
//   vectors dTU/dx, dTU/dy are read at the centres by the driftwood, and
//   dz/dGU, dz/dYI on the bed layer by the bed load (with their face
//   values, the bed slopes); otherwise dTU/dx and dTU/dy are read only at
//   the surface w-faces, which take the top layer nl alone.
// The other layers keep what the last full form left; dTU/dz is read on
// every layer (node values), so it is always stored.
struct CentreForms {
  bool horizontal_inverse = true;  // dGU/dx .. dYI/dy on every layer
  bool vertical_all = true;        // dz/dGU, dz/dYI, dz/dTU, dTU/dx, dTU/dy on every layer
  bool stores_vertical(int k) const { return vertical_all || k == nl; }
};

CentreForms step_forms() {
  CentreForms f;
  const bool drift = i_DRIFT >= 3;
  f.horizontal_inverse = drift;
  f.vertical_all = drift || DZDGU_up.allocated();
  return f;
}

// The horizontal inverse base vectors at the centres, n = 0..3: dGU/dx,
// dGU/dy, dYI/dx, dYI/dy. With driftwood they are store arrays, which its
// fluid force reads in the step. Without it their one reader is the full
// form's transfer to the u- and v-faces in the same call (a step does not
// form them), so they are formed in the step work slots 6-9, which nothing
// in the metric uses for anything else (the edge differences, the face
// terms of the Christoffel symbols and the centre symbols take slots 0-5
// and 10-14, fields/step_work.hpp) and whose users later in the step
// write what they read.
Array3<double>& horizontal_inverse(int n) {
  Array3<double>* const own[] = {&DGUDXc, &DGUDYc, &DYIDXc, &DYIDYc};
  if (own[n]->allocated()) return *own[n];
  Array3<double>& w = *kStepWork[6 + n];
  assert(w.allocated() && w.box() == standard_box());
  return w;
}

// Inverse base vectors of the row of cells i = 1..ni from its base vectors,
// by Cramer's rule with the vanishing products of the unit columns dropped
// (columns GU, YI, TU of the Jacobian; dx/dTU = dy/dTU = 0); 0 in a cell
// without volume. hTZ: the plan minor xg yy - yg xy of each cell (PlanRow).
// dTU/dz is always stored; dTU/dx, dTU/dy with Vertical;
// the horizontal rows dGU/dx, dGU/dy, dYI/dx, dYI/dy with Horizontal too.
// Always inlined, so that the wide build of the centre rows covers it.
template <bool Horizontal, bool Vertical>
[[gnu::always_inline]] inline void inverse_row(const double* __restrict bXG, const double* __restrict bYG, const double* __restrict bZG,
                 const double* __restrict bXY, const double* __restrict bYY, const double* __restrict bZY,
                 const double* __restrict bZT, const double* __restrict hTZ, double* __restrict pGX,
                 double* __restrict pGY, double* __restrict pYX, double* __restrict pYY,
                 double* __restrict pTX, double* __restrict pTY, double* __restrict pTZ) {
  // The quotients are stored at every cell of the row (a row without a
  // branch vectorises); the cells without volume, counted on the way, are
  // set to zero after.
  double flat = 0.0;
#pragma omp simd reduction(+ : flat)
  for (int i = 1; i <= ni; ++i) {
    const double xg = bXG[i], yg = bYG[i], zg = bZG[i];
    const double xy = bXY[i], yy = bYY[i], zy = bZY[i], zt = bZT[i];
    const double J = det3_of(xg, xy, 0.0, yg, yy, 0.0, zg, zy, zt);
    flat += J == 0.0 ? 1.0 : 0.0;
    if constexpr (Horizontal) {
      pGX[i] = yy * zt / J;
      pYX[i] = -yg * zt / J;
    }
    if constexpr (Vertical) pTX[i] = (yg * zy - zg * yy) / J;
    if constexpr (Horizontal) {
      pGY[i] = -xy * zt / J;
      pYY[i] = xg * zt / J;
    }
    if constexpr (Vertical) pTY[i] = (zg * xy - xg * zy) / J;
    pTZ[i] = hTZ[i] / J;
  }
  if (flat == 0.0) return;
  for (int i = 1; i <= ni; ++i) {
    const double J = det3_of(bXG[i], bXY[i], 0.0, bYG[i], bYY[i], 0.0, bZG[i], bZY[i], bZT[i]);
    if (J != 0.0) continue;
    if constexpr (Horizontal) pGX[i] = pYX[i] = pGY[i] = pYY[i] = 0.0;
    if constexpr (Vertical) pTX[i] = pTY[i] = 0.0;
    pTZ[i] = 0.0;
  }
}

// Plan part of a row of cells: the horizontal base vectors (the means of
// the plan edge differences) and the parts of the covariant metric and of
// the Jacobian's minor formed from them alone, in the order the full
// expressions take them, so that adding the vertical parts gives the same
// bits: g11 = (xg xg + yg yg) + zg zg, g22 = (xy xy + yy yy) + zy zy,
// g12 = (xg xy + yg yy) + zg zy, and xg yy - yg xy. The k lines are
// vertical: these are the same on every layer. Lines of nx+3 values.
enum PlanLine { kXG, kYG, kXY, kYY, kH11, kH22, kH12, kHTZ, kPlanLines };

void plan_row(int j, double* P, std::size_t len) {
  const auto pl = dxdgue.view();
  const std::ptrdiff_t psj = pl.stride()[1];
  const std::ptrdiff_t p0 = std::ptrdiff_t(0 - pl.lo(0)) + std::ptrdiff_t(j - pl.lo(1)) * psj;
  // The edges of rows j and j+1 (GU) or of nodes i and i+1 (YI).
  const double* __restrict g0 = dxdgue.data() + p0;
  const double* __restrict g1 = dydgue.data() + p0;
  const double* __restrict y0 = dxdyie.data() + p0;
  const double* __restrict y1 = dydyie.data() + p0;
  double* __restrict xg = P + kXG * len;
  double* __restrict yg = P + kYG * len;
  double* __restrict xy = P + kXY * len;
  double* __restrict yy = P + kYY * len;
  double* __restrict h11 = P + kH11 * len;
  double* __restrict h22 = P + kH22 * len;
  double* __restrict h12 = P + kH12 * len;
  double* __restrict htz = P + kHTZ * len;
#pragma omp simd
  for (int i = 1; i <= ni; ++i) {
    // Each plan difference is the same on both levels of the cell: the
    // mean of the four parallel edges takes it twice.
    const double a = 0.25 * (g0[i] + g0[i + psj] + g0[i] + g0[i + psj]);
    const double b = 0.25 * (g1[i] + g1[i + psj] + g1[i] + g1[i + psj]);
    const double c = 0.25 * (y0[i] + y0[i + 1] + y0[i] + y0[i + 1]);
    const double d = 0.25 * (y1[i] + y1[i + 1] + y1[i] + y1[i + 1]);
    xg[i] = a;
    yg[i] = b;
    xy[i] = c;
    yy[i] = d;
    h11[i] = a * a + b * b;
    h22[i] = c * c + d * d;
    h12[i] = a * c + b * d;
    htz[i] = a * d - b * c;
  }
}

// The plan rows of every row of cells j = jlo..jhi, formed by METRIC with
// the plan edge differences and read by the step's centre pass (METRIC_z
// follows a METRIC that saw the present XP, YP). Sized on the calling
// thread before the region that fills them; rows j of layer 0 fill them.
struct PlanRows {
  bool formed = false;
  int jlo = 0, jhi = -1;
  std::size_t len = 0;
  std::vector<double> v;
  double* row(int j) { return v.data() + std::size_t(j - jlo) * kPlanLines * len; }
  bool holds(int lo, int hi, std::size_t n) const { return formed && lo == jlo && hi == jhi && n == len; }
};
PlanRows plan_rows;

void size_plan_rows(int jlo) {
  PlanRows& p = plan_rows;
  p.formed = false;
  p.jlo = jlo;
  p.jhi = nj + 1 - j_REP;
  p.len = std::size_t(nx) + 3;
  const std::size_t n = std::size_t(std::max(0, p.jhi - p.jlo + 1)) * kPlanLines * p.len;
  if (p.v.size() != n) p.v.assign(n, 0.0);
}

// Row buffers of the centre pass (9 rows of nx+3, and the plan lines of a
// row formed on the spot), one set per thread, kept between calls.
thread_local std::vector<double> centre_rows;

// Centre terms of the row of cells (j, k), i = 1..ni. The row is done in a
// few sweeps that touch a handful of arrays each (base vectors, Jacobian and
// inverse vectors, covariant metric, determinant and contravariant metric):
// sweeping dozens of arrays at once is many times slower than a few at a
// time. With plan set the plan lines of the row are formed (and kept for
// the steps from layer 0) and the horizontal base vectors stored; otherwise
// the plan lines kept are read. forms: which of the
// optional centre terms are stored (CentreForms). With report set a NaN is
// printed (and the debug stop honoured). Returns whether the row met a NaN.
FLUVIA_WIDE_LOOPS
bool centre_row(int j, int k, bool plan, bool report, const CentreForms& forms) {
  const Lin s = lin_of(DXDGUc);
  const std::size_t len = std::size_t(nx) + 3;
  constexpr std::size_t kRows = 9 + kPlanLines;
  if (centre_rows.size() < kRows * len) centre_rows.assign(kRows * len, 0.0);
  double* const bZG = centre_rows.data();
  double* const bZY = bZG + len;
  double* const bZT = bZY + len;
  double* const b11 = bZT + len;
  double* const b12 = b11 + len;
  double* const b13 = b12 + len;
  double* const b22 = b13 + len;
  double* const b23 = b22 + len;
  double* const b33 = b23 + len;
  bool bad = false;

  // The plan lines: formed here with plan set (into the kept rows on layer
  // 0), else the kept ones (formed here when there are none for this grid).
  const double* P;
  {
    const bool kept = plan_rows.holds(2 * j_REP - 1, nj + 1 - j_REP, len);
    double* const own = b33 + len;
    if (plan) {
      double* const q = (k == 0 && j >= plan_rows.jlo && j <= plan_rows.jhi && plan_rows.len == len &&
                         !plan_rows.v.empty())
                            ? plan_rows.row(j)
                            : own;
      plan_row(j, q, len);
      P = q;
    } else if (kept) {
      P = plan_rows.row(j);
    } else {
      plan_row(j, own, len);
      P = own;
    }
  }
  const double* const bXG = P + kXG * len;
  const double* const bYG = P + kYG * len;
  const double* const bXY = P + kXY * len;
  const double* const bYY = P + kYY * len;

  const double* const ezg = dzdgue.data();
  const double* const ezy = dzdyie.data();
  const double* const ezt = dzdtue.data();

  // Mean of four parallel edges, e at offsets 0, a, b, c from the cell's
  // edge e0 + i; the mean of the cell at d0 + i of dst.
  // The row buffers, the edges and the stored terms are distinct arrays.
  auto mean4 = [](const double* e, std::ptrdiff_t e0, std::ptrdiff_t a, std::ptrdiff_t b,
                  std::ptrdiff_t c, double* row, double* dst, std::ptrdiff_t d0) {
    const double* __restrict p0 = e + e0;
    const double* __restrict pa = e + e0 + a;
    const double* __restrict pb = e + e0 + b;
    const double* __restrict pc = e + e0 + c;
    double* __restrict r = row;
    if (dst) {
      double* __restrict q = dst + d0;
#pragma omp simd
      for (int i = 1; i <= ni; ++i) {
        const double v = 0.25 * (p0[i] + pa[i] + pb[i] + pc[i]);
        r[i] = v;
        q[i] = v;
      }
    } else {
#pragma omp simd
      for (int i = 1; i <= ni; ++i) r[i] = 0.25 * (p0[i] + pa[i] + pb[i] + pc[i]);
    }
  };

    {
      const std::ptrdiff_t o0 = s.at(0, j, k);
      const std::ptrdiff_t sj = s.sj, sk = s.sk;

      // Base vectors: the four parallel edges of the cell; the horizontal
      // ones are the plan lines, stored with plan set.
      if (plan) {
        double* __restrict const a = DXDGUc.data() + o0;
        double* __restrict const b = DYDGUc.data() + o0;
        double* __restrict const c = DXDYIc.data() + o0;
        double* __restrict const d = DYDYIc.data() + o0;
#pragma omp simd
        for (int i = 1; i <= ni; ++i) {
          a[i] = bXG[i];
          b[i] = bYG[i];
          c[i] = bXY[i];
          d[i] = bYY[i];
        }
      }
      // dz/dGU, with the sum of the row on the way: a sum that is a number
      // says that no value of the row is NaN.
      double sum_zg = 0.0;
      {
        const double* __restrict p0 = ezg + o0;
        const double* __restrict pa = ezg + o0 + sj;
        const double* __restrict pb = ezg + o0 + sk;
        const double* __restrict pc = ezg + o0 + sj + sk;
        double* __restrict r = bZG;
#pragma omp simd reduction(+ : sum_zg)
        for (int i = 1; i <= ni; ++i) {
          const double v = 0.25 * (p0[i] + pa[i] + pb[i] + pc[i]);
          r[i] = v;
          sum_zg += v;
        }
      }
      if (std::isnan(sum_zg))
        for (int i = 1; i <= ni; ++i)
          if (std::isnan(bZG[i])) {
            const std::ptrdiff_t o = o0 + i;
            bad = true;
            if (report) {
              print_line("dzdguc nan", i, j, k, ezg[o], ezg[o + sj], ezg[o + sk], ezg[o + sj + sk]);
              debug_stop_if_set();
            }
            bZG[i] = 0.0;
          }
      const bool vert = forms.stores_vertical(k);
      if (vert) {
        double* __restrict const d = DZDGUc.data() + o0;
        const double* __restrict const z = bZG;
#pragma omp simd
        for (int i = 1; i <= ni; ++i) d[i] = z[i];
      }
      mean4(ezy, o0, 1, sk, sk + 1, bZY, vert ? DZDYIc.data() : nullptr, o0);
      mean4(ezt, o0, 1, sj, sj + 1, bZT, vert ? DZDTUc.data() : nullptr, o0);

      // Inverse base vectors: those the step reads on this layer.
      {
        double* __restrict pGX = horizontal_inverse(0).data() + o0;
        double* __restrict pGY = horizontal_inverse(1).data() + o0;
        double* __restrict pYX = horizontal_inverse(2).data() + o0;
        double* __restrict pYY = horizontal_inverse(3).data() + o0;
        double* __restrict pTX = DTUDXc.data() + o0;
        double* __restrict pTY = DTUDYc.data() + o0;
        double* __restrict pTZ = DTUDZc.data() + o0;
        if (forms.horizontal_inverse && vert) {
          inverse_row<true, true>(bXG, bYG, bZG, bXY, bYY, bZY, bZT, P + kHTZ * len, pGX, pGY, pYX, pYY, pTX, pTY, pTZ);
        } else if (vert) {
          inverse_row<false, true>(bXG, bYG, bZG, bXY, bYY, bZY, bZT, P + kHTZ * len, pGX, pGY, pYX, pYY, pTX, pTY, pTZ);
        } else {
          inverse_row<false, false>(bXG, bYG, bZG, bXY, bYY, bZY, bZT, P + kHTZ * len, pGX, pGY, pYX, pYY, pTX, pTY, pTZ);
        }
      }

      // Covariant metric.
      {
        double* __restrict p11 = g11_c.data() + o0;
        double* __restrict p12 = g12_c.data() + o0;
        double* __restrict p13 = g13_c.data() + o0;
        double* __restrict p22 = g22_c.data() + o0;
        double* __restrict p23 = g23_c.data() + o0;
        double* __restrict p33 = g33_c.data() + o0;
        double* __restrict c11 = b11;
        double* __restrict c12 = b12;
        double* __restrict c13 = b13;
        double* __restrict c22 = b22;
        double* __restrict c23 = b23;
        double* __restrict c33 = b33;
        const double* __restrict h11 = P + kH11 * len;
        const double* __restrict h22 = P + kH22 * len;
        const double* __restrict h12 = P + kH12 * len;
#pragma omp simd
        for (int i = 1; i <= ni; ++i) {
          const int o = i;
          const double zg = bZG[i], zy = bZY[i], zt = bZT[i];
          const double g11 = h11[i] + zg * zg;
          const double g22 = h22[i] + zy * zy;
          const double g33 = zt * zt;
          const double g12 = h12[i] + zg * zy;
          const double g13 = zg * zt;
          const double g23 = zy * zt;
          c11[i] = g11;
          c12[i] = g12;
          c13[i] = g13;
          c22[i] = g22;
          c23[i] = g23;
          c33[i] = g33;
          p11[o] = g11;
          p12[o] = g12;
          p13[o] = g13;
          p22[o] = g22;
          p23[o] = g23;
          p33[o] = g33;
        }
      }

      // Determinant, its square root, contravariant metric from the
      // cofactors (0 in a cell without volume).
      {
        double* const prg = rgd_c.data();
        double* const q11 = gi11_c.data();
        double* const q12 = gi12_c.data();
        double* const q13 = gi13_c.data();
        double* const q22 = gi22_c.data();
        double* const q23 = gi23_c.data();
        double* const q33 = gi33_c.data();
        double* __restrict const rrg = prg + o0;
        double* __restrict const r11 = q11 + o0;
        double* __restrict const r12 = q12 + o0;
        double* __restrict const r13 = q13 + o0;
        double* __restrict const r22 = q22 + o0;
        double* __restrict const r23 = q23 + o0;
        double* __restrict const r33 = q33 + o0;
        // Every quotient is stored (a row without a branch vectorises);
        // a square root that is not a number keeps the value of the
        // previous call. The sum of the roots (never negative) is not a
        // number only if one of them is not; the cells with g = 0 are
        // counted and set to zero after.
        double roots = 0.0, flat = 0.0;
#pragma omp simd reduction(+ : roots, flat)
        for (int i = 1; i <= ni; ++i) {
          const double g11 = b11[i], g12 = b12[i], g13 = b13[i];
          const double g22 = b22[i], g23 = b23[i], g33 = b33[i];
          const double g = det3_of(g11, g12, g13, g12, g22, g23, g13, g23, g33);
          const double rg = std::sqrt(g);
          roots += rg;
          rrg[i] = std::isnan(rg) ? rrg[i] : rg;
          flat += g == 0.0 ? 1.0 : 0.0;
          r11[i] = (g22 * g33 - g23 * g23) / g;
          r22[i] = (g11 * g33 - g13 * g13) / g;
          r33[i] = (g11 * g22 - g12 * g12) / g;
          r12[i] = (g23 * g13 - g12 * g33) / g;
          r13[i] = (g12 * g23 - g13 * g22) / g;
          r23[i] = (g13 * g12 - g23 * g11) / g;
        }
        if (std::isnan(roots) || flat != 0.0)
          for (int i = 1; i <= ni; ++i) {
            const double g11 = b11[i], g12 = b12[i], g13 = b13[i];
            const double g22 = b22[i], g23 = b23[i], g33 = b33[i];
            const double g = det3_of(g11, g12, g13, g12, g22, g23, g13, g23, g33);
            const double rg = std::sqrt(g);
            if (std::isnan(rg)) {
              bad = true;
              if (report) {
                print_line("rgd_c", i, j, k, rg, g11, g12, g13, g22, g23, g33, g);
                print_line("DXDGUc,DYDGUc,DZDGUc", bXG[i], bYG[i], bZG[i]);
                print_line("zpc, zb", zpc(i, j), zb(i, j));
                print_line(ZP(i, j, 1), ZP(i, j, nz));
                print_line(ZP(i + 1, j, 1), ZP(i + 1, j, nz));
                print_line(ZP(i, j + 1, 1), ZP(i, j + 1, nz));
                print_line(ZP(i + 1, j + 1, 1), ZP(i + 1, j + 1, nz));
                debug_stop_if_set();
              }
            }
            if (g == 0.0) r11[i] = r22[i] = r33[i] = r12[i] = r13[i] = r23[i] = 0.0;
          }
      }
    }
  return bad;
}

// Centre terms: every one of the cells i = 1..ni, rows j = jlo..jhi,
// layers 0..nl+1, the rows (j, k) shared out among the threads of the
// region (every thread calls). A layer with a row that met a NaN is done
// again, in order, with its reports.
// With interior_only set (walls_mirror_rows) the rows 1 .. nj alone are
// formed and reported: the ghost fill writes the others, and the edge
// differences of the ghost rows they would read have not been formed.
void centre_terms_team(int jlo, bool plan, const CentreForms& forms, bool interior_only) {
  const int jhi = nj + 1 - j_REP;
  const int rows = jhi - jlo + 1;
  unsigned char* const bad = centre_bad.data();
  const int j0 = interior_only ? 1 : jlo;
  const int j1 = interior_only ? int(nj) : jhi;
  {
    const TeamRows all(0, nl + 1, j0, j1);
    int first = 0, end = 0;
    all.mine(first, end);
    const ShareClock clock;
    for (int r = first; r < end; ++r) {
      const int k = all.k_of(r), j = all.j_of(r);
      bad[std::size_t(k) * rows + (j - jlo)] = centre_row(j, k, plan, false, forms) ? 1 : 0;
    }
  }
#pragma omp barrier
  bool any = false;
  for (std::size_t q = 0; q < centre_bad.size(); ++q) any = any || bad[q] != 0;
  if (!any) return;
#pragma omp single
  for (int k = 0; k <= nl + 1; ++k) {
    bool b = false;
    for (int j = j0; j <= j1; ++j) b = b || bad[std::size_t(k) * rows + (j - jlo)] != 0;
    if (b)
      for (int j = j0; j <= j1; ++j) centre_row(j, k, plan, true, forms);
  }
}

// Ghost cells of the centre terms: the horizontal Cartesian pairs of the
// base vectors and their inverses reflected in the bank's tangent,
// every other term (grid indices and z components only) by its sign
// pattern, which holds whichever way the bank runs. Only the layers a call
// has stored (forms) are filled. The fields of the set and the pairs are
// distinct: the set's fill goes on into the pairs' without a barrier, and
// the barrier of the last pair completes both.
void centre_ghosts_team(const CentreForms& forms) {
  // The top layer nl alone of the terms stored only there.
  auto vert = [&](Array3<double>& a) {
    const auto v = a.view();
    return forms.vertical_all ? v : v.window(box3(v.lo(0), v.hi(0), v.lo(1), v.hi(1), nl, nl));
  };
  cBCn_set_team_nowait({{rgd_c, "b", "cen", "+++"},
            {vert(DZDGUc), "b", "cen", "+-+"},
            {vert(DZDYIc), "b", "cen", "-+-"},
            {vert(DZDTUc), "b", "cen", "+++"},
            {DTUDZc, "b", "cen", "+++"},
            {g11_c, "b", "cen", "+++"},
            {g12_c, "b", "cen", "---"},
            {g13_c, "b", "cen", "+-+"},
            {g22_c, "b", "cen", "+++"},
            {g23_c, "b", "cen", "-+-"},
            {g33_c, "b", "cen", "+++"},
            {gi11_c, "b", "cen", "+++"},
            {gi12_c, "b", "cen", "---"},
            {gi13_c, "b", "cen", "+-+"},
            {gi22_c, "b", "cen", "+++"},
            {gi23_c, "b", "cen", "-+-"},
            {gi33_c, "b", "cen", "+++"}});
  if (forms.horizontal_inverse) {
    cBCn_pair_team(horizontal_inverse(0), horizontal_inverse(1), "b", "cen", "+++", "---");
    cBCn_pair_team(horizontal_inverse(2), horizontal_inverse(3), "b", "cen", "---", "+++");
  }
  cBCn_pair_team(vert(DTUDXc), vert(DTUDYc), "b", "cen", "+-+", "-+-");
}

// Ghost cells of the horizontal base vectors, and the terms that vanish
// because the k lines are vertical (dx/dTU, dy/dTU at centres and nodes,
// dGU/dz, dYI/dz at centres and their faces), which share the store's array
// of zeros: plan terms, formed once.
void plan_ghosts_and_zeros() {
  cBCn_pair(DXDGUc, DYDGUc, "b", "cen", "+++", "---");
  cBCn_pair(DXDYIc, DYDYIc, "b", "cen", "---", "+++");
  zero_field.zero();
}

// Node and face terms: the centre terms carried to the nodes and the three
// faces (the symmetric partners g_ba, g^ba share the storage of g_ab,
// g^ab). Fields with grid indices only (metric, Jacobian, z components)
// take their sign patterns, which hold for any bank direction; the
// horizontal Cartesian pairs of the base vectors and their inverses are
// reflected in the bank's tangent.
//
// The node base vectors are not formed here: the node velocities, their only
// reader, form them one level at a time (grid/node_velocity.cpp).
// Called by every thread of a region, as the transfers it makes.
// With whole unset (the step's vertical update) only what the step reads is
// formed: the horizontal inverse base
// vectors at u- and v-faces not at all (the wind stress and the initial face
// velocities read them at start), the w-face terms of the surface
// kinematics and of the surface curvature (the inverse vector dTU/dx, the
// cross term g^12) only on the surface level, and the diagonal covariant
// terms g_11, g_22, g_33 at the nodes only for the non-linear closures,
// whose edge stresses take the full edge metric from them, and with
// driftwood, whose random walk scales the node Reynolds stresses by them on
// the grid of the step (the result sets, their other readers, follow a full
// METRIC). The base vectors dz/dGU,
// dz/dYI, dz/dTU at the w-faces have no reader and are not stored.
//
// The transfers write distinct destinations from sources that nothing here
// writes, so they run one after another without a barrier between them;
// one barrier ends them all (ghost values included) before the terms formed
// from their results: the reciprocal lengths, the fills of the Cartesian
// pairs (whose ghost cells the transfers leave to them) and the Christoffel
// symbols.
void node_and_face_terms_team(bool whole) {
  // Nodes (the diagonal covariant terms last).
  {
    const CenTransfer t[] = {
        {g12_c, g12_g, "---"},    {g13_c, g13_g, "+-+"},    {g23_c, g23_g, "-+-"},
        {rgd_c, rgd_g, "+++"},    {gi11_c, gi11_g, "+++"},  {gi12_c, gi12_g, "---"},
        {gi13_c, gi13_g, "+-+"},  {gi22_c, gi22_g, "+++"},  {gi23_c, gi23_g, "-+-"},
        {gi33_c, gi33_g, "+++"},  {DTUDZc, DTUDZ_g, "+++"}, {g11_c, g11_g, "+++"},
        {g22_c, g22_g, "+++"},    {g33_c, g33_g, "+++"},
    };
    const int diagonal = (whole || i_Non_L >= 2 || i_DRIFT >= 3) ? 0 : 3;
    cen_to_many_team_nowait(Stag::grd, t, int(std::size(t)) - diagonal);
  }
  // u-faces (the bed slopes last: they exist only with bed load).
  const int slopes = DZDGU_up.allocated() ? 0 : 2;
  {
    const CenTransfer t[] = {
        {g11_c, g11_up, "+++"},   {g12_c, g12_up, "---"},     {g13_c, g13_up, "+-+"},
        {g22_c, g22_up, "+++"},   {g23_c, g23_up, "-+-"},     {g33_c, g33_up, "+++"},
        {rgd_c, rgd_up, "+++"},   {gi11_c, gi11_up, "+++"},   {gi12_c, gi12_up, "---"},
        {gi13_c, gi13_up, "+-+"}, {gi22_c, gi22_up, "+++"},   {gi33_c, gi33_up, "+++"},
        {DZDGUc, DZDGU_up, "+-+"}, {DZDYIc, DZDYI_up, "-+-"},
    };
    cen_to_many_team_nowait(Stag::upp, t, int(std::size(t)) - slopes);
    if (whole) {
      const CenTransfer b[] = {{horizontal_inverse(0), DGUDX_up, nullptr},
                                  {horizontal_inverse(1), DGUDY_up, nullptr}};
      cen_to_many_team_nowait(Stag::upp, b, 2);
    }
  }
  // v-faces.
  {
    const CenTransfer t[] = {
        {g11_c, g11_vp, "+++"},   {g12_c, g12_vp, "---"},     {g13_c, g13_vp, "+-+"},
        {g22_c, g22_vp, "+++"},   {g23_c, g23_vp, "-+-"},     {g33_c, g33_vp, "+++"},
        {rgd_c, rgd_vp, "+++"},   {gi11_c, gi11_vp, "+++"},   {gi12_c, gi12_vp, "---"},
        {gi22_c, gi22_vp, "+++"}, {gi23_c, gi23_vp, "-+-"},   {gi33_c, gi33_vp, "+++"},
        {DZDGUc, DZDGU_vp, "+-+"}, {DZDYIc, DZDYI_vp, "-+-"},
    };
    cen_to_many_team_nowait(Stag::vpp, t, int(std::size(t)) - slopes);
    if (whole) {
      const CenTransfer b[] = {{horizontal_inverse(2), DYIDX_vp, nullptr},
                                  {horizontal_inverse(3), DYIDY_vp, nullptr}};
      cen_to_many_team_nowait(Stag::vpp, b, 2);
    }
  }
  // w-faces.
  {
    const CenTransfer t[] = {
        {g11_c, g11_wp, "+++"},   {g12_c, g12_wp, "---"},   {g13_c, g13_wp, "+-+"},
        {g22_c, g22_wp, "+++"},   {g23_c, g23_wp, "-+-"},   {g33_c, g33_wp, "+++"},
        {rgd_c, rgd_wp, "+++"},   {gi11_c, gi11_wp, "+++"}, {gi13_c, gi13_wp, "+-+"},
        {gi22_c, gi22_wp, "+++"}, {gi23_c, gi23_wp, "-+-"}, {gi33_c, gi33_wp, "+++"},
    };
    cen_to_many_team_nowait(Stag::wpp, t, int(std::size(t)));
    const CenTransfer s[] = {
        {gi12_c, gi12_wp, "---"},    {DTUDZc, DTUDZ_wp, "+++"},   {DTUDXc, DTUDX_wp, nullptr},
        {DTUDYc, DTUDY_wp, nullptr},
    };
    if (whole)
      cen_to_many_team_nowait(Stag::wpp, s, int(std::size(s)));
    else
      cen_to_many_team_nowait(Stag::wpp, s, int(std::size(s)), nz, nz);
  }
#pragma omp barrier
  // The fills of the Cartesian pairs below go on without a barrier: the
  // pairs are distinct, and the Christoffel symbols that follow neither
  // read nor write them; the barrier that ends the symbols' loop completes
  // them.
  if (whole) {
    cBCn_pair_team_nowait(DGUDX_up, DGUDY_up, "n", "upp", "+++", "---");
    cBCn_pair_team_nowait(DYIDX_vp, DYIDY_vp, "n", "vpp", "---", "+++");
  }
  // 1/sqrt(g11): turns a streamwise speed into the contravariant U; 0 on
  // closed faces, whose metric is 0. Read in the steps only by the inflow
  // profile on the faces i = 1 .. i_IN_section (1 with a dry inlet): the
  // step forms those columns alone. No barrier at the end: nothing below
  // reads or writes it.
  {
    const int i_hi = whole ? nx + 1 : std::min(int(nx) + 1, std::max(1, int(i_IN_section)));
    const auto g = g11_up.view();
    const auto r = rsg11_up.view();
#pragma omp for collapse(2) schedule(static) nowait
    for (int k = 0; k <= nl + 1; ++k)
      for (int j = -1; j <= ny; ++j) {
        const double* __restrict a = &g(-1, j, k);
        double* __restrict q = &r(-1, j, k);
        const int n = i_hi + 2;
#pragma omp simd
        for (int i = 0; i < n; ++i) q[i] = a[i] == 0.0 ? 0.0 : 1.0 / std::sqrt(a[i]);
      }
  }
  // 1/sqrt(g33), with suspended sediment only (its settling); no barrier
  // either.
  if (rsg33_wp.allocated()) {
    const auto g = g33_wp.view();
    const auto r = rsg33_wp.view();
#pragma omp for collapse(2) schedule(static) nowait
    for (int k = 0; k <= nl + 2; ++k)
      for (int j = -1; j <= ny; ++j) {
        const double* __restrict a = &g(-1, j, k);
        double* __restrict q = &r(-1, j, k);
        const int n = nx + 2;
#pragma omp simd
        for (int i = 0; i < n; ++i) q[i] = a[i] == 0.0 ? 0.0 : 1.0 / std::sqrt(a[i]);
      }
  }
  cBCn_pair_team_nowait(DTUDX_wp, DTUDY_wp, "n", "wpp", "+-+", "-+-");
}

}  // namespace

// The edge differences, the centre terms and their ghosts, the node and
// face terms and the Christoffel symbols run in that order in one region
// (METRIC_z); METRIC first forms the plan part of the edge differences on
// one thread and then runs two regions, around the plan ghosts. Each part
// shares its rows among the team and ends in a barrier where the next part
// reads what it has written, ghosts included: the edge differences before
// the centre terms, the centre terms before their ghosts, the ghosts before
// the transfers (which also orders the held row classes before them), and
// the transfers before the Christoffel symbols. Nothing here
// changes the cell flags: the transfers take their row classes from those
// held for the present flags (transfer_rows_hold_team). The node and face
// terms end without a barrier of their own: the Christoffel symbols, which
// must follow them directly, read none of what is then still being filled,
// and the barrier that ends the symbols' loop completes it. The symbols'
// ghost cells end without one either (the region's end, or in METRIC_z_team
// the caller's next barrier, completes them).
void METRIC() {
  const int jlo = 2 * j_REP - 1;
  plan_edge_differences(jlo);
  size_flags(jlo);
  size_plan_rows(jlo);
  const CentreForms all;
#pragma omp parallel if (grid_threads())
  {
    z_edge_differences_team(jlo, false);
    centre_terms_team(jlo, true, all, false);
  }
  plan_rows.formed = true;
  plan_ghosts_and_zeros();
#pragma omp parallel if (grid_threads())
  {
    transfer_rows_hold_team();
    centre_ghosts_team(all);
    node_and_face_terms_team(true);
    christoffel_symbols_team();
  }
  transfer_rows_release();
}

namespace {
// The forms of the centre terms of a step, chosen by METRIC_z_prepare.
CentreForms z_forms;
}  // namespace

void METRIC_z_prepare() {
  size_flags(2 * j_REP - 1);
  z_forms = step_forms();
}

void METRIC_z_team() {
  const int jlo = 2 * j_REP - 1;
  const CentreForms forms = z_forms;
  transfer_rows_hold_team();
  const bool interior_only = walls_mirror_rows();
  z_edge_differences_team(jlo, interior_only);
  centre_terms_team(jlo, false, forms, interior_only);
  centre_ghosts_team(forms);
  node_and_face_terms_team(false);
  christoffel_symbols_team();
}

Array3<double>& horizontal_inverse_centres(int n) { return horizontal_inverse(n); }

void METRIC_z() {
  METRIC_z_prepare();
#pragma omp parallel if (grid_threads())
  METRIC_z_team();
  transfer_rows_release();
}

}  // namespace fluvia
