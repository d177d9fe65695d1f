/*
 * Exports the current state of the shared log table, read but not changed here, in two independent
 * forms: sphere centres as one flat particle set, and a text table with one row per sphere.
 */
#include "driftwood/drift_output.hpp"

#include <cstdint>
#include <vector>

#include "common/fixed_format.hpp"
#include "common/runtime.hpp"
#include "driftwood/wood.hpp"
#include "fields/conditions.hpp"
#include "host/dezedav.hpp"
#include "output/csv_writer.hpp"
#include "output/text_file.hpp"

namespace fluvia {

void drift3d_write_cgns() {
  std::int64_t count = 0;
  // A negative nsp counts as zero, just as the fill loop below skips such a log, so count equals
  // the number of entries written.
  for (int n = 1; n <= n_dri; ++n) count += wood(n).nsp > 0 ? wood(n).nsp : 0;
  if (count <= 0) return;

  const auto np = static_cast<std::size_t>(count);
  std::vector<double> x(np), y(np), z(np);
  std::size_t p = 0;
  for (int n = 1; n <= n_dri; ++n) {
    const wood_type& w = wood(n);
    // p runs on across logs: with 3 and 2 spheres, the second log fills entries 3 and 4.
    for (int s = 1; s <= w.nsp; ++s, ++p) {
      x[p] = w.xs(s);
      y[p] = w.ys(s);
      z[p] = w.zs(s);
    }
  }
  // The status is not acted on: a failed particle write leaves the rest of
  // the result set intact.
  CG_KOVA_WRITE_SOL_PARTICLE_POS3D_F2C(icgns, std::int32_t(count), x.data(), y.data(), z.data(),
                                       ier);
}

void drift3d_write_csv(const std::string& name, double t) {
  TextFile f(join_path(out_path, "dri_" + trim_right(name) + ".csv"));
  f.line(free_form("\"time=\",", t, ","));
  // This counts logs, not rows: logs with 3 and 0 spheres give 2 here but three rows below.
  f.line(free_form("\"number of driftwood =\",", n_dri, ","));
  f.line("\"wood#\", \"sphere#\", \"x\", \"y\", \"z\", \"lambda\", \"density\", \"length\", \"diameter\",");
  std::string s;
  for (int n = 1; n <= n_dri; ++n) {
    const wood_type& w = wood(n);
    for (int m = 1; m <= w.nsp; ++m) {
      s.clear();
      append_int(s, n, 5);
      s += ',';
      append_int(s, m, 5);
      s += ',';
      // The order must match the column titles above; rho, len and dsp belong to the log and
      // repeat on each of its rows.
      for (double v : {w.xs(m), w.ys(m), w.zs(m), w.v_lambda(m), w.rho, w.len, w.dsp}) {
        append_fixed(s, v, 15, 7);
        s += ',';
      }
      del_blank(s);
      f.line(trim_right(s));
    }
  }
  f.close();
}

}  // namespace fluvia
