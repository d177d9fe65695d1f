// Surface-tension share of the free-surface pressure from the discrete mean
// curvature of the water surface.
#include "flow/surface_tension.hpp"

#include <cmath>

#include "boundary/ghost_fill.hpp"
#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/threads.hpp"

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
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) {
      if (L(i, j, nl) == 1) {
        pst(i, j) = 0.0;
        continue;
      }
      const double e = F(i + 1, j, nl), w = F(i - 1, j, nl), n = F(i, j + 1, nl), s = F(i, j - 1, nl);
      auto axi = [&](auto c) { return e * (c(i + 1, j) - c(i, j)) + w * (c(i - 1, j) - c(i, j)); };
      auto aeta = [&](auto c) { return n * (c(i, j + 1) - c(i, j)) + s * (c(i, j - 1) - c(i, j)); };
      auto mix = [&](auto P) { return P(i + 1, j + 1, nz) - P(i, j + 1, nz) - P(i + 1, j, nz) + P(i, j, nz); };
      auto d = [&](double a, double b, double c) { return a * tx(i, j, nz) + b * ty(i, j, nz) + c * tz(i, j, nz); };
      // Unit normal n = grad zeta / |grad zeta|, |grad zeta| = sqrt(g^33), so
      // that S is the curvature in 1/m whatever the thickness of the top
      // layer.
      const double rg33 = std::sqrt(a33(i, j, nz));
      const double S = (a11(i, j, nz) / rg33) * d(axi(X), axi(Y), axi(z)) +
                       (2.0 * a12(i, j, nz) / rg33) * d(mix(xp), mix(yp), mix(zp)) +
                       (a22(i, j, nz) / rg33) * d(aeta(X), aeta(Y), aeta(z));
      const double H = 0.5 * S;
      pst(i, j) = -2.0 * H * sc;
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
