// A small straight channel for the output tests: rectangular plan cells of
// dx by dy, a flat bed at z = 0 (or a slope), `nl` equal layers up to the
// given depth, every interior cell fluid and the ghost layers below the bed
// and above the top closed. The metric is computed by the grid module.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "fields/conditions.hpp"
#include "fields/driftwood_fields.hpp"
#include "fields/fields.hpp"
#include "grid/metric.hpp"

namespace fluvia::test {

inline void set_sizes(int x, int y, int l) {
  nx = x;
  ny = y;
  nl = l;
  i_layer = l;
  nz = l + 1;
  ni = x - 1;
  nj = y - 1;
  nx1 = x + 1;
  ny1 = y + 1;
  nz1 = l + 2;
}

struct Channel {
  double dx = 2.0;
  double dy = 1.0;
  double depth = 0.8;
  double slope = 0.0;  // bed falls by slope * x
};

// Sizes, store, coordinates on the whole column box, cell flags, metric.
inline void make_channel(int x, int y, int l, const Channel& c = {}) {
  set_sizes(x, y, l);
  i_REP = 0;
  j_REP = 0;
  i_MR = 0;
  j_SBCr = 0;
  j_SBCl = 0;
  j_SBC = 0;
  i_CLOSED = 0;
  i_debug_stop = 0;
  alloc_all();
  drift_fields_alloc();
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        const double xx = c.dx * (i - 1);
        const double zb = -c.slope * xx;
        XP(i, j, k) = XP1(i, j, k) = xx;
        YP(i, j, k) = YP1(i, j, k) = c.dy * (j - 1);
        ZP(i, j, k) = ZP1(i, j, k) = zb + c.depth * double(k - 1) / double(nl);
      }
  for (int k = -2; k <= nl + 2; ++k)
    for (int j = -3; j <= ny + 2; ++j)
      for (int i = -2; i <= nx + 2; ++i) {
        const int closed = (k < 1 || k > nl) ? 1 : 0;
        LCB(i, j, k) = closed;
        FLCB(i, j, k) = 1.0 - closed;
        icb_fx(i, j, k) = closed;
        open_fx(i, j, k) = 1.0 - closed;
      }
  METRIC();
}

// Contravariant face velocities of a uniform flow u (m/s) along x.
inline void uniform_flow(double u, const Channel& c = {}) {
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -1; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        U_up(i, j, k) = u / c.dx;
        V_vp(i, j, k) = 0.0;
        W_wp(i, j, k) = 0.0;
      }
}

// A fresh temporary folder, removed with its content at the end.
struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/fluvia-output-XXXXXX";
    const char* p = mkdtemp(tmpl);
    path = p ? p : "";
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string file(const std::string& name) const { return path + "/" + name; }
};

}  // namespace fluvia::test
