// Surface-tension share of the free-surface pressure from the discrete mean
// curvature of the water surface.
#include "flow/surface_tension.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

#include "boundary/ghost_fill.hpp"
#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/threads.hpp"
#include "fields/wide_loops.hpp"

namespace fluvia {

namespace {
// Surface-centre coordinates of every column.
Array2<double> Xs, Ys;

// Ghost columns and rows of pst by the boundary switches.
void tension_ghosts(View<double, 2> pst) {
  if (i_REP == 0) {
    for (int j = 1; j <= nj; ++j) {
      pst(-1, j) = pst(1, j);
      pst(0, j) = pst(1, j);
      pst(nx, j) = pst(ni, j);
      pst(nx + 1, j) = pst(ni, j);
    }
  } else if (i_REP == 1) {
    PBCx3D(pst, -1, nx + 1, -1, ny + 1, 1, 1, "nnC+");
  } else {
    print_line("i_REP value error in SURFACE_TENSION !!!!!!");
    pause_enter();
  }
  if (j_REP == 0) {
    if (j_SBC == 1) SBCy3D(pst, -1, nx + 1, -1, ny + 1, 1, 1, "nC+");
  } else if (j_REP == 1) {
    PBCy3D(pst, -1, nx + 1, -1, ny + 1, 1, 1, "nnC+");
  } else {
    print_line("j_REP error in SURFACE_TENSION !!!!!!");
    pause_enter();
  }
}
}  // namespace

void SURFACE_TENSION_alloc() {
  const Box<2> pb = plan_column_box();
  if (!Xs.allocated() || !(Xs.box() == pb)) {
    Xs.allocate("X_surf", pb);
    Ys.allocate("Y_surf", pb);
  }
}

void SURFACE_TENSION_centres_team() {
  const auto X = Xs.view(), Y = Ys.view();
  const auto xp = XP.view(), yp = YP.view();
#pragma omp for schedule(static) nowait
  for (int j = -2; j <= ny; ++j)
    for (int i = -1; i <= nx; ++i) {
      X(i, j) = 0.25 * (xp(i, j, nz) + xp(i + 1, j, nz) + xp(i, j + 1, nz) + xp(i + 1, j + 1, nz));
      Y(i, j) = 0.25 * (yp(i, j, nz) + yp(i + 1, j, nz) + yp(i, j + 1, nz) + yp(i + 1, j + 1, nz));
    }
}

namespace {

// The rows of one row j of columns that the curvature reads: the surface
// centres X, Y and the level z of the rows j - 1, j, j + 1 (m, 0, p); the
// flags of the top cells of the row (l) and their open fractions f of the
// same three rows; the surface nodes of the node rows j and j + 1 (0, 1);
// and the metric of the top face of the columns (t the grid velocity
// gradients, a11, a12, a22, a33 the contravariant metric).
struct TensionRow {
  const double *Xm, *X0, *Xp, *Ym, *Y0, *Yp, *zm, *z0, *zp;
  const std::int32_t* l;
  const double *fm, *f0, *fp;
  const double *x0, *x1, *y0, *y1, *h0, *h1;
  const double *tx, *ty, *tz, *a11, *a12, *a22, *a33;
  double* out;
};

// One row of the surface-tension share, columns 1..n: the discrete mean
// curvature H of the surface from the differences of the surface centres
// to the open neighbours, pst = -2 H sten / 1000; 0 in a column closed at
// its top. Every column is formed (a loop without choices) and the closed
// ones take 0.
FLUVIA_WIDE_LOOPS
void tension_row(const TensionRow& r, int n, double sc) {
  using R = const double* __restrict;
  R Xm = r.Xm, X0 = r.X0, Xp = r.Xp, Ym = r.Ym, Y0 = r.Y0, Yp = r.Yp, zm = r.zm, z0 = r.z0, zp = r.zp;
  R fm = r.fm, f0 = r.f0, fp = r.fp;
  R x0 = r.x0, x1 = r.x1, y0 = r.y0, y1 = r.y1, h0 = r.h0, h1 = r.h1;
  R tx = r.tx, ty = r.ty, tz = r.tz, a11 = r.a11, a12 = r.a12, a22 = r.a22, a33 = r.a33;
  const std::int32_t* __restrict l = r.l;
  double* __restrict out = r.out;
#pragma omp simd
  for (int i = 1; i <= n; ++i) {
    const double e = f0[i + 1], w = f0[i - 1], nn = fp[i], s = fm[i];
    auto axi = [&](R c) { return e * (c[i + 1] - c[i]) + w * (c[i - 1] - c[i]); };
    auto aeta = [&](R cm, R c, R cp) { return nn * (cp[i] - c[i]) + s * (cm[i] - c[i]); };
    auto mix = [&](R P0, R P1) { return P1[i + 1] - P1[i] - P0[i + 1] + P0[i]; };
    auto d = [&](double a, double b, double c) { return a * tx[i] + b * ty[i] + c * tz[i]; };
    // Unit normal n = grad zeta / |grad zeta|, |grad zeta| = sqrt(g^33), so
    // that S is the curvature in 1/m whatever the thickness of the top
    // layer.
    const double rg33 = std::sqrt(a33[i]);
    const double S = (a11[i] / rg33) * d(axi(X0), axi(Y0), axi(z0)) +
                     (2.0 * a12[i] / rg33) * d(mix(x0, x1), mix(y0, y1), mix(h0, h1)) +
                     (a22[i] / rg33) * d(aeta(Xm, X0, Xp), aeta(Ym, Y0, Yp), aeta(zm, z0, zp));
    const double H = 0.5 * S;
    const double v = -2.0 * H * sc;
    const std::uint64_t keep = std::uint64_t(0) - std::uint64_t(l[i] != 1);
    out[i] = std::bit_cast<double>(std::bit_cast<std::uint64_t>(v) & keep);
  }
}

}  // namespace

void SURFACE_TENSION_rows_team(View<double, 2> pst) {
  const auto X = Xs.view(), Y = Ys.view();
  const double sc = sten / 1000;
  const auto z = zpc.view();
  const auto L = LCB.view();
  const auto F = FLCB.view();
  const auto xp = XP.view(), yp = YP.view(), zp = ZP.view();
  const auto tx = DTUDX_wp.view(), ty = DTUDY_wp.view(), tz = DTUDZ_wp.view();
  const auto a11 = gi11_wp.view(), a12 = gi12_wp.view(), a22 = gi22_wp.view(), a33 = gi33_wp.view();
#pragma omp for schedule(static) nowait
  for (int j = 1; j <= nj; ++j) {
    const TensionRow r{&X(0, j - 1),      &X(0, j),         &X(0, j + 1),      &Y(0, j - 1),      &Y(0, j),
                       &Y(0, j + 1),      &z(0, j - 1),     &z(0, j),          &z(0, j + 1),      &L(0, j, nl),
                       &F(0, j - 1, nl),  &F(0, j, nl),     &F(0, j + 1, nl),  &xp(0, j, nz),     &xp(0, j + 1, nz),
                       &yp(0, j, nz),     &yp(0, j + 1, nz), &zp(0, j, nz),    &zp(0, j + 1, nz), &tx(0, j, nz),
                       &ty(0, j, nz),     &tz(0, j, nz),    &a11(0, j, nz),    &a12(0, j, nz),    &a22(0, j, nz),
                       &a33(0, j, nz),    &pst(0, j)};
    tension_row(r, ni, sc);
  }
}

void SURFACE_TENSION_ghosts(View<double, 2> pst) { tension_ghosts(pst); }

void SURFACE_TENSION_team(View<double, 2> pst) {
#pragma omp single
  SURFACE_TENSION_alloc();
  // Rows go to the threads; the curvature reads the surface centres of the
  // neighbouring rows, so it starts once every row of them is done.
  SURFACE_TENSION_centres_team();
#pragma omp barrier
  SURFACE_TENSION_rows_team(pst);
#pragma omp barrier
#pragma omp single
  tension_ghosts(pst);
}

void SURFACE_TENSION(View<double, 2> pst) {
  // A plan-view field: less work than waking the threads costs, so it runs
  // on the calling thread.
  SURFACE_TENSION_team(pst);
}

}  // namespace fluvia
