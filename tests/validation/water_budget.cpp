#include "validation/water_budget.hpp"

#include <cgnslib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "app/app_fixture.hpp"
#include "app/cfl.hpp"
#include "app/run.hpp"
#include "boundary/wall_law.hpp"
#include "common/runtime.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "flow/surf_update.hpp"
#include "grid/grid_move.hpp"
#include "grid/surface_nodes.hpp"
#include "host/dezedav.hpp"
#include "inflow/q_monitor.hpp"

namespace validation {

using namespace fluvia;

namespace {
std::vector<SetRecord>& records() {
  static std::vector<SetRecord> r;
  return r;
}
}  // namespace

const std::vector<SetRecord>& set_records() { return records(); }

double stored_volume() { return stored_volume(1, ni); }

double stored_volume(int i_first, int i_last) {
  double v = 0.0;
  for (int j = 1; j <= nj; ++j)
    for (int i = i_first; i <= i_last; ++i) {
      const double ax = XP(i + 1, j + 1, 1) - XP(i, j, 1), ay = YP(i + 1, j + 1, 1) - YP(i, j, 1);
      const double bx = XP(i, j + 1, 1) - XP(i + 1, j, 1), by = YP(i, j + 1, 1) - YP(i + 1, j, 1);
      const double area = 0.5 * std::abs(ax * by - ay * bx);
      // Without wetting and drying a dry column is closed for good: its
      // corner nodes follow the wet cells beside it, which is no water of
      // its own, and it holds its film. So it does on a movable bed, where
      // the node beds of a dry column on a bank can stand centimetres apart
      // from the bed the column carries.
      if (L_dry(i, j) != 0 && (i_WAD != 1 || m_bed == 1)) {
        v += area * (zpc(i, j) - zb(i, j));
        continue;
      }
      // A column closed at the top over open cells (a passage under a deck)
      // holds water up to the top of its open cells: above them stands the
      // deck, whose surface nodes follow the water beside it.
      if (passage_column(i, j)) {
        v += area * (zpc(i, j) - zb(i, j));
        continue;
      }
      // The depth of the grid's surface over the bed the run carries: the
      // mean of the four node beds on a fixed bed, the cell's own bed on a
      // movable one (where the bed bends it differs from that mean).
      double d = 0.0;
      for (int b = 0; b <= 1; ++b)
        for (int a = 0; a <= 1; ++a) d += ZP(i + a, j + b, nz);
      v += area * (0.25 * d - zb(i, j));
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

namespace {

// Whether u-face section i lies between columns a and b of a row, walking
// downstream from a to b (round the seam of a periodic reach, where faces 1
// and nx are one).
bool face_between(int a, int b, int i) {
  if (b > a) return i > a && i <= b;
  return i > a || i <= b;
}

// Water the passages under a deck hand on across u-face section i in the
// step (m3/s). The open cells of a passage keep what divergence the pressure
// passes leave in them; having no surface of their own, the step gives it to
// the nearest columns with a free surface up and down the row, half to each
// (all to the one there is), and it crosses every section in between.
double passage_hand_on(int i) {
  double q = 0.0;
  for (int j = 1; j <= nj; ++j)
    for (int c = 1; c <= ni; ++c) {
      if (LCB(c, j, nl) == 0 || !passage_column(c, j)) continue;
      double p = 0.0;
      for (int k = 1; k < nl; ++k) {
        if (LCB(c, j, k) != 0) continue;
        p -= (Uflx_up(c + 1, j, k) - Uflx_up(c, j, k)) + (Vflx_vp(c, j + 1, k) - Vflx_vp(c, j, k)) +
             (Wflx_wp(c, j, k + 1) - Wflx_wp(c, j, k));
      }
      if (p == 0.0 || !std::isfinite(p)) continue;
      const int up = open_top_along_row(c, j, -1), dn = open_top_along_row(c, j, +1);
      const double share = (up != 0 && dn != 0) ? 0.5 * p : p;
      if (dn != 0 && face_between(c, dn, i)) q += share;
      if (up != 0 && face_between(up, c, i)) q -= share;
    }
  return q;
}

}  // namespace

double section_water_flux(int i) {
  double q = section_discharge(i);
  for (int j = 1; j <= nj; ++j) q += surface_exchange_u(i, j);
  return q + passage_hand_on(i);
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
  std::vector<SetRecord>& sets = records();
  sets.clear();
  sets.push_back({fluvia::time, 0.0, 0.0, b.w});
  std::vector<std::int32_t> dry_before;
  while (fluvia::time < t_end - 1e-9) {
    // A time step that is not a positive number would hold the clock still
    // and the loop would never end.
    if (!(dt > 0.0) || !std::isfinite(dt)) {
      ADD_FAILURE() << "time step " << dt << " at t = " << fluvia::time;
      break;
    }
    // A run whose step collapsed would grind on to the test driver's
    // timeout; the cases here step at 1e-3 s or more, so a step a hundred
    // times shorter than that is a failure of the run, said at once.
    if (dt < 1e-5) {
      ADD_FAILURE() << "time step collapsed to " << dt << " s at t = " << fluvia::time << " after "
                    << b.steps << " steps";
      break;
    }
    const double t0 = fluvia::time;
    const std::int32_t sets_before = iout;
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
    // The end faces as the step's surface update passed them.
    b.inflow += step * Q_end_in;
    b.outflow += step * Q_end_out;
    b.v = stored_volume();
    b.w = cell_water();
    ++b.steps;
    if (iout != sets_before) sets.push_back({fluvia::time, b.inflow, b.outflow, b.w});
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

void close_project() {
  std::int32_t st = 0;
  CG_KOVA_CLOSE_F2C(icgns, st);
  EXPECT_EQ(st, 0) << "the project file did not close";
}

// Reads the arrays of the node cg_goto last went to whose names are listed,
// each into its vector (sized by the caller), as doubles.
static void read_named_arrays(std::initializer_list<std::pair<const char*, std::vector<double>*>> wanted) {
  int na = 0;
  cg_narrays(&na);
  for (int a = 1; a <= na; ++a) {
    char an[33];
    CGNS_ENUMT(DataType_t) t;
    int dd = 0;
    cgsize_t dv[12];
    cg_array_info(a, an, &t, &dd, dv);
    for (const auto& [name, dst] : wanted)
      if (std::string(an) == name) cg_array_read_as(a, CGNS_ENUMV(RealDouble), dst->data());
  }
}

std::vector<SetWater> result_set_water(const std::string& project) {
  std::vector<SetWater> out;
  int fn = -1;
  if (cg_open(project.c_str(), CG_MODE_READ, &fn) != CG_OK) {
    ADD_FAILURE() << "cannot open " << project << ": " << cg_get_error();
    return out;
  }
  int B = 0, nb = 0;
  cg_nbases(fn, &nb);
  for (int k = 1; k <= nb; ++k) {
    char name[33];
    int cd = 0, pd = 0;
    cg_base_read(fn, k, name, &cd, &pd);
    if (std::string(name) == "Result") B = k;
  }
  char zn[33];
  cgsize_t size[9] = {};
  if (B == 0 || cg_zone_read(fn, B, 1, zn, size) != CG_OK) {
    ADD_FAILURE() << "no result zone in " << project;
    cg_close(fn);
    return out;
  }
  const long mx = long(size[0]), my = long(size[1]), mz = long(size[2]);
  // The times of the sets, in the order of their coordinate nodes.
  std::vector<double> times;
  {
    char bi[33];
    int nsteps = 0;
    if (cg_biter_read(fn, B, bi, &nsteps) == CG_OK && nsteps > 0 &&
        cg_goto(fn, B, "BaseIterativeData_t", 1, "end") == CG_OK) {
      times.resize(std::size_t(nsteps));
      read_named_arrays({{"TimeValues", &times}});
    }
  }
  auto id = [&](long i, long j, long k) { return std::size_t((i - 1) + mx * ((j - 1) + my * (k - 1))); };
  int ng = 0;
  cg_ngrids(fn, B, 1, &ng);
  std::vector<double> X(std::size_t(mx * my * mz)), Y(X.size()), Z(X.size());
  for (int g = 1; g <= ng; ++g) {
    char gname[33];
    cg_grid_read(fn, B, 1, g, gname);
    const std::string name = gname;
    if (name.rfind("GridCoordinates_", 0) != 0) continue;
    cg_goto(fn, B, "Zone_t", 1, "GridCoordinates_t", g, "end");
    read_named_arrays({{"CoordinateX", &X}, {"CoordinateY", &Y}, {"CoordinateZ", &Z}});
    SetWater w;
    const std::size_t m = out.size();
    w.time = m < times.size() ? times[m] : 0.0;
    w.min_depth = 1e99;
    for (long j = 1; j < my; ++j)
      for (long i = 1; i < mx; ++i) {
        const double ax = X[id(i + 1, j + 1, 1)] - X[id(i, j, 1)], ay = Y[id(i + 1, j + 1, 1)] - Y[id(i, j, 1)];
        const double bx = X[id(i, j + 1, 1)] - X[id(i + 1, j, 1)], by = Y[id(i, j + 1, 1)] - Y[id(i + 1, j, 1)];
        double d = 0.0;
        for (long q = 0; q <= 1; ++q)
          for (long p = 0; p <= 1; ++p) d += Z[id(i + p, j + q, mz)] - Z[id(i + p, j + q, 1)];
        w.water += 0.5 * std::abs(ax * by - ay * bx) * 0.25 * d;
      }
    for (long j = 1; j <= my; ++j)
      for (long i = 1; i <= mx; ++i) w.min_depth = std::min(w.min_depth, Z[id(i, j, mz)] - Z[id(i, j, 1)]);
    for (long j = 1; j <= my; ++j) w.outlet_depth = std::max(w.outlet_depth, Z[id(mx, j, mz)] - Z[id(mx, j, 1)]);
    out.push_back(w);
  }
  cg_close(fn);
  return out;
}

}  // namespace validation
