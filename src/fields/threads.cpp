#include "fields/threads.hpp"

#include <algorithm>
#include <cmath>

namespace fluvia {

namespace {

// The most a share moves in one step, and the bounds of a share against the
// mean: one step's times carry the noise of the machine (an interrupt, a
// thread moved to another core), so a share follows them by the square root
// of the ratio and by at most a quarter per step, and each share is held
// within a quarter and four times the mean before the shares are scaled
// back to a mean of 1 (after which a share may lie a little outside).
constexpr double kStepLow = 0.8, kStepHigh = 1.25;
constexpr double kShareLow = 0.25, kShareHigh = 4.0;

void form_edges(TeamShares& s) {
  const int nth = s.nth;
  double sum = 0.0;
  for (int t = 0; t < nth; ++t) sum += s.weight[t];
  for (int t = 0; t < nth; ++t) s.weight[t] *= nth / sum;
  double below = 0.0;
  s.edge[0] = 0;
  for (int t = 1; t < nth; ++t) {
    below += s.weight[t - 1];
    const std::int64_t e = std::llround(below * double(kShareUnit));
    s.edge[t] = std::clamp(e, s.edge[t - 1], std::int64_t(nth) * kShareUnit);
  }
  s.edge[nth] = std::int64_t(nth) * kShareUnit;
}

}  // namespace

void team_shares_update(int nth) {
  TeamShares& s = g_team_shares;
  if (nth < 2 || nth > kShareThreads) {
    s.nth = 0;
    return;
  }
  if (s.nth != nth) {
    // A new team: equal shares, timed from now on.
    s.nth = nth;
    for (int t = 0; t < nth; ++t) s.weight[t] = 1.0, g_share_busy[t].ticks = 0;
    form_edges(s);
    return;
  }
  double sum = 0.0;
  bool all = true;
  for (int t = 0; t < nth; ++t) {
    sum += double(g_share_busy[t].ticks);
    all = all && g_share_busy[t].ticks > 0;
  }
  // A thread with no timed work since the last step (a step without the
  // timed loops) tells nothing: the shares stay.
  if (all) {
    const double mean = sum / nth;
    for (int t = 0; t < nth; ++t) {
      const double f = std::sqrt(mean / double(g_share_busy[t].ticks));
      s.weight[t] = std::clamp(s.weight[t] * std::clamp(f, kStepLow, kStepHigh), kShareLow, kShareHigh);
    }
    form_edges(s);
  }
  for (int t = 0; t < nth; ++t) g_share_busy[t].ticks = 0;
}

}  // namespace fluvia
