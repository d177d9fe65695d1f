// Discharge monitor: the mean of the section discharges, progress lines and
// the NaN stops.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "inflow/q_monitor.hpp"
#include "inflow_fixture.hpp"

namespace fluvia {
namespace {

// Every open face of section i carries q(i) / (nj nl), so section i carries
// q(i) = 1 + 0.1 i.
void make_monitored(int nx_) {
  // Goes first: the loops below read ny, nl and nx, which must already be set for this channel
  // length.
  test::make_channel(nx_, 4, 3);
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -1; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) Uflx_up(i, j, k) = (1.0 + 0.1 * i) / (nj * nl);
  // One over 500, so the slope line of the progress output has to read "1 / 500".
  SLOPE = 0.002;
  Q_hyd = 1.5;
}

// The same formula as the one spread over the faces in make_monitored; the two must change
// together.
double section(int i) { return 1.0 + 0.1 * i; }

TEST(QMonitor, MeanOfTheSectionDischarges) {
  struct Case {
    const char* what;
    int irep;
    int first, last;  // sections of the mean
  };
  // With nx = 9 both cases average 8 sections. Open: sections 2 to 9 sum to 12.4, mean 1.55.
  // Periodic: sections 1 to 8 sum to 11.6, mean 1.45. The linear rise in i makes a mean over the
  // wrong range show up.
  for (const Case c : {Case{"open channel: inflow face left out", 0, 2, 9},
                       Case{"periodic channel: faces 1 and nx counted once", 1, 1, 8}}) {
    SCOPED_TRACE(c.what);
    make_monitored(9);
    i_REP = c.irep;
    double want = 0.0;
    for (int i = c.first; i <= c.last; ++i) want += section(i);
    want /= ni;
    // A start value no case expects, so a call that leaves QUD untouched fails.
    double QUD = -1.0;
    test::captured([&] { Q_monitor(QUD, 1); });
    EXPECT_NEAR(QUD, want, 1e-14);
  }
}

TEST(QMonitor, InflowFaceDoesNotCountOutflowFaceDoes) {
  make_monitored(9);
  double q0 = 0.0, q1 = 0.0, q2 = 0.0;
  test::captured([&] { Q_monitor(q0, 1); });
  Uflx_up(1, 2, 2) += 3.0;
  test::captured([&] { Q_monitor(q1, 1); });
  // Exact equality is right here: a face that never enters the sum cannot even change the
  // rounding.
  EXPECT_EQ(q1, q0);
  Uflx_up(nx, 2, 2) += 3.0;
  test::captured([&] { Q_monitor(q2, 1); });
  // The added 3.0 reaches one section of the ni = 8 averaged, so the mean rises by 3.0 / 8 =
  // 0.375.
  EXPECT_NEAR(q2 - q1, 3.0 / ni, 1e-14);
}

TEST(QMonitor, ClosedFacesCountNothingEvenNaN) {
  make_monitored(9);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  LCB(4, 2, 2) = 1;  // closes faces 4 and 5 of that cell
  // NaN times zero is still NaN, so closed faces have to be skipped and not merely weighted by 0.
  Uflx_up(4, 2, 2) = nan;
  Uflx_up(5, 2, 2) = 100.0;
  // A channel blocked at section 6 entirely carries nothing there.
  for (int j = 1; j <= nj; ++j)
    for (int k = 1; k <= nl; ++k) LCB(6, j, k) = 1;
  const double face = 1.0 / (nj * nl);
  double want = 0.0;
  for (int i = 2; i <= 9; ++i) want += section(i);
  // Sections 4 and 5 lose one face's share each. The blocked cells of column 6 close the faces on
  // both their sides, so sections 6 and 7 drop out whole. The divisor stays ni all the same.
  want -= section(4) * face + section(5) * face + section(6) + section(7);
  double QUD = 0.0;
  test::captured([&] { Q_monitor(QUD, 1); });
  EXPECT_NEAR(QUD, want / ni, 1e-14);

  // Every face closed: no discharge, no failure.
  LCB.fill(1);
  // QUD still holds the mean from the previous call, so the 0 expected below must have been
  // written by this one.
  test::captured([&] { Q_monitor(QUD, 1); });
  EXPECT_EQ(QUD, 0.0);
}

TEST(QMonitor, ProgressLinesByStepCadence) {
  make_monitored(9);
  k_disp = 10;
  double QUD = 0.0;
  EXPECT_EQ(test::captured([&] { Q_monitor(QUD, 7); }), "");
  const std::string ten = test::captured([&] { Q_monitor(QUD, 10); });
  // rfind with position 0 matches only at the start of the text, so nothing may be printed before
  // the discharge line.
  EXPECT_EQ(ten.rfind(" Current-Q & Target-Q ", 0), 0u) << ten;
  EXPECT_EQ(ten.find("SLOPE"), std::string::npos);
  // Section 1 is printed although the open-channel mean leaves it out.
  EXPECT_NE(ten.find("\n q= 1 1.1\n"), std::string::npos) << ten;
  EXPECT_NE(ten.find("\n q= 9 "), std::string::npos) << ten;

  // Step 500 with k_disp = 10: discharge line, slope line, then sections.
  const std::string both = test::captured([&] { Q_monitor(QUD, 500); });
  const auto cq = both.find(" Current-Q & Target-Q "), sl = both.find(" SLOPE = 1 / 500\n"), q1 = both.find(" q= 1 ");
  // Must stop the test here: a missing slope line gives npos, the largest value, and the first
  // order check below would then pass.
  ASSERT_NE(sl, std::string::npos) << both;
  EXPECT_LT(cq, sl);
  EXPECT_LT(sl, q1);
  k_disp = 7;
  // 1000 = 7 * 142 + 6 is no multiple of k_disp, yet the slope line comes: its cadence does not
  // depend on k_disp.
  const std::string only = test::captured([&] { Q_monitor(QUD, 1000); });
  EXPECT_EQ(only, " SLOPE = 1 / 500\n");
}

TEST(QMonitor, PrintedSectionsThinOutOnLongChannels) {
  struct Case {
    int nx;
    std::string printed;
  };
  // Past section 10 the lists step by 1, 2 and 10, which agrees with nx / 10 in whole numbers: 19
  // gives 1, 25 gives 2, 101 gives 10. The last section is not forced in: for 25 the list ends at
  // 24.
  const Case cases[] = {
      {19, "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19"},
      {25, "1 2 3 4 5 6 7 8 9 10 12 14 16 18 20 22 24"},
      {101, "1 2 3 4 5 6 7 8 9 10 20 30 40 50 60 70 80 90 100"},
  };
  for (const Case& c : cases) {
    make_monitored(c.nx);
    k_disp = 1;
    double QUD = 0.0;
    const std::string out = test::captured([&] { Q_monitor(QUD, 1); });
    std::string got;
    for (std::size_t p = out.find(" q= "); p != std::string::npos; p = out.find(" q= ", p + 1)) {
      // The section number starts after the four characters of " q= " and runs to the blank before
      // its discharge.
      const std::size_t b = p + 4, e = out.find(' ', b);
      got += (got.empty() ? "" : " ") + out.substr(b, e - b);
    }
    EXPECT_EQ(got, c.printed) << c.nx;
  }
}

TEST(QMonitorDeathTest, NaNDischargeStopsAfterClosingTheFile) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Stop {
    const char* what;
    int i;
    const char* message;
  };
  // Section -1 is in no mean, so the first case shows that the NaN check reaches the ghost
  // sections too. The message carries the i, j, k of the face.
  const Stop stops[] = {
      {"open face in the upstream ghost section", -1, " q nan -1 2 2 NaN "},
      {"open face in a section of the mean", 5, " q nan 5 2 2 NaN "},
  };
  for (const Stop& s : stops) {
    SCOPED_TRACE(s.what);
    // The block runs in a child process, so the NaN and the close hook do not reach later tests.
    // Only stderr is matched, hence the redirection of stdout.
    EXPECT_EXIT(
        {
          make_monitored(9);
          Uflx_up(s.i, 2, 2) = nan;
          set_close_hook(test::close_marker);
          test::stdout_to_stderr();
          double QUD = 0.0;
          Q_monitor(QUD, 1);
        },
        testing::ExitedWithCode(1), std::string(s.message) + "(.|\n)*project file closed");
  }
  // An infinite discharge and its opposite in the same mean give NaN only
  // in the sum.
  EXPECT_EXIT(
      {
        make_monitored(9);
        const double inf = std::numeric_limits<double>::infinity();
        Uflx_up(3, 1, 1) = inf;
        Uflx_up(4, 1, 1) = -inf;
        set_close_hook(test::close_marker);
        test::stdout_to_stderr();
        double QUD = 0.0;
        Q_monitor(QUD, 1);
      },
      testing::ExitedWithCode(1),
      " Q takes NaN value! Check dt and other conditions !\n We suspend computation !!\n project file closed");
}

}  // namespace
}  // namespace fluvia
