// Option values outside their sets: each grid-motion operation prints its
// own line for the direction concerned, pauses once per line and goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "common/console.hpp"
#include "fields/fields.hpp"
#include "grid/grid_move.hpp"
#include "grid/metric.hpp"
#include "grid/surface_nodes.hpp"
#include "grid/volume.hpp"
#include "grid_fixture.hpp"

namespace fluvia {
namespace {

// A pause reads one line of standard input: give it an empty one.
const bool stdin_closed = std::freopen("/dev/null", "r", stdin) != nullptr;

// One operation run with one option out of its set. The three integers go into the global options
// before the call, and expect is the whole of standard output, each line with its newline.
struct OptionCase {
  const char* name;
  int i_rep, j_rep, j_sbc;
  void (*op)();
  const char* expect;
};

// Gives VOLUME, which takes arguments, the argument-free form that op needs.
void volume_restore() { VOLUME(100, 1, 0.0); }

class OptionMessages : public ::testing::TestWithParam<OptionCase> {};

TEST_P(OptionMessages, OneLineAndOnePauseEach) {
  // Stops here if the redirect failed, since a pause would then wait on the real input.
  ASSERT_TRUE(stdin_closed);
  const OptionCase c = GetParam();
  test::make_grid(7, 6, 3);
  test::set_nodes([](int i, int j, int k) { return test::Point{1.0 * i, 1.0 * j, 0.25 * k}; });
  // Runs from 0 at k = 1 to 1 at k = nl + 1; the outer levels follow the same line, so k = 0 gets
  // -1/nl. The cast keeps the division from being an integer one.
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) sigA_g(i, j, k) = double(k - 1) / nl;
  // Done before the options are changed, so that only the operation under test meets the bad
  // value.
  METRIC();
  ZP_surfbed();
  VOLUME(1, 0, 0.0);
  i_REP = c.i_rep;
  j_REP = c.j_rep;
  j_SBC = c.j_sbc;
  // The counter is not reset here, so the check below uses the difference.
  const auto pauses = pause_count();
  ::testing::internal::CaptureStdout();
  c.op();
  const std::string out = ::testing::internal::GetCapturedStdout();
  // The exact match also catches a repeated line or a message from another direction.
  EXPECT_EQ(out, c.expect);
  // Two lines, as in VOLUME_i, require two pauses.
  EXPECT_EQ(pause_count() - pauses, std::count(out.begin(), out.end(), '\n'));
}

// Names become test name suffixes: keep them unique, with letters, digits and underscores only.
// The messages differ in wording and in their number of exclamation marks.
INSTANTIATE_TEST_SUITE_P(
    Operations, OptionMessages,
    ::testing::Values(
        OptionCase{"GRID_MOVE_i", 2, 0, 0, GRID_MOVE, " i_REP value error in GRID_MOVE !!!\n"},
        OptionCase{"GRID_MOVE_j", 0, 2, 0, GRID_MOVE, " j_REP value error in GRID_MOVE !!!!!\n"},
        OptionCase{"ZP_ZP1_i", 2, 0, 0, ZP_ZP1, " i_REP error in ZP_ZP1 !!!!!\n"},
        OptionCase{"ZP_ZP1_j", 0, 2, 0, ZP_ZP1, " j_REP error in ZP_ZP1 !!!!!!\n"},
        OptionCase{"ZBCENTER_i", 2, 0, 0, ZBCENTER, " i_REP error in ZBCENTER !!!!!\n"},
        OptionCase{"ZBCENTER_sbc", 0, 0, 2, ZBCENTER, " j_SBC error in ZBCENTER !!!!!\n"},
        OptionCase{"ZBCENTER_j", 0, 2, 0, ZBCENTER, " j_REP error in ZBCENTER !!!!!\n"},
        OptionCase{"XPCENTER_i", 2, 0, 0, XPCENTER, " i_REP value error in XPCENTER !!!!!\n"},
        OptionCase{"XPCENTER_sbc", 0, 0, 2, XPCENTER, " j_SBC error in XPCENTER !!!!!\n"},
        OptionCase{"XPCENTER_j", 0, 2, 0, XPCENTER, " j_REP error in XPCENTER !!!!!\n"},
        OptionCase{"ZP_ZPC_surf_i", 2, 0, 0, ZP_ZPC_surf, " i_REP value error in ZP_ZPC_surf !!!!!\n"},
        OptionCase{"ZP_ZPC_surf_j", 0, 2, 0, ZP_ZPC_surf, " j_REP value error in ZP_ZPC_surf !!!!!\n"},
        // The restore ends with the cell-centre surface, which reports too.
        OptionCase{"VOLUME_i", 2, 0, 0, volume_restore,
                   " i_REP value error in VOLUME !!!\n i_REP value error in XPCENTER !!!!!\n"},
        OptionCase{"VOLUME_j", 0, 2, 0, volume_restore,
                   " j_REP value error in VOLUME !!!\n j_REP error in XPCENTER !!!!!\n"}),
    [](const auto& q) { return std::string(q.param.name); });

}  // namespace
}  // namespace fluvia
