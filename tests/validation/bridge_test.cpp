// A straight channel under a bridge: a deck across the whole width carried
// by two piers, the deck given by elevations (a height closing every cell
// whose centre lies below the deck's top, with an opening from below the bed
// up to the deck's underside) or by layer counts (the top layers of the
// column closed over an underpass of the lower ones). Two inflows: one
// whose upstream water stays below the underside (free flow between the
// piers) and one that rises above it (pressure flow under the deck).
//
// Every run goes to a steady state: every section passes the inflow, the
// level upstream stands above that of the same channel without the bridge
// (the afflux), more so in pressure flow; under the deck the flow keeps its
// turbulence and finite speeds, the faces of the closed cells carry nothing,
// and the columns closed at the top carry the depth of their passage. The
// datum of the elevations is no part of the hydraulics: the bed at 0.03 m
// and at 100 m give the same depths.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/cfl.hpp"
#include "app/run.hpp"
#include "boundary/wall_law.hpp"
#include "common/project_fixture.hpp"
#include "common/runtime.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "validation/array_stream.hpp"
#include "validation/water_budget.hpp"

namespace {

// 30 m x 2.1 m, 31 x 8 nodes (cells 1 m x 0.3 m), bed slope 0.001, Manning
// n 0.03, six layers. The deck spans cells i 15-16 over the whole width;
// the piers fill the cell rows j 2 and 6 under it from the bed up.
constexpr double kLength = 30.0, kSlope = 0.001;
constexpr int kDeckI0 = 15, kDeckI1 = 16;
constexpr int kPierJ0 = 2, kPierJ1 = 6;
// Underside of the deck above the bed at the inlet (m); the bed under the
// deck lies 15 mm lower.
constexpr double kUnderside = 0.205;
// Cell row where the afflux is read, 5 m upstream of the deck.
constexpr int kUpstream = 10;
// The last seconds of a run, over which a steady run changes no depth.
constexpr double kSettle = 10.0;

enum class Deck { None, Heights, Layers };

struct Flow {
  const char* name;
  double q;       // inflow (m3/s)
  double h_down;  // depth held at the outlet (m), near the uniform depth
};
// Upstream water about 0.15 m deep: below the underside.
const Flow kFree{"free", 0.10, 0.145};
// Upstream water about 0.3 m deep: above it; the deck closes the top two of
// the six layers (the underside lies halfway between the centres of the
// fourth and the fifth).
const Flow kPressure{"pressure", 0.30, 0.28};

std::string bridge_toml(Deck deck, double datum, const Flow& f, double t_end, const std::string& extra) {
  std::string s = "[conditions]\ni_layer = 6\nk_disp = 1000000\nfname = \"result\"\nout_path = \"out\"\n";
  char buf[512];
  std::snprintf(buf, sizeof buf, "Q_const = %.17g\netime = %.17g\nftime = %.17g\ni_WL_fixedQ = 2\nWL_const = %.17g\n",
                f.q, t_end, t_end, datum - kSlope * kLength + f.h_down);
  s += buf;
  s += extra + "\n";
  std::snprintf(buf, sizeof buf,
                "[grid]\nlength = %.17g\nwidth = 2.1\nnx = 31\nny = 8\nslope = %.17g\nbed_elevation = %.17g\n"
                "[cells]\nRoughness = 0\n",
                kLength, kSlope, datum);
  s += buf;
  auto rect = [](int j0, int j1, double v) {
    char r[128];
    std::snprintf(r, sizeof r, "{ i = [%d, %d], j = [%d, %d], value = %.17g }", kDeckI0, kDeckI1, j0, j1, v);
    return std::string(r);
  };
  const double none = -99999999.0;
  if (deck == Deck::Heights) {
    // Everything up to 2 m above the bed is solid but for the opening from
    // 1 m below the bed to the underside, which the piers do not have.
    s += "[cells.Obstacle_Height]\nvalue = -99999999.0\nrectangles = [ " + rect(1, 7, datum + 2.0) + " ]\n";
    s += "[cells.Underpass_Bottom_Height]\nvalue = -99999999.0\nrectangles = [ " + rect(1, 7, datum - 1.0) + ", " +
         rect(kPierJ0, kPierJ0, none) + ", " + rect(kPierJ1, kPierJ1, none) + " ]\n";
    s += "[cells.Underpass_Top_Height]\nvalue = -99999999.0\nrectangles = [ " + rect(1, 7, datum + kUnderside) +
         ", " + rect(kPierJ0, kPierJ0, none) + ", " + rect(kPierJ1, kPierJ1, none) + " ]\n";
  } else if (deck == Deck::Layers) {
    // The top layer closed over an underpass of five.
    s += "[cells.Obstacle]\nvalue = 0\nrectangles = [ " + rect(1, 7, 6) + " ]\n";
    s += "[cells.UnderPass_Cell]\nvalue = 0\nrectangles = [ " + rect(1, 7, 5) + ", " + rect(kPierJ0, kPierJ0, 0) +
         ", " + rect(kPierJ1, kPierJ1, 0) + " ]\n";
  }
  return s;
}

// What a run hands back.
struct Figures {
  int status = -1;
  double time = 0.0;
  std::vector<double> h;       // depth zpc - zb of the cells (i fastest)
  std::vector<double> h_old;   // the same kSettle seconds before the end
  std::vector<double> q;       // water passed through u-face sections 1..nx (m3/s)
  std::vector<double> q_face;  // the part of it the face fluxes carry (m3/s)
  std::vector<double> store;   // water in the reach kSettle seconds before the end and at the end (m3)
  std::vector<double> deck;    // under the deck: k_min, speed_max, passage columns, passage depth min, max,
                               // largest departure of a passage depth from its open cells' depth on the
                               // grid, all fields finite (1/0), largest flux through a face of a closed
                               // cell at the bridge (m3/s)
  int nx = 0, ny = 0;
  double cell(const std::vector<double>& a, int i, int j) const { return a[std::size_t(i - 1 + (j - 1) * (nx - 1))]; }
  double row_depth(const std::vector<double>& a, int i) const {
    double s = 0.0;
    for (int j = 1; j < ny; ++j) s += cell(a, i, j);
    return s / (ny - 1);
  }
};

std::vector<double> depths() {
  using namespace fluvia;
  std::vector<double> h;
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) h.push_back(zpc(i, j) - zb(i, j));
  return h;
}

// In the child, at the end of the run: the figures under the deck.
std::vector<double> deck_figures() {
  using namespace fluvia;
  double k_min = 1e300, speed_max = 0.0, passages = 0.0, p_min = 1e300, p_max = -1e300, top_max = -1e300;
  double closed = 0.0;
  bool finite = true;
  for (int j = 1; j <= nj; ++j)
    for (int i = kDeckI0; i <= kDeckI1; ++i) {
      for (int k = 1; k <= nl; ++k) {
        if (LCB(i, j, k) != 0) {
          // Pier or deck: none of its six faces passes water.
          for (const double f : {Uflx_up(i, j, k), Uflx_up(i + 1, j, k), Vflx_vp(i, j, k), Vflx_vp(i, j + 1, k),
                                 Wflx_wp(i, j, k), Wflx_wp(i, j, k + 1)})
            closed = std::max(closed, std::abs(f));
          continue;
        }
        k_min = std::min(k_min, k_c(i, j, k));
        for (int f = i; f <= i + 1; ++f) {
          const double u = Uflx_up(f, j, k) / rgd_up(f, j, k) * std::sqrt(g11_up(f, j, k));
          if (!std::isfinite(u)) finite = false;
          speed_max = std::max(speed_max, std::abs(u));
        }
      }
      if (!std::isfinite(zpc(i, j)) || !std::isfinite(k_c(i, j, 1))) finite = false;
      if (LCB(i, j, nl) == 1 && LCB(i, j, 1) == 0) {
        // A passage: its depth is what its open cells span on the grid, up
        // to the top of the highest one (over a movable bed the cell bed
        // stands off the mean of the bed nodes, and the top's elevation
        // over the cell bed is not the water the cells hold).
        int top = nl;
        while (LCB(i, j, top) != 0) --top;
        double span = 0.0;
        for (int b = 0; b <= 1; ++b)
          for (int a = 0; a <= 1; ++a) span += 0.25 * (ZP(i + a, j + b, top + 1) - ZP(i + a, j + b, 1));
        passages += 1.0;
        p_min = std::min(p_min, zpc(i, j) - zb(i, j));
        p_max = std::max(p_max, zpc(i, j) - zb(i, j));
        top_max = std::max(top_max, std::abs(zpc(i, j) - zb(i, j) - span));
      }
    }
  if (passages == 0.0) p_min = p_max = top_max = 0.0;
  return {k_min, speed_max, passages, p_min, p_max, top_max, finite ? 1.0 : 0.0, closed};
}

// Builds the case in a fresh folder and runs it in a child process (every
// run starts from a fresh field store) step by step to t_end.
Figures run_bridge(const std::string& toml, double t_end) {
  fluvia::test::TempDir dir;
  std::ofstream(dir.file("case.toml")) << toml;
  // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on
  // a literal + temporary string.
  std::string build = "'";
  build += FLUVIA_CASE_EXE;
  build += "' '" + dir.file("case.toml") + "' -o '" + dir.file("P.cgn") + "' > '" + dir.file("case.log") + "' 2>&1";
  Figures r;
  if (std::system(build.c_str()) != 0) return r;
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    using namespace fluvia;
    // A run that hangs ends as a failure of its test. The limit is wall
    // time, so it is set far above a run's length (about a minute alone)
    // that a loaded machine, where a run can take ten times as long, does
    // not end a sound run.
    alarm(3600);
    if (chdir(dir.path.c_str()) != 0) _exit(90);
    if (!std::freopen("run.log", "w", stdout)) _exit(91);
    if (!std::freopen("/dev/null", "r", stdin)) _exit(92);
    std::string a0 = "fluvia", a1 = "P.cgn";
    char* argv[] = {a0.data(), a1.data(), nullptr};
    set_flush_to_zero();
    time0 = 0.0;
    set_fric_table(cf_log);
    cgns_open_file(icgns, openfile, 2, argv);
    startup_sequence();
    std::vector<double> h_old, store;
    while (fluvia::time < t_end - 1e-9) {
      if (!(dt > 0.0) || !std::isfinite(dt)) _exit(93);
      etime = fluvia::time + 0.5 * dt;  // one step
      time_loop();
      etime = t_end;
      if (i_CFL == 1) CFL_dt(KT);
      if (h_old.empty() && fluvia::time >= t_end - kSettle - 1e-9) {
        h_old = depths();
        store.push_back(validation::stored_volume());
      }
    }
    store.push_back(validation::stored_volume());
    std::vector<double> q, q_face;
    for (int i = 1; i <= nx; ++i) {
      q.push_back(validation::section_water_flux(i));
      q_face.push_back(validation::section_discharge(i));
    }
    std::ofstream f("fields.bin", std::ios::binary);
    const double head[3] = {double(nx), double(ny), fluvia::time};
    f.write(reinterpret_cast<const char*>(head), sizeof head);
    for (const auto& a : {depths(), h_old, q, q_face, store, deck_figures()}) validation::put(f, a);
    f.close();
    std::fflush(stdout);
    _exit(0);
  }
  int st = 0;
  if (pid < 0 || waitpid(pid, &st, 0) != pid) return r;
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  if (r.status != 0) return r;
  std::ifstream f(dir.file("fields.bin"), std::ios::binary);
  double head[3] = {0, 0, 0};
  f.read(reinterpret_cast<char*>(head), sizeof head);
  r.nx = int(head[0]), r.ny = int(head[1]), r.time = head[2];
  for (auto* a : {&r.h, &r.h_old, &r.q, &r.q_face, &r.store, &r.deck})
    if (!validation::get(f, *a)) r.status = -2;
  return r;
}

// Largest departure of a section discharge from the inflow, as a share of
// it, over the sections away from the bridge (faces i < kDeckI0 and
// i > kDeckI1 + 1) or over the three faces at the deck and the piers, or
// over every section.
enum class Faces { Away, AtBridge, All };
double section_spread(const std::vector<double>& q_sec, double q, Faces which = Faces::Away) {
  double d = 0.0;
  for (std::size_t n = 0; n < q_sec.size(); ++n) {
    const int i = int(n) + 1;
    const bool bridge = i >= kDeckI0 && i <= kDeckI1 + 1;
    if (which == Faces::All || bridge == (which == Faces::AtBridge)) d = std::max(d, std::abs(q_sec[n] - q) / q);
  }
  return d;
}

// Fastest change of a cell depth over the last kSettle seconds (m/s).
double depth_rate(const Figures& r) {
  double d = 0.0;
  for (std::size_t n = 0; n < r.h.size(); ++n) d = std::max(d, std::abs(r.h[n] - r.h_old[n]));
  return d / kSettle;
}

// A run with the bridge; the channel without it starts near its steady
// state (the initial profile of its discharge) and takes less. Under the
// deck by layer counts the low inflow takes longer: the deck closes the top
// sixth of the water the run starts with, and the reach fills some 1.6 m3
// more behind it at a tenth of a cubic metre a second (at 120 s its
// sections still passed 3 % less than the inflow, at 260 s 0.16 % and at
// 300 s the outlet 0.07 % less; at 400 s 0.01 %).
constexpr double kRunTime = 120.0, kRefTime = 60.0, kLayersLowTime = 400.0;

// What a run under the deck is expected to show: whether the deck closes
// the top of the columns between the piers (a passage in each), and the
// range its passage depth must lie in.
struct Passages {
  bool closed = false;
  double depth_lo = 0.0, depth_hi = 0.0;
};

// The checks every bridge run must pass; prints its figures. Every section,
// those at the deck and the piers included, passes the inflow within
// 0.5 %: the water of the step through it, which is its face fluxes and
// the level exchange of the surface update and, beside a passage, what the
// passages hand on to the free surface up and down their row. The face
// fluxes alone (the flow's velocities) are held to 1 % away from the
// bridge; at the faces of the bridge the exchange carries several per cent
// where the surface drops into the gap between the piers in free flow, and
// those figures are printed.
void check_bridge_run(const char* what, const Figures& r, const Flow& f, double t_end, const Passages& p) {
  ASSERT_EQ(r.status, 0) << what;
  ASSERT_GE(r.time, t_end - 1e-9) << what;
  const double all = section_spread(r.q, f.q, Faces::All), away = section_spread(r.q, f.q),
               bridge = section_spread(r.q, f.q, Faces::AtBridge);
  const double face_away = section_spread(r.q_face, f.q), face_bridge = section_spread(r.q_face, f.q, Faces::AtBridge);
  const double rate = depth_rate(r), storing = (r.store[1] - r.store[0]) / kSettle;
  std::printf("%s, %.0f s: sections pass %.2f m3/s within %.3f %% (expected <= 0.5 %%; away from the bridge "
              "%.3f %%, at it %.3f %%); face fluxes alone within %.3f %% away from the bridge (expected <= 1 %%), "
              "%.3f %% at it; water stored over the last %.0f s %.2e m3/s (%.3f %% of the inflow), depth change "
              "%.2e m/s (expected <= 1e-4)\n",
              what, r.time, f.q, 100.0 * all, 100.0 * away, 100.0 * bridge, 100.0 * face_away, 100.0 * face_bridge,
              kSettle, storing, 100.0 * storing / f.q, rate);
  std::printf("%s: under the deck k min %.3e m2/s2, speed max %.3f m/s, %g passage columns, passage depth "
              "%.4f..%.4f m, largest flux through a face of a closed cell %.2e m3/s\n",
              what, r.deck[0], r.deck[1], r.deck[2], r.deck[3], r.deck[4], r.deck[7]);
  std::printf("%s: section  water (m3/s)  face fluxes (m3/s)\n", what);
  for (std::size_t n = 0; n < r.q.size(); ++n)
    std::printf("  %2zu  %.6f  %.6f\n", n + 1, r.q[n], r.q_face[n]);
  EXPECT_LE(all, 5e-3) << what;
  EXPECT_LE(face_away, 1e-2) << what;
  EXPECT_LE(rate, 1e-4) << what;
  EXPECT_EQ(r.deck[6], 1.0) << what;
  EXPECT_GT(r.deck[0], 0.0) << what;
  EXPECT_LT(r.deck[1], 3.0) << what;
  EXPECT_LE(r.deck[7], 1e-12 * f.q) << what;
  if (p.closed) {
    // Every column between the piers is closed at the top and holds water
    // up to the top of its passage.
    EXPECT_EQ(r.deck[2], 10.0) << what;
    EXPECT_GT(r.deck[3], p.depth_lo) << what;
    EXPECT_LT(r.deck[4], p.depth_hi) << what;
    EXPECT_LT(r.deck[5], 1e-12) << what;
    // Steady flow under a closed top: what enters leaves at the outlet. The
    // cells under the deck have no free surface of their own: what divergence
    // the pressure passes leave in them goes to the free surface beside the
    // deck (kept in them, 0.2 % of the inflow left the reach).
    const double outlet = r.q.back();
    std::printf("%s: outlet face %.6f m3/s, %.4f %% from the inflow (expected <= 0.05 %%)\n", what, outlet,
                100.0 * std::abs(outlet - f.q) / f.q);
    EXPECT_LE(std::abs(outlet - f.q), 5e-4 * f.q) << what;
  } else {
    EXPECT_EQ(r.deck[2], 0.0) << what;
  }
}

// The passages under the deck by heights in pressure flow: from half the
// underside's height above the inlet bed to a little above it.
constexpr Passages kHeightsPassages{true, 0.5 * kUnderside, kUnderside + 0.06};

TEST(Bridge, FreeAndPressureFlowUnderADeckGivenByHeights) {
  const Figures ref_free = run_bridge(bridge_toml(Deck::None, 0.03, kFree, kRefTime, ""), kRefTime);
  const Figures ref_press = run_bridge(bridge_toml(Deck::None, 0.03, kPressure, kRefTime, ""), kRefTime);
  const Figures free = run_bridge(bridge_toml(Deck::Heights, 0.03, kFree, kRunTime, ""), kRunTime);
  const Figures press = run_bridge(bridge_toml(Deck::Heights, 0.03, kPressure, kRunTime, ""), kRunTime);
  ASSERT_EQ(ref_free.status, 0);
  ASSERT_EQ(ref_press.status, 0);
  check_bridge_run("deck by heights, free flow", free, kFree, kRunTime, {});
  check_bridge_run("deck by heights, pressure flow", press, kPressure, kRunTime, kHeightsPassages);
  const double a_free = free.row_depth(free.h, kUpstream) - ref_free.row_depth(ref_free.h, kUpstream);
  const double a_press = press.row_depth(press.h, kUpstream) - ref_press.row_depth(ref_press.h, kUpstream);
  std::printf("afflux 5 m upstream: free flow %.4f m (depth %.4f m without the bridge), pressure flow %.4f m "
              "(depth %.4f m); expected > 0 and larger in pressure flow\n",
              a_free, ref_free.row_depth(ref_free.h, kUpstream), a_press, ref_press.row_depth(ref_press.h, kUpstream));
  EXPECT_GT(a_free, 0.0);
  EXPECT_GT(a_press, a_free);
  // The free flow passes below the underside, the pressure flow above it.
  EXPECT_LT(free.row_depth(free.h, kUpstream), kUnderside);
  EXPECT_GT(press.row_depth(press.h, kUpstream), kUnderside);
}

// Largest difference of a cell depth between two runs (m).
double depth_difference(const Figures& a, const Figures& b) {
  double d = a.h.size() == b.h.size() ? 0.0 : 1e300;
  for (std::size_t n = 0; n < a.h.size() && n < b.h.size(); ++n) d = std::max(d, std::abs(a.h[n] - b.h[n]));
  return d;
}

// A deck by layer counts closes the top layer of its columns over the
// water the run starts with: its underside stays where the start-up grid
// laid the top of the fifth layer, five sixths of the initial depth (the
// depth held at the outlet), so both inflows pass under a closed top and
// fill their passages up to it. The higher one raises the level behind the
// deck more.
TEST(Bridge, DeckGivenByLayerCountsAndTheDatum) {
  const Figures ref_low = run_bridge(bridge_toml(Deck::None, 0.03, kFree, kRefTime, ""), kRefTime);
  const Figures ref = run_bridge(bridge_toml(Deck::None, 0.03, kPressure, kRefTime, ""), kRefTime);
  const Figures low_inflow = run_bridge(bridge_toml(Deck::Layers, 0.03, kFree, kLayersLowTime, ""), kLayersLowTime);
  const Figures layers = run_bridge(bridge_toml(Deck::Layers, 0.03, kPressure, kRunTime, ""), kRunTime);
  ASSERT_EQ(ref_low.status, 0);
  ASSERT_EQ(ref.status, 0);
  auto passages = [](const Flow& f) {
    return Passages{true, 5.0 / 6.0 * f.h_down - 2e-3, 5.0 / 6.0 * f.h_down + 2e-3};
  };
  check_bridge_run("deck by layer counts, low inflow", low_inflow, kFree, kLayersLowTime, passages(kFree));
  check_bridge_run("deck by layer counts, high inflow", layers, kPressure, kRunTime, passages(kPressure));
  const double a_low = low_inflow.row_depth(low_inflow.h, kUpstream) - ref_low.row_depth(ref_low.h, kUpstream);
  const double afflux = layers.row_depth(layers.h, kUpstream) - ref.row_depth(ref.h, kUpstream);
  std::printf("deck by layer counts: afflux 5 m upstream %.4f m at the low inflow (depth %.4f m without the "
              "bridge), %.4f m at the high one (%.4f m); expected > 0 and larger at the high inflow\n",
              a_low, ref_low.row_depth(ref_low.h, kUpstream), afflux, ref.row_depth(ref.h, kUpstream));
  EXPECT_GT(a_low, 0.0);
  EXPECT_GT(afflux, a_low);
  // The same decks over the first 20 s with the bed at 0.03 m and at 100 m:
  // the same depths at every step, so at the end.
  const double t = 20.0;
  const Figures low[2] = {run_bridge(bridge_toml(Deck::Layers, 0.03, kPressure, t, ""), t),
                          run_bridge(bridge_toml(Deck::Heights, 0.03, kPressure, t, ""), t)};
  const Figures high[2] = {run_bridge(bridge_toml(Deck::Layers, 100.0, kPressure, t, ""), t),
                           run_bridge(bridge_toml(Deck::Heights, 100.0, kPressure, t, ""), t)};
  for (int n = 0; n < 2; ++n) {
    const char* what = n == 0 ? "layer counts" : "heights";
    ASSERT_EQ(low[n].status, 0) << what;
    ASSERT_EQ(high[n].status, 0) << what;
    const double d = depth_difference(low[n], high[n]);
    std::printf("deck by %s: largest depth difference between the bed at 0.03 m and at 100 m after %.0f s: %.2e m "
                "(expected <= 1e-6 m); passage depth %.4f..%.4f m and %.4f..%.4f m\n",
                what, t, d, low[n].deck[3], low[n].deck[4], high[n].deck[3], high[n].deck[4]);
    EXPECT_LE(d, 1e-6) << what;
    EXPECT_EQ(low[n].deck[2], 10.0) << what;
  }
}

// The same bridge with a bed of sand that moves (bed load), and with
// wetting and drying: both run to their end with sound fields under the
// deck.
TEST(Bridge, MovableBedAndWettingAndDryingRunToTheEnd) {
  const std::string bed = "m_bed = 1\ni_SED = 1\nDM0 = 0.002\n";
  const Figures sand = run_bridge(bridge_toml(Deck::Heights, 0.03, kPressure, 20.0, bed), 20.0);
  const Figures sand_layers = run_bridge(bridge_toml(Deck::Layers, 0.03, kPressure, 20.0, bed), 20.0);
  const Figures wad = run_bridge(bridge_toml(Deck::Heights, 0.03, kPressure, 20.0, "i_WAD = 1\n"), 20.0);
  const Figures wad_layers = run_bridge(bridge_toml(Deck::Layers, 0.03, kPressure, 20.0, "i_WAD = 1\n"), 20.0);
  const struct {
    const char* what;
    const Figures& r;
  } runs[] = {{"movable bed, deck by heights", sand},
              {"movable bed, deck by layer counts", sand_layers},
              {"wetting and drying, deck by heights", wad},
              {"wetting and drying, deck by layer counts", wad_layers}};
  for (const auto& [what, r] : runs) {
    SCOPED_TRACE(what);
    ASSERT_EQ(r.status, 0);
    std::printf("%s: t = %.2f s, sections within %.2f %% of the inflow; under the deck k min %.3e m2/s2, speed "
                "max %.3f m/s, %g passage columns, passage depth %.4f..%.4f m\n",
                what, r.time, 100.0 * section_spread(r.q, kPressure.q), r.deck[0], r.deck[1], r.deck[2], r.deck[3],
                r.deck[4]);
    EXPECT_GE(r.time, 20.0 - 1e-9);
    EXPECT_EQ(r.deck[6], 1.0);
    EXPECT_GT(r.deck[0], 0.0);
    EXPECT_LT(r.deck[1], 3.0);
    EXPECT_GT(r.deck[3], 0.0);
    EXPECT_LT(r.deck[5], 1e-12);
  }
}

}  // namespace
