// Adaptive time step from the Courant condition.
#include "app/cfl.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "grid/surface_nodes.hpp"
#include "fields/threads.hpp"

namespace fluvia {

namespace {
// Smaller of a candidate and x; a NaN x wins, so that it reaches dt.
inline double min_nan(double cand, double x) { return (x < cand || x != x) ? x : cand; }
inline double max_nan(double a, double b) { return (b > a || b != b) ? b : a; }
}  // namespace

namespace {
// Smallest candidate of each row j, at j.
std::vector<double> row_cand;
}  // namespace

void CFL_rows_prepare() {
  if (row_cand.size() < std::size_t(nj) + 1) row_cand.assign(std::size_t(nj) + 1, 0.0);
}

void CFL_rows_team() {
  const auto lcb = LCB.view();
  const auto zs = zpc.view();
  const auto zbed = zb.view();
  const auto g11 = g11_c.view();
  const auto g22 = g22_c.view();
  const auto g33 = g33_c.view();
  const auto u = U_up.view();
  const auto v = V_vp.view();
  const auto w = W_wp.view();

  // Smallest candidate of each row on the threads, then over the rows in
  // row order (CFL_finish): the same value (and the same first NaN) as one
  // sweep.
  double* const rc = row_cand.data();
#pragma omp for schedule(static) nowait
  for (int j = 1; j <= nj; ++j) {
    double cand = 1e8;
    for (int i = 1; i <= ni; ++i) {
      // A column closed at the top counts when water passes under the
      // closure (its surface is the top of the passage): its open cells,
      // with the wave speed over the highest of them.
      int top = nl;
      if (lcb(i, j, nl) != 0) {
        if (!passage_column(i, j)) continue;
        while (lcb(i, j, top) != 0) --top;
      }
      double h = zs(i, j) - zbed(i, j);
      if (h < 0.0) h = 0.0;
      const double c = std::sqrt(9.81 * h);
      const double a1 = c / std::sqrt(g11(i, j, top));
      const double a2 = c / std::sqrt(g22(i, j, top));
      const double a3 = c / std::sqrt(g33(i, j, top));
      for (int k = 1; k <= nl; ++k) {
        if (k > top) break;
        const double s1 = 0.5 * std::abs(u(i, j, k) + u(i + 1, j, k)) + a1;
        const double s2 = 0.5 * std::abs(v(i, j, k) + v(i, j + 1, k)) + a2;
        double s3 = 0.5 * (std::abs(w(i, j, k) + w(i, j, k + 1)) + a3);
        if (s3 < 1e-8) s3 = 1e-8;
        const double s = max_nan(max_nan(s1, s2), s3);
        cand = min_nan(cand, c_CFL / s);
      }
    }
    rc[j] = cand;
  }
}

void CFL_finish(std::int64_t kt) {
  const double* const rc = row_cand.data();
  double cand = 1e8;
  for (int j = 1; j <= nj; ++j) cand = min_nan(cand, rc[j]);
  dt = min_nan(etime / 1000.0, cand);
  if (kt % k_disp == 0) print_line("dt_new=", dt);
}

void CFL_dt(std::int64_t kt) {
  CFL_rows_prepare();
#pragma omp parallel if (grid_threads())
  {
    CFL_rows_team();
  }
  CFL_finish(kt);
}

}  // namespace fluvia
