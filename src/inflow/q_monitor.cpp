#include "inflow/q_monitor.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <omp.h>

#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/threads.hpp"

namespace fluvia {

namespace {
// Section discharges i = -1..nx+1, stored at i + 1, and the NaN marks of the
// sections; kept between calls so that a step does not allocate.
std::vector<double> q_store;
std::vector<unsigned char> nan_store;
}  // namespace

void Q_monitor_prepare() {
  const std::size_t n = std::size_t(nx) + 3;
  if (q_store.size() != n) {
    q_store.assign(n, 0.0);
    nan_store.assign(n, 0);
  }
}

FLUVIA_WIDE_LOOPS
void Q_monitor_sections_team() {
  // The sections go to the threads in blocks (the split of the team's
  // shares), each thread summing its own block layer by layer along i: a
  // section's sum takes its faces in the same order as on one thread (j,
  // then k). A NaN stays in the sum once met, so the sum's end tells
  // whether a NaN was met. Each thread writes only its own sections, so the
  // loop ends without a barrier.
  double* const q = q_store.data();
  unsigned char* const bad = nan_store.data();
  const auto L = LCB.view();
  const auto F = Uflx_up.view();
  int first = 0, end = 0;
  TeamRows(0, 0, -1, nx + 1).block(omp_get_thread_num(), omp_get_num_threads(), first, end);
  const int i0 = first - 1, i1 = end - 2;
  for (int i = i0; i <= i1; ++i) q[i + 1] = 0.0;
  double* const qs = q + 1;
  for (int j = 1; j <= nj; ++j)
    for (int k = 1; k <= nl; ++k) {
      const auto* __restrict c = &L(0, j, k);
      const double* __restrict f = &F(0, j, k);
      // A face with a closed cell on either side adds +0.0 instead of being
      // skipped, which keeps the sum's bits: a sum that starts at +0.0 never
      // becomes -0.0 (an exact zero sum of two numbers is +0.0 unless both
      // are -0.0), and x + 0.0 is x for every other x, NaN and infinities
      // included. Without the branch the row vectorises.
#pragma omp simd
      for (int i = i0; i <= i1; ++i) qs[i] += (c[i - 1] + c[i] == 0) ? f[i] : 0.0;
    }
  for (int i = i0; i <= i1; ++i) bad[i + 1] = std::isnan(q[i + 1]) ? 1 : 0;
}

void boundary_volumes_add(double step) {
  Vol_in += step * Q_end_in;
  Vol_out += step * Q_end_out;
}

void Q_monitor_report(double& QUD, std::int64_t KT) {
  auto q_sec = [&](int i) -> double { return q_store[std::size_t(i + 1)]; };
  // The first section (lowest i) that met a NaN is summed again in order
  // and reported.
  for (int i = -1; i <= nx + 1; ++i) {
    if (!nan_store[std::size_t(i + 1)]) continue;
    double s = 0.0;
    for (int j = 1; j <= nj; ++j)
      for (int k = 1; k <= nl; ++k) {
        if (LCB(i - 1, j, k) + LCB(i, j, k) != 0) continue;
        s += Uflx_up(i, j, k);
        if (std::isnan(s)) {
          print_line("q nan", i, j, k, Uflx_up(i, j, k), zpc(i, j), zb(i, j));
          stop_with_status(1);
        }
      }
  }

  const int i_first = (i_REP == 1) ? 1 : 2;
  const int i_last = (i_REP == 1) ? nx - 1 : nx;
  double sum = 0.0;
  for (int i = i_first; i <= i_last; ++i) sum += q_sec(i);
  if (std::isnan(sum)) fatal_stop("Q takes NaN value! Check dt and other conditions !", "We suspend computation !!");
  QUD = sum / ni;

  // The console lines of the monitor go out as one piece of text: the same
  // lines as one print each, in one write and flush.
  static std::string text;
  text.clear();
  auto line = [](const auto&... a) {
    if (!text.empty()) text += '\n';
    ((text += ' ', text += fmt_value(a)), ...);
  };
  const bool disp = (k_disp > 0 && KT % k_disp == 0);
  if (disp) line("Current-Q & Target-Q", QUD, Q_hyd);
  if (KT % 500 == 0) {
    // 1/SLOPE rounded; a slope of 0 or NaN has no whole-number reciprocal.
    const double n = std::trunc(1.0 / SLOPE + 0.5);
    if (std::fabs(n) < 9.0e18)
      line("SLOPE = 1 /", static_cast<long long>(n));
    else
      line("SLOPE = 1 /", n);
  }
  if (disp) {
    const int every = nx / 10;
    for (int i = 1; i <= nx; ++i)
      if (i <= 10 || (every > 0 && i % every == 0)) line("q=", i, q_sec(i));
  }
  if (!text.empty()) write_line_text(text);
}

void Q_monitor(double& QUD, std::int64_t KT) {
  Q_monitor_prepare();
#pragma omp parallel if (grid_threads())
  {
    Q_monitor_sections_team();
  }
  Q_monitor_report(QUD, KT);
}

void record_end_discharges() {
  auto section = [](int i) {
    double q = 0.0;
    for (int k = 1; k <= nl; ++k)
      for (int j = 1; j <= nj; ++j)
        if (LCB(i - 1, j, k) + LCB(i, j, k) == 0) q += Uflx_up(i, j, k);
    return q;
  };
  Q_end_in = section(1);
  Q_end_out = section(nx);
}

}  // namespace fluvia
