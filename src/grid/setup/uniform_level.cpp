/*
 * Finds the level at which a section carries a given discharge in uniform flow, and sets it for
 * the hydrograph's entries. WL_eql_set calls hend_eql2_downstream for each entry, which copies the
 * end section's fields into 0-based arrays for hend_eql2 to search. The grid, roughness, slope_out
 * and Q_qht must therefore be set beforehand.
 */
#include "grid/setup/uniform_level.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/grid_input.hpp"
#include "inflow/hydrograph.hpp"

namespace fluvia {

void hend_eql2(std::int32_t n, double Q, double slope, const double* rman, const double* x,
               const double* y, const double* z, double& H, [[maybe_unused]] std::int32_t fid) {
  std::int64_t loop = 0;
  double level = 0.0;
  if (Q <= 1e-12) {
    // No discharge: the water stands at the lowest point of the section.
    level = std::numeric_limits<double>::max();
    for (std::int32_t j = 0; j < n; ++j) level = std::min(level, z[j]);
    loop = -1;
  } else {
    // Starts far from any real discharge so that the loop runs at least once; the first trial
    // level is 0, the next 5000 or -5000.
    double Qc = 1e99;
    double lo = -10000.0;
    double hi = 10000.0;
    const double rs = std::sqrt(slope);
    while (std::abs(Qc - Q) > Q / 1000.0) {
      ++loop;
      if (loop > 10000) {
        // The project file (fid) is closed by the stop.
        fatal_stop("loop_EQL > 10000 in hend_eql2 !!!!");
      }
      level = 0.5 * (lo + hi);
      Qc = 0.0;
      for (std::int32_t j = 0; j + 1 < n; ++j) {
        // Depth counts from the strip's mean bed: beds 1 and 3 at level 2.5 give 0.5 over the full
        // width, although one end stands dry.
        const double m = level - 0.5 * (z[j] + z[j + 1]);
        if (m > 0.0) {
          const double dx = x[j + 1] - x[j];
          const double dy = y[j + 1] - y[j];
          const double width = std::sqrt(dx * dx + dy * dy);
          Qc += rs / rman[j] * m * width * std::pow(m, 2.0 / 3.0);
        }
        print_line("loop_eql", z[j], z[j + 1], slope, rman[j], m);
      }
      // Discharge grows with level, so too much flow means the level sought lies below this trial.
      if (Qc > Q) {
        hi = level;
      } else {
        lo = level;
      }
    }
  }
  H = level;
  print_line("HL_dw = ", H, "loop_EQL=", loop);
}

void hend_eql2_downstream(double Q, double& H) {
  const std::size_t np = ny > 0 ? std::size_t(ny) : 0;
  std::vector<double> rman(np > 0 ? np - 1 : 0, 0.0);
  std::vector<double> x(np, 0.0), y(np, 0.0), z(np, 0.0);
  for (int j = 1; j <= nj; ++j) rman[std::size_t(j - 1)] = RMAN(ni, j);
  for (int j = 1; j <= ny; ++j) {
    x[std::size_t(j - 1)] = XP(nx, j, 1);
    y[std::size_t(j - 1)] = YP(nx, j, 1);
    z[std::size_t(j - 1)] = z8(nx, j);
  }
  hend_eql2(ny, Q, slope_out, rman.data(), x.data(), y.data(), z.data(), H, icgns);
}

void WL_eql_set() {
  for (std::int32_t m = 0; m <= n_qht; ++m) {
    double H = WL_qht(m);
    hend_eql2_downstream(Q_qht(m), H);
    WL_qht(m) = H;
  }
}

}  // namespace fluvia
