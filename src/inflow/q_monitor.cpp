#include "inflow/q_monitor.hpp"

#include <cmath>
#include <vector>

#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"

namespace fluvia {

void Q_monitor(double& QUD, std::int64_t KT) {
  // Section discharges i = -1..nx+1, stored at i + 1; kept between calls so
  // that a step does not allocate.
  static std::vector<double> q_store;
  q_store.assign(std::size_t(nx) + 3, 0.0);
  auto q_sec = [&](int i) -> double& { return q_store[std::size_t(i + 1)]; };

  for (int i = -1; i <= nx + 1; ++i) {
    for (int j = 1; j <= nj; ++j) {
      for (int k = 1; k <= nl; ++k) {
        if (LCB(i - 1, j, k) + LCB(i, j, k) != 0) continue;
        q_sec(i) += Uflx_up(i, j, k);
        if (std::isnan(q_sec(i))) {
          print_line("q nan", i, j, k, Uflx_up(i, j, k), zpc(i, j), zb(i, j));
          stop_with_status(1);
        }
      }
    }
  }

  const int i_first = (i_REP == 1) ? 1 : 2;
  const int i_last = (i_REP == 1) ? nx - 1 : nx;
  double sum = 0.0;
  for (int i = i_first; i <= i_last; ++i) sum += q_sec(i);
  if (std::isnan(sum)) fatal_stop("Q takes NaN value! Check dt and other conditions !", "We suspend computation !!");
  QUD = sum / ni;

  const bool disp = (k_disp > 0 && KT % k_disp == 0);
  if (disp) print_line("Current-Q & Target-Q", QUD, Q_hyd);
  if (KT % 500 == 0) {
    // 1/SLOPE rounded; a slope of 0 or NaN has no whole-number reciprocal.
    const double n = std::trunc(1.0 / SLOPE + 0.5);
    if (std::fabs(n) < 9.0e18)
      print_line("SLOPE = 1 /", static_cast<long long>(n));
    else
      print_line("SLOPE = 1 /", n);
  }
  if (disp) {
    const int every = nx / 10;
    for (int i = 1; i <= nx; ++i)
      if (i <= 10 || (every > 0 && i % every == 0)) print_line("q=", i, q_sec(i));
  }
}

}  // namespace fluvia
