// Movable beds pushed hard: banks steeper than the angle of repose that
// slump as the run starts, and a morphological factor beyond what the
// explicit bed update bears. Small channels run by the solver's binary; the
// result sets are read back from the project file.
#include <cgnslib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_fixture.hpp"

namespace {

// Node fields of every result set, and the nodes per level.
struct Sets {
  std::vector<double> times;
  std::vector<std::map<std::string, std::vector<double>>> fields;
  long nxy = 0;  // nodes of one level
};

Sets read_sets(const std::string& path) {
  Sets out;
  int fn = -1;
  if (cg_open(path.c_str(), CG_MODE_READ, &fn)) return out;
  const int B = apptest::result_base(fn);
  if (B != 0) {
    char zn[33];
    cgsize_t size[9];
    cg_zone_read(fn, B, 1, zn, size);
    out.nxy = long(size[0]) * long(size[1]);
    apptest::read_base_array(fn, B, "TimeValues", out.times);
    int ns = 0;
    cg_nsols(fn, B, 1, &ns);
    for (int s = 1; s <= ns; ++s) {
      std::map<std::string, std::vector<double>> m;
      cgsize_t lo[3] = {1, 1, 1}, hi[3] = {size[0], size[1], size[2]};
      for (const char* name : {"Water Elevation", "Depth", "Bed height", "C sus.load"}) {
        std::vector<double> v(std::size_t(size[0] * size[1] * size[2]));
        if (cg_field_read(fn, B, 1, s, name, CGNS_ENUMV(RealDouble), lo, hi, v.data()) == 0) m[name] = v;
      }
      out.fields.push_back(std::move(m));
    }
  }
  cg_close(fn);
  return out;
}

bool mentions_nan(std::string line) {
  for (char& c : line) c = char(std::tolower(static_cast<unsigned char>(c)));
  return line.find("nan") != std::string::npos;
}

std::string tail(const apptest::RunResult& r) { return r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0); }

struct CaseRun {
  apptest::RunResult r;
  Sets sets;
  int nan_lines = 0;
};

CaseRun run_case(const apptest::TempDir& d, const std::string& toml) {
  std::filesystem::create_directories(d.file("out"));
  std::ofstream(d.file("case.toml")) << toml;
  CaseRun run;
  if (apptest::build_case(d.file("case.toml"), d.file("case.cgn")) != 0) {
    ADD_FAILURE() << "fluvia-case refused the case";
    return run;
  }
  run.r = apptest::run_fluvia(d.path, "case.cgn");
  for (const std::string& l : run.r.lines)
    if (mentions_nan(l)) ++run.nan_lines;
  run.sets = read_sets(d.file("case.cgn"));
  return run;
}

// A 20 m channel with a 2 m bed, 11 nodes across, 4 layers, a movable bed.
std::string channel(const std::string& conditions, const std::string& grid, double etime) {
  std::ostringstream s;
  s << "[conditions]\ni_layer = 4\nm_bed = 1\nftime = 5.0\nk_disp = 100000\nfname = \"result\"\nout_path = \"out\"\n"
    << "etime = " << etime << "\n"
    << conditions << "[grid]\nlength = 20.0\nwidth = 2.0\nny = 11\n" << grid;
  return s.str();
}

// Banks 1 m high and 1 m wide (45 degrees) beside the bed, under 3 m3/s,
// angle of repose 30 degrees: the banks
// slump in the first step (1e-4 s) and again whenever the flow steepens
// them. The slumped sediment lifts the water it falls into by the height it
// fills, not by that height times the ratio of the next step to this one.
struct SlumpCase {
  const char* name;
  const char* conditions;
};

class SlumpingBanks : public ::testing::TestWithParam<SlumpCase> {};

TEST_P(SlumpingBanks, WaterRisesByWhatTheSedimentFillsAndTheRunGoesOn) {
  const SlumpCase& c = GetParam();
  apptest::TempDir d;
  const double t_end = 20.0;
  const CaseRun run = run_case(
      d, channel(std::string("Q_const = 3.0\nDM0 = 0.0005\ni_cBANK = 1\n") + c.conditions,
                 "nx = 21\nslope = 0.002\nbank_width = 1.0\nbank_height = 1.0\n", t_end));
  ASSERT_EQ(run.r.status, 0) << tail(run.r);
  EXPECT_EQ(run.nan_lines, 0);
  const Sets& s = run.sets;
  ASSERT_EQ(s.fields.size(), 5u);  // 0, 5, 10, 15, 20 s
  // Water level against the start at the nodes inside the wet channel in
  // both sets, and the largest bed change. A node beside a dry bank top
  // holds the water of its cells, some of them dry, so it stands between the
  // level and its bed and rises when the bank beside it slumps and wets:
  // the level is read only where the node and its neighbours along and
  // across the channel are all under water.
  const auto& wl0 = s.fields[0].at("Water Elevation");
  const auto& h0 = s.fields[0].at("Depth");
  const auto& b0 = s.fields[0].at("Bed height");
  const long nx = 21, ny = s.nxy / nx;
  auto wet_inside = [&](const std::vector<double>& h, long n) {
    const long i = n % nx, j = n / nx;
    for (long b = std::max(0L, j - 1); b <= std::min(ny - 1, j + 1); ++b)
      for (long a = std::max(0L, i - 1); a <= std::min(nx - 1, i + 1); ++a)
        if (!(h[std::size_t(b * nx + a)] > 0.05)) return false;
    return true;
  };
  double dwl = 0.0, dbed = 0.0;
  for (std::size_t m = 1; m < s.fields.size(); ++m) {
    const auto& wl = s.fields[m].at("Water Elevation");
    const auto& h = s.fields[m].at("Depth");
    const auto& b = s.fields[m].at("Bed height");
    for (long n = 0; n < s.nxy; ++n) {
      dbed = std::max(dbed, std::abs(b[n] - b0[n]));
      if (wet_inside(h0, n) && wet_inside(h, n)) dwl = std::max(dwl, std::abs(wl[n] - wl0[n]));
    }
  }
  std::printf("%s: %zu sets to %.2f s; largest change of the water level at nodes inside the wet channel %.4f m (expected below "
              "0.1 m), of the bed %.4f m; lines with NaN %d (expected 0)\n",
              c.name, s.fields.size(), s.times.back(), dwl, dbed, run.nan_lines);
  EXPECT_GE(s.times.back(), t_end - 0.1);
  EXPECT_LT(dwl, 0.1);
  EXPECT_GT(dbed, 0.01);  // the banks did slump
}

INSTANTIATE_TEST_SUITE_P(Cases, SlumpingBanks,
                         ::testing::Values(SlumpCase{"DryBankTops", ""},
                                           SlumpCase{"WettingAndDrying", "i_WAD = 1\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A rectangular channel (slope 0.005, 0.3 mm sand, 41 nodes along) under
// 1 m3/s: at a morphological factor of 10 the bed evolves for the whole
// 25 s; at 70 the bed update overshoots, the bed of a few cells swings up
// and down from step to step, growing, and the run stops with a message
// (at 4.4 s) before the swing pierces the water surface and turns the grid
// inside out. (At 50 the swing needs about 24 s to grow that far: the limit
// lies between 10 and 50, and 70 lies clearly beyond it.)
TEST(MorphologicalFactor, BeyondWhatTheBedUpdateBearsTheRunStopsWithAMessage) {
  const double t_end = 25.0;
  for (const int f : {10, 70}) {
    SCOPED_TRACE(f);
    apptest::TempDir d;
    const CaseRun run = run_case(
        d, channel("Q_const = 1.0\nDM0 = 0.0003\nf_morph = " + std::to_string(f) + ".0\n", "nx = 41\nslope = 0.005\n",
                   t_end));
    int stop_line = -1;
    int nan_before = 0;
    for (std::size_t n = 0; n < run.r.lines.size(); ++n) {
      if (run.r.lines[n].find("The bed update is unstable at this morphological factor") != std::string::npos) {
        stop_line = int(n);
        break;
      }
      if (mentions_nan(run.r.lines[n])) ++nan_before;
    }
    const double t_last = run.sets.times.empty() ? 0.0 : run.sets.times.back();
    std::printf("f_morph %d: exit status %d, last set at %.2f s, stop message %s, lines with NaN before it %d\n", f,
                run.r.status, t_last, stop_line >= 0 ? "printed" : "not printed", nan_before);
    EXPECT_EQ(nan_before, 0);
    if (f == 10) {
      EXPECT_EQ(run.r.status, 0) << tail(run.r);
      EXPECT_LT(stop_line, 0);
      EXPECT_GE(t_last, t_end - 0.1);
    } else {
      EXPECT_EQ(run.r.status, 1) << tail(run.r);
      ASSERT_GE(stop_line, 1);
      EXPECT_NE(run.r.lines[stop_line - 1].find("Bed change of one step larger than the water depth"),
                std::string::npos);
    }
  }
}

// Bed and suspended load in a 50 m channel with banks 0.6 m high and 1.5 m
// wide beside a 2 m bed (0.5 mm sand, slope 0.002, 1 m3/s), wetting and
// drying: the bank toes fall dry and wet again, and the bed next to the
// inflow fills with what settles from the inflow's near-bed profile.
// There the surface falls steeply from the inflow column, so that the
// corner nodes lift the centre of an upper inflow cell above its centre
// surface; such a cell carries no sediment, and the run goes on (it used to
// end in NaN at 16.2 s at a morphological factor of 20, at 39.3 s at 10).
// At 20 the filling bed later dries the inflow's channel cells, the
// discharge crowds into the bank cells that stay wet, and past 28 s the bed
// update stops the run with its message: that case ends at 20 s.
struct BankSedCase {
  const char* name;
  double f_morph;
  int bank_collapse;
  double etime;
};

class SuspendedLoadOnBanks : public ::testing::TestWithParam<BankSedCase> {};

TEST_P(SuspendedLoadOnBanks, TheInflowProfileStaysFiniteAndTheRunEnds) {
  const BankSedCase& c = GetParam();
  apptest::TempDir d;
  std::ostringstream t;
  t << "[conditions]\ni_layer = 6\nm_bed = 1\ni_SED = 3\nDM0 = 0.0005\ni_WAD = 1\nQ_const = 1.0\n"
    << "ftime = 10.0\nk_disp = 100000\nfname = \"result\"\nout_path = \"out\"\n"
    << "etime = " << c.etime << "\nf_morph = " << c.f_morph << "\ni_cBANK = " << c.bank_collapse << "\n"
    << "[grid]\nlength = 50.0\nwidth = 5.0\nnx = 51\nny = 11\nbed_elevation = 100.0\nslope = 0.002\n"
    << "bank_width = 1.5\nbank_height = 0.6\n";
  const CaseRun run = run_case(d, t.str());
  const Sets& s = run.sets;
  ASSERT_FALSE(s.fields.empty());
  const auto& b0 = s.fields.front().at("Bed height");
  const auto& b = s.fields.back().at("Bed height");
  const auto& cs = s.fields.back().at("C sus.load");
  double dbed = 0.0, cmax = 0.0;
  int nonfinite = 0;
  for (std::size_t n = 0; n < b.size(); ++n) {
    if (!std::isfinite(b[n]) || !std::isfinite(cs[n])) ++nonfinite;
    dbed = std::max(dbed, std::abs(b[n] - b0[n]));
    cmax = std::max(cmax, cs[n]);
  }
  std::printf("%s: exit status %d (expected 0), last set at %.2f s (expected %.2f), lines with NaN %d, "
              "non-finite node values %d (expected 0); largest bed change %.3f m, largest concentration %.4f\n",
              c.name, run.r.status, s.times.back(), c.etime, run.nan_lines, nonfinite, dbed, cmax);
  EXPECT_EQ(run.r.status, 0) << tail(run.r);
  EXPECT_EQ(run.nan_lines, 0);
  EXPECT_EQ(nonfinite, 0);
  EXPECT_GE(s.times.back(), c.etime - 0.1);
  EXPECT_GT(dbed, 0.01);  // the bed did move
  EXPECT_GT(cmax, 0.0);   // and the water carried sediment
}

INSTANTIATE_TEST_SUITE_P(Cases, SuspendedLoadOnBanks,
                         ::testing::Values(BankSedCase{"MorphologicalFactor10", 10.0, 0, 40.0},
                                           BankSedCase{"MorphologicalFactor20BankCollapse", 20.0, 1, 20.0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
