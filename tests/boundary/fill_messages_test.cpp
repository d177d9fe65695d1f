// Bad codes and options of the ghost fills: the message, how often it comes
// with its wait, and what is (not) filled; the fatal sign paths close the
// project file and end the run with status 1.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "boundary/ghost_fill.hpp"
#include "boundary_fixture.hpp"
#include "common/console.hpp"
#include "fields/grid_input.hpp"

using namespace fluvia;
using fluvia::test::set_bc;
using fluvia::test::set_sizes;

namespace {

// Runs during static initialization, before the tests start, and holds for the whole process: a
// pause that reads standard input meets end of file at once instead of blocking the run.
const bool stdin_closed = std::freopen("/dev/null", "r", stdin) != nullptr;

// Gives each element its own value, so a copy from a wrong source shows up: i spans nine columns,
// fewer than the factor 10, and 10 j + i stays far below 1000. Element (2, 1, 1) holds 1012. The
// values are small whole numbers, exact in a double, so the checks can compare with ==.
double orig(int i, int j, int k) { return 1000.0 * k + 10.0 * j + i; }

void fill_orig(Array3<double>& a) {
  for (int k = a.lo(2); k <= a.hi(2); ++k)
    for (int j = a.lo(1); j <= a.hi(1); ++j)
      for (int i = a.lo(0); i <= a.hi(0); ++i) a(i, j, k) = orig(i, j, k);
}

// Covers the whole box, ghosts included, so it proves that a rejected call wrote no differing
// value anywhere. It is only meaningful on an array that fill_orig has set.
bool unchanged(Array3<double>& a) {
  for (int k = a.lo(2); k <= a.hi(2); ++k)
    for (int j = a.lo(1); j <= a.hi(1); ++j)
      for (int i = a.lo(0); i <= a.hi(0); ++i)
        if (a(i, j, k) != orig(i, j, k)) return false;
  return true;
}

// Builds the output of a fill that reports once per row or column; n = 0 gives an empty string,
// which stands for silence.
std::string repeat(const std::string& line, int n) {
  std::string s;
  for (int m = 0; m < n; ++m) s += line;
  return s;
}

}  // namespace

TEST(FillMessages, ReportedAndWaitedForAtEveryCall) {
  // Stops here if the redirection failed, since the cases below provoke pauses that could then
  // wait for input.
  ASSERT_TRUE(stdin_closed);
  set_sizes(6, 5, 3);
  // With nx = 6, ny = 5 and nl = 3 this gives 8 rows, 9 columns and 6 levels. A PBCx3D error over
  // the full box is thus expected 8 * 6 = 48 times, and an SBCy3D error on both banks 2 * 9 = 18
  // times.
  const int rows = ny + 3, cols = nx + 3;  // standard box: j = -1..ny+1, i = -1..nx+1
  const int levels = nl + 3;
  struct Case {
    const char* name;
    // Boundary switches in the argument order of set_bc.
    int irep, imr, jrep, sbcr, sbcl;
    std::function<void(Array3<double>&)> call;
    // The exact standard output, so the order of messages and their line breaks count too.
    std::string out;
    // Counted apart from the lines of output: the report of differing signs prints two lines but
    // waits once.
    int pauses;
    std::function<bool(Array3<double>&)> after;  // what the fill did (or did not)
  };
  auto same = [](Array3<double>& a) { return unchanged(a); };
  // The third sign governs the walls even though it disagrees with the first: row 0 becomes -1012
  // from row 1 and row -1 becomes -1022 from row 2, while column -1 keeps 1019 because the end
  // code is "n".
  auto walls_odd = [](Array3<double>& a) {  // cen, mirrored with sign -1, i untouched
    return a(2, 0, 1) == -a(2, 1, 1) && a(2, -1, 1) == -a(2, 2, 1) && a(-1, 2, 1) == orig(-1, 2, 1);
  };
  // A rejected end code or i_REP skips only the i treatment; the walls are still mirrored, so (2,
  // 0, 1) takes 1012 from row 1.
  auto i_untouched_walls_done = [](Array3<double>& a) {
    return a(-1, 2, 1) == orig(-1, 2, 1) && a(2, 0, 1) == a(2, 1, 1);
  };
  // The ends in i are filled before j_REP is rejected: column -1 takes 1021 from column 1, but row
  // 0 keeps its own 1002.
  auto i_done_j_untouched = [](Array3<double>& a) {
    return a(-1, 2, 1) == orig(1, 2, 1) && a(2, 0, 1) == orig(2, 0, 1);
  };
  // Keep the case with the bad third sign behind valid dispatches: on a dispatcher's first call in
  // a process such a sign can end the run, as FirstDispatchWithBadWallSign shows. In the mirrored
  // elevation case the caution does not stop the fill: (0, 2, 1) becomes -1045 + dz_x_pbc, from
  // column 5 and row 4.
  const Case cases[] = {
      {"csig(1) and csig(3) differ", 0, 0, 0, 1, 1, [](auto& a) { cBCn(a, "n", "cen", "+--"); },
       " csig(1)= + csig(3)= -\n csig(1)/=csig(3) !!!!!!!\n", 1, walls_odd},
      {"unknown position, upper case", 0, 0, 0, 1, 1, [](auto& a) { cBCn(a, "b", "GRD", "+++"); },
       " cpos value error in cBCn !!!!!!!\n", 1, same},
      {"unknown position, short", 1, 0, 1, 0, 0, [](auto& a) { cBCn(a, "b", "gr ", "+++"); },
       " cpos value error in cBCn !!!!!!!\n", 1, same},
      {"bad second sign", 0, 0, 0, 0, 0, [](auto& a) { cBCn(a, "n", "cen", "+*+"); },
       " csig(2) error in cBCn !!!!!\n", 1, same},
      {"bad end code", 0, 0, 0, 1, 1, [](auto& a) { cBCn(a, "x", "cen", "+++"); },
       " cud value error in cBCn !!!!!!\n", 1, i_untouched_walls_done},
      {"upper-case end code", 0, 0, 0, 1, 1, [](auto& a) { cBCn(a, "B", "cen", "+++"); },
       " cud value error in cBCn !!!!!!\n", 1, i_untouched_walls_done},
      {"end code ignored when periodic", 1, 0, 0, 0, 0, [](auto& a) { cBCn(a, "x", "cen", "+++"); }, "", 0,
       [](auto& a) { return a(0, 2, 1) == orig(nx - 1, 2, 1); }},
      {"i_REP out of range", 2, 0, 0, 1, 1, [](auto& a) { cBCn(a, "b", "cen", "+++"); },
       " i_REP error in cBCn !!!!!\n", 1, i_untouched_walls_done},
      {"j_REP out of range: no walls either", 0, 0, 2, 1, 1, [](auto& a) { cBCn(a, "b", "cen", "+++"); },
       " j_REP error in cBCn !!!!!\n", 1, i_done_j_untouched},
      {"plan view names cBCn too", 0, 0, 0, 0, 0, [](auto& a) { cBCn2D(a.level(1), "n", "cen", "++*"); },
       " csig(1)= + csig(3)= *\n csig(1)/=csig(3) !!!!!!!\n csig(3) error in cBCn !!!!!\n", 2, same},
      {"PBCx3D: i_MR out of range, every row", 1, 2, 0, 0, 0,
       [](auto& a) { PBCx3D(a, -1, nx1, -1, ny1, 1, 1, "nnC+"); }, repeat(" PBCx3D option error !!!\n", rows),
       rows, same},
      {"PBCx3D: unknown tag, every row and level", 1, 0, 0, 0, 0,
       [](auto& a) { PBCx3D(a, -1, nx1, -1, ny1, 0, nz1, "xnC+"); },
       repeat(" PBCx3D option error !!!\n", rows * levels), rows * levels, same},
      {"PBCx3D: mirrored with an unknown letter", 1, 1, 0, 0, 0,
       [](auto& a) { PBCx3D(a, -1, nx1, -1, ny1, 1, 1, "nnQ+"); }, repeat(" PBCx3D option error !!!\n", rows),
       rows, same},
      {"PBCx3D: mirrored elevation with sign -, every row", 1, 1, 0, 0, 0,
       [](auto& a) { PBCx3D(a, -1, nx1, -1, ny1, 1, 1, "ZnG-"); },
       repeat(" caution !! PBCx Z-dir R_imr = - 1 !!!\n", rows), rows,
       [](auto& a) { return a(0, -1, 1) == orig(0, -1, 1) && a(0, 2, 1) == -orig(nx - 1, ny - 1, 1) + dz_x_pbc; }},
      {"PBCx3D: mirrored x with sign -", 1, 1, 0, 0, 0, [](auto& a) { PBCx3D(a, -1, nx1, 1, 2, 1, 1, "nXC-"); },
       repeat(" caution !! PBCx X-dir R_imr = - 1 !!!\n", 2), 2, [](auto&) { return true; }},
      {"PBCx3D: mirrored y with sign +", 1, 1, 0, 0, 0, [](auto& a) { PBCx3D(a, -1, nx1, 1, 2, 1, 1, "nYC+"); },
       repeat(" caution !! PBCx Y-dir R_imr = + 1 !!!\n", 2), 2, [](auto&) { return true; }},
      {"PBCy3D: unknown tag, every column", 0, 0, 1, 0, 0,
       [](auto& a) { PBCy3D(a, -1, nx1, -1, ny1, 1, 1, "ZnC+"); }, repeat(" PBCxYD option error !!!\n", cols),
       cols, same},
      {"PBCy3D: message even without ghost rows", 0, 0, 1, 0, 0,
       [](auto& a) { PBCy3D(a, -1, nx1, 1, ny - 1, 1, 1, "qqC+"); }, repeat(" PBCxYD option error !!!\n", cols),
       cols, same},
      {"SBCy3D: unknown tag, right bank only", 0, 0, 0, 1, 0,
       [](auto& a) { SBCy3D(a, -1, nx1, -1, ny1, 1, 1, "nQ+"); },
       repeat(" SBC_R a_char error !!!!!! nQ+\n", cols), cols, same},
      {"SBCy3D: coordinate with sign -, both banks", 0, 0, 0, 1, 1,
       [](auto& a) { SBCy3D(a, -1, nx1, -1, ny1, 1, 1, "XG-"); },
       repeat(" SBC_R a_char error !!!!!! XG-\n SBC_L a_char error !!!!!! XG-\n", cols), 2 * cols, same},
      {"SBCy3D: both banks off", 0, 0, 0, 0, 0, [](auto& a) { SBCy3D(a, -1, nx1, -1, ny1, 1, 1, "nQ+"); }, "", 0,
       same},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The switches are global and outlast a case, so each case sets all five.
    set_bc(c.irep, c.imr, c.jrep, c.sbcr, c.sbcl);
    // A fresh array per case keeps one fill's writes out of the next check.
    Array3<double> a("a", box3(-1, nx + 1, -1, ny + 1, 0, nl + 2));
    fill_orig(a);
    // The counter runs on through the process, so only the difference belongs to this call.
    const auto p0 = pause_count();
    testing::internal::CaptureStdout();
    c.call(a);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
    EXPECT_EQ(pause_count() - p0, c.pauses);
    EXPECT_TRUE(c.after(a));
  }
}

// Checks messages and pauses only; the contents of m are neither set nor compared. The map starts
// at row -2, so its full height is -2 .. 6, the nine rows of the first case, and its width is nx +
// 3 = 9 columns.
TEST(FillMessages, IntegerFills) {
  set_sizes(6, 5, 2);
  Array2<std::int32_t> m("m", box2(-1, nx + 1, -2, ny + 1));
  struct Case {
    const char* name;
    int imr, sbcr, sbcl;
    // Takes no array, unlike the test above: the lambdas all capture the one map m, which outlives
    // them.
    std::function<void()> call;
    std::string out;
    int pauses;
  } cases[] = {
      {"PBCx3Di: i_MR out of range, nine rows", 2, 0, 0, [&] { PBCx3Di(m, -1, nx + 1, -2, ny + 1, 1, 1, "C"); },
       repeat(" PBCx3Di option error !!!\n", 9), 9},
      {"PBCx3Di: mirrored with an unknown letter", 1, 0, 0, [&] { PBCx3Di(m, -1, nx + 1, 1, 2, 1, 1, "Q"); },
       repeat(" PBCx3Di option error !!!\n", 2), 2},
      {"PBCx3Di: empty box is silent", 2, 0, 0, [&] { PBCx3Di(m, -1, nx + 1, 1, 0, 1, 1, "C"); }, "", 0},
      {"PBCx3Di: plain periodic ignores the letter", 0, 0, 0, [&] { PBCx3Di(m, -1, nx + 1, 1, 2, 1, 1, "Q"); }, "",
       0},
      {"SBCy3Di: unknown letter, both banks", 0, 1, 1, [&] { SBCy3Di(m, -1, nx + 1, -2, ny + 1, 1, 1, "Q"); },
       repeat(" SBC_R integer a_char error !!!!!! Q\n SBC_L integer a_char error !!!!!! Q\n", nx + 3),
       2 * (nx + 3)},
      {"SBCy3Di: banks off", 0, 0, 0, [&] { SBCy3Di(m, -1, nx + 1, -2, ny + 1, 1, 1, "Q"); }, "", 0},
      {"PBCy3Di has no failure path", 0, 0, 0, [&] { PBCy3Di(m, -1, nx + 1, -2, ny + 1, 1, 1, "Q"); }, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // i_REP stays 1 and j_REP 0, because the integer fills are called directly and the cases vary
    // only the mirror and bank switches.
    set_bc(1, c.imr, 0, c.sbcr, c.sbcl);
    const auto p0 = pause_count();
    testing::internal::CaptureStdout();
    c.call();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
    EXPECT_EQ(pause_count() - p0, c.pauses);
  }
}

// ---- Fatal sign codes: message, project file closed, status 1 ----

namespace {

// Leaves a marker in the output; the patterns below expect it right after the error message, which
// proves that the hook ran and in which order.
void close_hook() { std::fputs("project file closed\n", stdout); }

// Runs a fatal call with standard output sent to the error stream, where the
// death test reads it.
void fatal_call(const std::function<void()>& call) {
  // Text still buffered must go to the old destination before descriptor 1 is switched.
  std::fflush(stdout);
  // Never undone, as this runs only in the child process of a death test.
  dup2(2, 1);
  set_close_hook(close_hook);
  set_sizes(6, 5, 3);
  // Must not return: a call that comes back makes the death test fail.
  call();
}

}  // namespace

TEST(FillMessagesDeathTest, BadSignEndsTheRun) {
  // The child re-executes the program instead of continuing a fork, which matters where threads
  // may already be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Literal bounds, because set_sizes is called only later, inside fatal_call; they match the
  // standard box for sizes 6, 5, 3.
  Array3<double> a("a", box3(-1, 7, -1, 6, 0, 5));
  // The pattern is a regular expression, hence the escaped star. Short codes are reported padded
  // with blanks, to four characters by PBCx3D ("nn" below) and to three by SBCy3D.
  EXPECT_EXIT(fatal_call([&] { PBCx3D(a, -1, 7, -1, 6, 0, 5, "nnC*"); }), testing::ExitedWithCode(1),
              "R_imr error in PBCx3D !!!!, a_char= nnC\\*\nproject file closed");
  // Also with an empty level range.
  EXPECT_EXIT(fatal_call([&] { PBCx3D(a, -1, 7, -1, 6, 1, 0, "nn"); }), testing::ExitedWithCode(1),
              "R_imr error in PBCx3D !!!!, a_char= nn  \nproject file closed");
  EXPECT_EXIT(fatal_call([&] { PBCy3D(a, -1, 7, -1, 6, 0, 5, "nYG0"); }), testing::ExitedWithCode(1),
              "R_imr error in PBCy3D !!!!, a_char= nYG0\nproject file closed");
  // Both banks off: the sign is still tested.
  EXPECT_EXIT(fatal_call([&] {
                set_bc(0, 0, 0, 0, 0);
                SBCy3D(a, -1, 7, -1, 6, 0, 5, "nC");
              }),
              testing::ExitedWithCode(1), "S_imr error in SBCy3D !!!!, a_char= nC \nproject file closed");
}

// The first call of a dispatcher with a bad third sign has no side-wall code
// to fall back on: the side-wall fill ends the run. (A fresh process: the
// dispatcher's working codes start empty.)
TEST(FillMessagesDeathTest, FirstDispatchWithBadWallSign) {
  // Needed for the result, not just for threads: a plain fork would inherit working codes left by
  // earlier tests in the same process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Array3<double> a("a", box3(-1, 7, -1, 6, 0, 5));
  EXPECT_EXIT(fatal_call([&] {
                set_bc(0, 0, 0, 1, 1);
                // Two reports come first, for + against x and for the invalid x itself, and
                // neither ends the run. The side-wall fill then receives a code of three blanks,
                // whose sign is fatal.
                cBCn(a, "b", "cen", "+-x");
              }),
              testing::ExitedWithCode(1),
              "csig\\(1\\)= \\+ csig\\(3\\)= x\n csig\\(1\\)/=csig\\(3\\) !!!!!!!\n csig\\(3\\) error in cBCn !!!!!\n"
              " S_imr error in SBCy3D !!!!, a_char=    \nproject file closed");
}
