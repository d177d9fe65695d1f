// The run as a whole on the solver binary: opening and closing lines, a path
// longer than any fixed field, a case with no time step, and the stop request.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "common/project_fixture.hpp"

namespace {

using fluvia::test::RunResult;

int count_lines_starting(const std::vector<std::string>& lines, const std::string& prefix) {
  int n = 0;
  for (const auto& l : lines) n += l.rfind(prefix, 0) == 0;
  return n;
}

TEST(Run, OpeningAndClosingLines) {
  fluvia::test::TempDir d;
  auto c = fluvia::test::default_case();
  fluvia::test::write_case(c, d.file("case.cgn"));
  const RunResult r = fluvia::test::run_fluvia(d.path, "case.cgn");
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_GE(r.lines.size(), 10u);
  EXPECT_EQ(r.lines[0], " ----- start input conditions -----");
  EXPECT_EQ(r.lines[1], " case.cgn ,   ier =  0");
  // The id is printed twice with the same value.
  ASSERT_EQ(r.lines[2].rfind(" icgns= ", 0), 0u);
  const std::string id = r.lines[2].substr(8);
  EXPECT_EQ(r.lines[3], " 0 icgns= " + id);
  EXPECT_EQ(r.lines[4], " 0 openfile= case.cgn");
  const std::size_t n = r.lines.size();
  EXPECT_EQ(r.lines[n - 4], " istat final= 0");
  EXPECT_EQ(r.lines[n - 3], " icgns   = " + id);
  // The closing line shows the name padded with blanks to 64 characters.
  EXPECT_EQ(r.lines[n - 2], " openfile= case.cgn" + std::string(64 - 8, ' '));
  EXPECT_EQ(r.lines[n - 1], " Good Bye!");
  // etime 0.3 with dt 0.1: three steps, each with its progress line.
  EXPECT_EQ(count_lines_starting(r.lines, " KT= "), 3) << r.out;
}

TEST(Run, LongPathIsOpenedWhole) {
  fluvia::test::TempDir d;
  // A folder name that makes the path longer than 64 characters: a cut path
  // would name a different file.
  const std::string sub = d.file(std::string(80, 'd'));
  ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
  const std::string path = sub + "/case.cgn";
  ASSERT_GT(path.size(), 64u);
  fluvia::test::write_case(fluvia::test::default_case(), path);
  const RunResult r = fluvia::test::run_fluvia(d.path, path);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_GE(fluvia::test::find_line(r.lines, " 0 openfile= " + path), 0) << r.out;
  EXPECT_GE(fluvia::test::find_line(r.lines, " openfile= " + path), 0) << r.out;
}

TEST(Run, EndTimeAtOrBeforeStartRunsNoStep) {
  struct Case {
    double stime, etime;
  };
  for (const Case cs : {Case{0.0, 0.0}, Case{5.0, 2.0}, Case{-3725.5, -3725.5}}) {
    SCOPED_TRACE(cs.stime);
    fluvia::test::TempDir d;
    auto c = fluvia::test::default_case();
    fluvia::test::set_cond(c, "stime", cs.stime);
    fluvia::test::set_cond(c, "etime", cs.etime);
    fluvia::test::write_case(c, d.file("case.cgn"));
    const RunResult r = fluvia::test::run_fluvia(d.path, "case.cgn");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(count_lines_starting(r.lines, " KT= "), 0) << r.out;
    EXPECT_EQ(r.lines.back(), " Good Bye!");
  }
}

TEST(Run, StopRequestEndsWithStatusTwoAndAValidFile) {
  fluvia::test::TempDir d;
  auto c = fluvia::test::default_case();
  fluvia::test::set_cond(c, "etime", 1e9);
  fluvia::test::set_cond(c, "dt", 1e-3);
  fluvia::test::set_cond(c, "ftime", 1e-2);
  fluvia::test::set_cond(c, "k_disp", 50);
  const std::string project = d.file("case.cgn");
  fluvia::test::write_case(c, project);
  const std::string log = d.file("run.log");

  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (!std::freopen(log.c_str(), "w", stdout)) _exit(99);
    if (!std::freopen("/dev/null", "r", stdin)) _exit(99);
    ::execl(FLUVIA_EXE, FLUVIA_EXE, project.c_str(), static_cast<char*>(nullptr));
    _exit(98);
  }
  // Wait for the time loop, then ask the run to stop.
  auto read_log = [&] {
    std::ifstream in(log);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  const auto t0 = std::chrono::steady_clock::now();
  while (read_log().find(" KT= 100 ") == std::string::npos &&
         std::chrono::steady_clock::now() - t0 < std::chrono::seconds(120))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  { std::ofstream(project + ".cancel") << "stop\n"; }
  int st = 0;
  ASSERT_EQ(::waitpid(pid, &st, 0), pid);
  const std::string out = read_log();
  ASSERT_TRUE(WIFEXITED(st)) << out;
  EXPECT_EQ(WEXITSTATUS(st), 2) << out;
  std::istringstream in(out);
  std::string line, last;
  while (std::getline(in, line)) last = line;
  EXPECT_EQ(last, " ---Solver is stopped because the STOP button was clicked---");
  EXPECT_EQ(out.find("Good Bye!"), std::string::npos);

  // The file was closed: the standard checker finds no error in it.
  FILE* p = ::popen(("cgnscheck '" + project + "' 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string check;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) check += buf;
  ::pclose(p);
  EXPECT_EQ(check.find("ERROR"), std::string::npos) << check;
}

TEST(Run, UnknownRestartOptionStopsTheRun) {
  fluvia::test::TempDir d;
  auto c = fluvia::test::default_case();
  fluvia::test::set_cond(c, "iREAD", 3);
  fluvia::test::write_case(c, d.file("case.cgn"));
  const RunResult r = fluvia::test::run_fluvia(d.path, "case.cgn");
  EXPECT_EQ(r.status, 1) << r.out;
  ASSERT_FALSE(r.lines.empty());
  EXPECT_EQ(r.lines.back(), " IREAD      ERROR STOP !!!!!!!!!!");
}

// A wall option the pressure passes do not know stops the run at start-up,
// once, naming the key, instead of a message and a wait at every face of
// every pass.
TEST(Run, UnknownWallPressureOptionStopsAtStartUp) {
  for (const int bad : {-1, 3}) {
    fluvia::test::TempDir d;
    auto c = fluvia::test::default_case();
    fluvia::test::set_cond(c, "i_WALL_PRESS", bad);
    fluvia::test::write_case(c, d.file("case.cgn"));
    const RunResult r = fluvia::test::run_fluvia(d.path, "case.cgn");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(count_lines_starting(r.lines, " i_WALL_PRESS selection error in press !!!!!!"), 1) << r.out;
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines.back(), " i_WALL_PRESS = " + std::to_string(bad)) << r.out;
    EXPECT_EQ(count_lines_starting(r.lines, " KT="), 0) << r.out;
  }
}

TEST(Run, StepLongerThanTheOutputIntervalWritesOneResultSetPerStep) {
  fluvia::test::TempDir d;
  auto c = fluvia::test::default_case();
  fluvia::test::set_cond(c, "dt", 0.05);
  fluvia::test::set_cond(c, "ftime", 0.02);
  fluvia::test::set_cond(c, "etime", 0.2);
  fluvia::test::write_case(c, d.file("case.cgn"));
  const RunResult r = fluvia::test::run_fluvia(d.path, "case.cgn");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(count_lines_starting(r.lines, " KT= "), 4);
  // The initial set and one per step, never two in a step.
  FILE* p = ::popen(("cgnslist '" + d.file("case.cgn") + "' 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  int sets = 0;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p))
    if (std::string(buf).find("+-FlowSolution_0") != std::string::npos) ++sets;
  ::pclose(p);
  EXPECT_EQ(sets, 5);
}

}  // namespace
