#include "grid/setup/geo_corr.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"

namespace fluvia {

namespace {

// The factor that brings a depth ratio just below its limit, 1.01 as the
// single-precision constant it has always been.
constexpr double ratio_margin = 1.0099999904632568;

// Examines the edge from node (i1, j1) to node (i2, j2) and corrects its two
// bed nodes when the depth slope or ratio is beyond its limit. Returns true
// when it made a correction.
bool examine_edge(int i1, int j1, int i2, int j2, int i_msg, int j_msg, const char* sl_text,
                  const char* rt_text) {
  const double z1 = ZP(i1, j1, 1);
  const double z2 = ZP(i2, j2, 1);
  const double h1 = ZP(i1, j1, nz) - z1;
  const double h2 = ZP(i2, j2, nz) - z2;
  const double dx = XP(i2, j2, 1) - XP(i1, j1, 1);
  const double dy = YP(i2, j2, 1) - YP(i1, j1, 1);
  const double L = std::sqrt(dx * dx + dy * dy);
  const double s = (h2 - h1) / L;
  double r = 1.0;
  if (!(i_WAD == 1 || std::min(h1, h2) < H_min)) r = std::max(h1, h2) / std::min(h1, h2);

  if (std::abs(s) > SL_LIMIT) {
    print_line(sl_text, i_msg, j_msg, s);
    const double d = 0.5 * L * (std::abs(s) - SL_LIMIT);
    if (s > 0.0) {
      ZP(i1, j1, 1) = z1 - d;
      ZP(i2, j2, 1) = z2 + d;
    } else {
      ZP(i1, j1, 1) = z1 + d;
      ZP(i2, j2, 1) = z2 - d;
    }
    return true;
  }
  if (r > RT_LIMIT) {
    print_line(rt_text, i_msg, j_msg, r);
    if (h2 > h1) {
      const double d = ratio_margin * (h2 - RT_LIMIT * h1) / (RT_LIMIT + 1.0);
      ZP(i1, j1, 1) = z1 - d;
      ZP(i2, j2, 1) = z2 + d;
    } else {
      const double d = ratio_margin * (h1 - RT_LIMIT * h2) / (RT_LIMIT + 1.0);
      ZP(i1, j1, 1) = z1 + d;
      ZP(i2, j2, 1) = z2 - d;
    }
    return true;
  }
  return false;
}

}  // namespace

int geo_corr() {
  if (i_GEOCORR == 1) {
    SL_LIMIT = 2.0;
    RT_LIMIT = 3.0;
  }

  // Bottom-layer closed-cell flags as they stand on entry; corrections here
  // do not change them.
  Array2<std::int32_t> closed("geo_corr closed", box2(-2, nx + 2, -3, ny + 2));
  const auto& src = (i_WAD == 0) ? LCB : icb_fx;
  for (int j = -3; j <= ny + 2; ++j)
    for (int i = -2; i <= nx + 2; ++i) closed(i, j) = src(i, j, 1);

  // Periodic ends leave out their last node line (an image of the first);
  // a negative switch value, reported elsewhere, must not reach ghost nodes.
  const int irep = std::max(i_REP, 0);
  const int jrep = std::max(j_REP, 0);

  int sweep = 0;
  for (;;) {
    ++sweep;
    print_line("loop=", sweep);
    if (sweep >= 100) return sweep - 1;
    int count = 0;

    // Edges along the first direction, between nodes (i, j) and (i+1, j).
    for (int j = 1; j <= ny - jrep; ++j)
      for (int i = 1; i <= nx - 1 - irep; ++i) {
        if (closed(i, j - 1) == 1 && closed(i, j) == 1) continue;
        if (examine_edge(i, j, i + 1, j, i, j, "SL_BED X", "RT_BED X")) ++count;
      }
    // Edges along the second direction, between nodes (i, j) and (i, j+1).
    for (int j = 1; j <= ny - 1; ++j)
      for (int i = 1; i <= nx - irep; ++i) {
        if (closed(i - 1, j) == 1 && closed(i, j) == 1) continue;
        if (examine_edge(i, j, i, j + 1, i, j, "SL_BED Y", "RT_BED Y")) ++count;
      }

    if (count == 0) return sweep;
  }
}

}  // namespace fluvia
