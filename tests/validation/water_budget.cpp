#include "validation/water_budget.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/app_fixture.hpp"
#include "app/cfl.hpp"
#include "app/run.hpp"
#include "boundary/wall_law.hpp"
#include "common/runtime.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"

namespace validation {

using namespace fluvia;

double stored_volume() { return stored_volume(1, ni); }

double stored_volume(int i_first, int i_last) {
  double v = 0.0;
  for (int j = 1; j <= nj; ++j)
    for (int i = i_first; i <= i_last; ++i) {
      const double ax = XP(i + 1, j + 1, 1) - XP(i, j, 1), ay = YP(i + 1, j + 1, 1) - YP(i, j, 1);
      const double bx = XP(i, j + 1, 1) - XP(i + 1, j, 1), by = YP(i, j + 1, 1) - YP(i + 1, j, 1);
      const double area = 0.5 * std::abs(ax * by - ay * bx);
      // A dry column holds its film; its corner nodes may stand at the level
      // of the wet cells beside it, which is no water of its own.
      if (L_dry(i, j) != 0) {
        v += area * (zpc(i, j) - zb(i, j));
        continue;
      }
      double d = 0.0;
      for (int b = 0; b <= 1; ++b)
        for (int a = 0; a <= 1; ++a) d += ZP(i + a, j + b, nz) - ZP(i + a, j + b, 1);
      v += area * 0.25 * d;
    }
  return v;
}

double cell_water() {
  double v = 0.0;
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) v += area2d(i, j) * (zpc(i, j) - zb(i, j));
  return v;
}

double section_depth(int i) {
  double d = 0.0;
  for (int j = 1; j <= nj; ++j) d += zpc(i, j) - zb(i, j);
  return d / nj;
}

double section_discharge(int i) {
  double q = 0.0;
  for (int j = 1; j <= nj; ++j)
    for (int k = 1; k <= nl; ++k)
      if (LCB(i - 1, j, k) + LCB(i, j, k) == 0) q += Uflx_up(i, j, k);
  return q;
}

Budget run_with_budget(const std::string& toml, double t_end, const RunSetup& setup) {
  static apptest::TempDir dir;  // lives until the process ends with the solver's files
  {
    std::ofstream f(dir.file("case.toml"));
    f << toml;
  }
  for (const auto& [name, text] : setup.files) {
    std::ofstream f(dir.file(name));
    f << text;
  }
  const std::string project = dir.file("case.cgn");
  const std::string cmd = std::string(FLUVIA_CASE_EXE) + " " + dir.file("case.toml") + " -o " + project;
  if (std::system(cmd.c_str()) != 0) {
    ADD_FAILURE() << "fluvia-case refused the case";
    return {};
  }
  std::string arg0 = "fluvia", arg1 = project;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  set_flush_to_zero();
  time0 = 0.0;
  set_fric_table(cf_log);
  cgns_open_file(icgns, openfile, 2, argv);
  startup_sequence();
  if (setup.after_startup) setup.after_startup();

  Budget b;
  b.v0 = b.v = stored_volume();
  b.w0 = b.w = cell_water();
  std::vector<std::int32_t> dry_before;
  while (fluvia::time < t_end - 1e-9) {
    // A time step that is not a positive number would hold the clock still
    // and the loop would never end.
    if (!(dt > 0.0) || !std::isfinite(dt)) {
      ADD_FAILURE() << "time step " << dt << " at t = " << fluvia::time;
      break;
    }
    const double t0 = fluvia::time;
    dry_before.clear();
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) dry_before.push_back(L_dry(i, j));
    // One step: the loop runs while time < etime.
    etime = fluvia::time + 0.5 * dt;
    time_loop();
    // The time step of the next step as the whole run would choose it (the
    // Courant step is capped at etime / 1000).
    etime = t_end;
    if (i_CFL == 1) CFL_dt(KT);
    const double step = fluvia::time - t0;
    b.inflow += step * section_discharge(1);
    b.outflow += step * section_discharge(nx);
    b.v = stored_volume();
    b.w = cell_water();
    ++b.steps;
    std::size_t n = 0;
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i, ++n) {
        if (dry_before[n] != 0 && L_dry(i, j) == 0) ++b.wetted;
        if (dry_before[n] == 0 && L_dry(i, j) != 0) ++b.dried;
      }
    if (setup.each_step) setup.each_step(b);
  }
  return b;
}

}  // namespace validation
