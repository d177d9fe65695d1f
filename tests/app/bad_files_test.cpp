// Hostile conditions on the whole programs: full disks (a file size limit),
// damaged or wrong input files, absurd sizes, kills. Every row must end with
// its exit status and a message holding its key words, and leave a project
// file that still opens with the result sets completed before the failure.
#include <cgnslib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using apptest::RunResult;
using apptest::TempDir;

// Runs a shell command line; its output (both streams) and exit status.
RunResult shell(const std::string& cmd) {
  RunResult r;
  FILE* p = popen((cmd + " </dev/null 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// The solver on `project` in `dir`, with a file size limit in 512-byte
// blocks (the unit of the shell's ulimit; 0 for none): past it a write fails
// with "File too large", as on a full disk.
RunResult solver(const std::string& dir, const std::string& project, long limit_blocks = 0) {
  std::string cmd = "cd '" + dir + "' && ";
  if (limit_blocks > 0) cmd += "ulimit -f " + std::to_string(limit_blocks) + " && ";
  return shell(cmd + "exec '" + FLUVIA_EXE + "' '" + project + "'");
}

// Result sets the project file lists, or -1 when it does not open.
int stored_sets(const std::string& path) {
  int fn = -1;
  if (cg_open(path.c_str(), CG_MODE_READ, &fn) != CG_OK) return -1;
  int nb = 0, steps = 0;
  cg_nbases(fn, &nb);
  for (int b = 1; b <= nb; ++b) {
    char name[33], bi[33];
    int cd = 0, pd = 0;
    if (cg_base_read(fn, b, name, &cd, &pd) == CG_OK && std::string(name) == "Result" &&
        cg_biter_read(fn, b, bi, &steps) != CG_OK)
      steps = 0;
  }
  cg_close(fn);
  return steps;
}

// Temporary files left anywhere below the folder.
std::vector<std::string> leftovers(const std::string& dir) {
  std::vector<std::string> v;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().filename().string().find(".tmp") != std::string::npos) v.push_back(e.path());
  return v;
}

// The last lines of a run's output, for failure messages.
std::string tail(const std::string& out) {
  std::size_t p = out.size();
  for (int n = 0; n < 6 && p != std::string::npos && p > 0; ++n) p = out.rfind('\n', p - 1);
  return p == std::string::npos ? out : out.substr(p);
}

std::string slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A case whose result sets are larger than its case part: 30 by 12 nodes,
// 8 layers.
fluvia::CaseDescription big_case() {
  auto c = apptest::default_case(30, 12);
  apptest::set_cond(c, "i_layer", 8);
  return c;
}

void set_elevation(fluvia::CaseDescription& c, std::size_t node, double v) {
  for (auto& [name, values] : c.node_reals)
    if (name == "Elevation") values[node] = v;
}

// 11 result sets (0 to 1.25 s every 0.125 s, 80 steps; times exact in
// binary, so that no set moves by a step).
fluvia::CaseDescription eleven_sets(fluvia::CaseDescription c = apptest::default_case()) {
  apptest::set_cond(c, "etime", 1.25);
  apptest::set_cond(c, "dt", 0.015625);
  apptest::set_cond(c, "ftime", 0.125);
  apptest::set_cond(c, "k_disp", 10);
  return c;
}

struct Outcome {
  RunResult run;
  std::string project;  // empty: no project file to check
  std::string before;   // the project file's bytes that must stay as they were
};

struct Row {
  const char* name;
  std::function<Outcome(const TempDir&)> act;
  int status;
  std::vector<std::string> words;
  int min_sets;  // result sets the project must still hold (-1: not checked)
};

}  // namespace

TEST(BadFiles, EveryFailureEndsWithItsStatusAMessageAndAProjectThatOpens) {
  const Row rows[] = {
      {"result set on a full disk",
       [](const TempDir& d) {
         apptest::write_case(big_case(), d.file("p.cgn"));
         return Outcome{solver(d.path, "p.cgn", 900), d.file("p.cgn"), {}};
       },
       1, {"set_0001.cgn", "File too large"}, 0},
      {"restart file on a full disk",
       [](const TempDir& d) {
         auto c = big_case();
         apptest::set_cond(c, "i_HOT", 1);
         apptest::write_case(c, d.file("p.cgn"));
         return Outcome{solver(d.path, "p.cgn", 2000), d.file("p.cgn"), {}};
       },
       1, {"Restart file could not be written", "res.0000", "File too large"}, 0},
      {"optional file on a full disk",
       [](const TempDir& d) {
         auto c = big_case();
         apptest::set_cond(c, "i_TECP", 1);
         apptest::write_case(c, d.file("p.cgn"));
         return Outcome{solver(d.path, "p.cgn", 2400), d.file("p.cgn"), {}};
       },
       1, {"cannot write result file", "File too large"}, 0},
      {"project file that cannot be replaced",
       [](const TempDir& d) {
         apptest::write_case(apptest::default_case(), d.file("p.cgn"));
         const long blocks = static_cast<long>(fs::file_size(d.file("p.cgn")) / 512) + 20;
         return Outcome{solver(d.path, "p.cgn", blocks), d.file("p.cgn"), {}};
       },
       1, {"Result set could not be", "p.cgn", "File too large"}, 0},
      {"close that cannot copy the results in",
       [](const TempDir& d) {
         auto c = big_case();
         apptest::set_cond(c, "etime", 0.5);
         apptest::write_case(c, d.file("p.cgn"));
         return Outcome{solver(d.path, "p.cgn", 3000), d.file("p.cgn"), {}};
       },
       1, {"could not be closed", "p.cgn", "fluvia-case --pack"}, 6},
      {"damaged project file",
       [](const TempDir& d) {
         apptest::write_case(apptest::default_case(), d.file("p.cgn"));
         std::string bytes = slurp(d.file("p.cgn"));
         for (std::size_t k = 2048; k < bytes.size(); k += 97) bytes[k] = static_cast<char>(~bytes[k]);
         std::ofstream(d.file("p.cgn"), std::ios::binary) << bytes;
         return Outcome{solver(d.path, "p.cgn"), {}, bytes};
       },
       1, {"not a readable project file", "p.cgn"}, -1},
      {"missing project file",
       [](const TempDir& d) { return Outcome{solver(d.path, "none.cgn"), {}, {}}; },
       1, {"no such project file: none.cgn: No such file or directory"}, -1},
      {"failed start keeps the earlier results",
       [](const TempDir& d) {
         auto c = apptest::default_case();
         apptest::set_cond(c, "i_VTK", 1);
         apptest::set_cond(c, "out_path", std::string("out"));
         fs::create_directory(d.file("out"));
         apptest::write_case(c, d.file("p.cgn"));
         const RunResult first = solver(d.path, "p.cgn");
         EXPECT_EQ(first.status, 0) << first.out;
         fs::remove_all(d.file("out"));
         return Outcome{solver(d.path, "p.cgn"), d.file("p.cgn"), {}};
       },
       1, {"Output folder out_path does not exist"}, 4},
      {"first new result set failing keeps the earlier sets",
       [](const TempDir& d) {
         apptest::write_case(eleven_sets(big_case()), d.file("p.cgn"));
         const RunResult first = solver(d.path, "p.cgn");
         EXPECT_EQ(first.status, 0) << first.out;
         EXPECT_EQ(stored_sets(d.file("p.cgn")), 11);
         const std::string before = slurp(d.file("p.cgn"));
         return Outcome{solver(d.path, "p.cgn", 900), d.file("p.cgn"), before};
       },
       1, {"set_0001.cgn", "File too large"}, 11},
      {"field store larger than the memory",
       [](const TempDir& d) {
         auto c = apptest::default_case();
         apptest::set_cond(c, "i_layer", 2000000000);
         apptest::write_case(c, d.file("p.cgn"));
         return Outcome{solver(d.path, "p.cgn"), d.file("p.cgn"), {}};
       },
       1, {"field store needs", "bytes", "2000000000"}, 0},
      {"node elevation not a number",
       [](const TempDir& d) {
         auto c = apptest::default_case();
         set_elevation(c, 8, std::numeric_limits<double>::quiet_NaN());  // node (3, 2)
         apptest::write_case(c, d.file("p.cgn"));
         return Outcome{solver(d.path, "p.cgn"), d.file("p.cgn"), {}};
       },
       1, {"Grid node i, j = 3 2", "not a finite point", "NaN"}, 0},
      {"node coordinate infinite",
       [](const TempDir& d) {
         auto c = apptest::default_case();
         c.y[13] = std::numeric_limits<double>::infinity();  // node (2, 3)
         apptest::write_case(c, d.file("p.cgn"));
         return Outcome{solver(d.path, "p.cgn"), d.file("p.cgn"), {}};
       },
       1, {"Grid node i, j = 2 3", "Infinity"}, 0},
      {"builder asked for a grid it could not hold",
       [](const TempDir& d) {
         std::ofstream(d.file("c.toml"))
             << "[grid]\nlength = 1e6\nwidth = 5.0\nnx = 100000000\nny = 11\n";
         return Outcome{shell(std::string("timeout 60 '") + FLUVIA_CASE_EXE + "' " +
                              d.file("c.toml") + " -o " + d.file("p.cgn")),
                        {}, {}};
       },
       1, {"100000000 by 11 nodes", "too large to build"}, -1},
      {"builder asked for a grid the solver refuses",
       [](const TempDir& d) {
         std::ofstream(d.file("c.toml")) << "[grid]\nlength = 4.0\nwidth = 2.0\nnx = 5\nny = 3\n";
         return Outcome{shell(std::string("'") + FLUVIA_CASE_EXE + "' " + d.file("c.toml") +
                              " -o " + d.file("p.cgn")),
                        {}, {}};
       },
       1, {"5 by 3 nodes", "at least 3 by 4"}, -1},
      {"builder given a folder",
       [](const TempDir& d) {
         fs::create_directory(d.file("case.toml"));
         return Outcome{shell(std::string("'") + FLUVIA_CASE_EXE + "' " + d.file("case.toml") +
                              " -o " + d.file("p.cgn")),
                        {}, {}};
       },
       1, {"case.toml", "folder"}, -1},
      {"elevation of the wrong length",
       [](const TempDir& d) {
         const auto c = apptest::default_case();
         apptest::write_case(c, d.file("p.cgn"));
         int fn = -1;
         EXPECT_EQ(cg_open(d.file("p.cgn").c_str(), CG_MODE_MODIFY, &fn), CG_OK);
         std::vector<double> z(33, 1.0);
         cgsize_t n = 33;
         EXPECT_EQ(cg_gopath(fn, "/Case/Grid2D/NodeData"), CG_OK);
         EXPECT_EQ(cg_array_write("Elevation", CGNS_ENUMV(RealDouble), 1, &n, z.data()), CG_OK);
         cg_close(fn);
         const std::string before = slurp(d.file("p.cgn"));
         return Outcome{solver(d.path, "p.cgn"), {}, before};
       },
       1, {"\"Elevation\" has 33 values", "needs 30"}, -1},
      {"restart file cut off",
       [](const TempDir& d) {
         auto c = apptest::default_case();
         apptest::set_cond(c, "i_HOT", 1);
         apptest::write_case(c, d.file("p.cgn"));
         EXPECT_EQ(solver(d.path, "p.cgn").status, 0);
         std::string hot = slurp(d.file("res.0001"));
         EXPECT_GT(hot.size(), 1000u);
         std::ofstream(d.file("cut"), std::ios::binary) << hot.substr(0, hot.size() / 2 + 7);
         apptest::set_cond(c, "i_HOT", 0);
         apptest::set_cond(c, "iREAD", 1);
         apptest::set_cond(c, "CREAD", std::string("cut"));
         apptest::write_case(c, d.file("r.cgn"));
         return Outcome{solver(d.path, "r.cgn"), d.file("r.cgn"), {}};
       },
       1, {"Restart file ends early, in line", "cut"}, 0},
      {"leftovers of a killed restart write",
       [](const TempDir& d) {
         auto c = apptest::default_case();
         apptest::set_cond(c, "i_HOT", 1);
         apptest::set_cond(c, "etime", 0.1);
         apptest::write_case(c, d.file("p.cgn"));
         const pid_t gone = ::fork();  // a process that has ended
         if (gone == 0) _exit(0);
         int ws = 0;
         ::waitpid(gone, &ws, 0);
         for (const std::string& n : {std::string("res.0000.tmp"), std::string("res.0007.tmp"), "res.0004.tmp" + std::to_string(gone)})
           std::ofstream(d.file(n)) << "";
         return Outcome{solver(d.path, "p.cgn"), d.file("p.cgn"), {}};
       },
       0, {"Good Bye!"}, 2},
      {"bad condition",
       [](const TempDir& d) {
         auto c = apptest::default_case();
         apptest::set_cond(c, "i_layer", 0);
         apptest::write_case(c, d.file("p.cgn"));
         return Outcome{solver(d.path, "p.cgn"), d.file("p.cgn"), {}};
       },
       1, {"i_layer must be at least 1"}, 0},
      {"one pressure pass",
       [](const TempDir& d) {
         auto c = apptest::default_case();
         apptest::set_cond(c, "NN_press_max", 1);
         apptest::write_case(c, d.file("p.cgn"));
         return Outcome{solver(d.path, "p.cgn"), d.file("p.cgn"), {}};
       },
       1, {"NN_press_max must be at least 2", "NN_press_max = 1"}, 0},
      {"killed run",
       [](const TempDir& d) {
         auto c = big_case();
         apptest::set_cond(c, "etime", 100.0);
         apptest::write_case(c, d.file("p.cgn"));
         return Outcome{shell("cd '" + d.path + "' && timeout -s KILL 3 '" + FLUVIA_EXE + "' p.cgn"),
                        d.file("p.cgn"), {}};
       },
       137, {}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir d;
    const Outcome o = row.act(d);
    EXPECT_EQ(o.run.status, row.status) << tail(o.run.out);
    for (const auto& w : row.words)
      EXPECT_NE(o.run.out.find(w), std::string::npos) << w << "\n" << tail(o.run.out);
    EXPECT_EQ(o.run.out.find("Good Bye!") != std::string::npos, row.status == 0) << tail(o.run.out);
    if (!o.project.empty() && row.min_sets >= 0) {
      EXPECT_GE(stored_sets(o.project), row.min_sets);
    }
    if (!o.before.empty()) {
      EXPECT_TRUE(slurp(d.file("p.cgn")) == o.before) << "the project file changed";
    }
    if (row.status != 137) {
      EXPECT_TRUE(leftovers(d.path).empty());
    }
  }
}

// On a real full disk (a small file system, where mounting one is allowed)
// the sets completed before the disk filled stay in the project file.
TEST(BadFiles, FullFileSystemKeepsTheCompletedSets) {
  TempDir d;
  const std::string mnt = d.file("disk");
  fs::create_directory(mnt);
  if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=3m") != 0)
    GTEST_SKIP() << "no small file system can be mounted here";
  auto c = big_case();
  apptest::set_cond(c, "etime", 2.0);
  apptest::write_case(c, mnt + "/p.cgn");
  const RunResult r = solver(mnt, "p.cgn");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("No space left on device"), std::string::npos) << r.out;
  EXPECT_GE(stored_sets(mnt + "/p.cgn"), 1);
  EXPECT_TRUE(leftovers(mnt).empty());
  ::umount(mnt.c_str());
}

namespace {

// Under the address sanitizer every run of the solver is some ten times
// slower, and the races below are over at its start-up already: the
// repeated trials run there a few times, in the release build in full.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Starts the solver on `project` in `dir`, its output into `log`, its
// standard input from `input` (a descriptor; -1 for /dev/null). Returns the
// process id.
pid_t start_solver(const std::string& dir, const std::string& project, const std::string& log,
                   int input = -1) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) _exit(99);
    if (!std::freopen(log.c_str(), "w", stdout)) _exit(99);
    ::dup2(STDOUT_FILENO, STDERR_FILENO);
    if (input >= 0) {
      ::dup2(input, STDIN_FILENO);
    } else if (!std::freopen("/dev/null", "r", stdin)) {
      _exit(99);
    }
    ::execl(FLUVIA_EXE, FLUVIA_EXE, project.c_str(), static_cast<char*>(nullptr));
    _exit(98);
  }
  return pid;
}

// Waits (at most some minutes) until `log` holds `text`.
bool wait_for(const std::string& log, const std::string& text, pid_t pid) {
  for (int n = 0; n < 20000; ++n) {
    if (slurp(log).find(text) != std::string::npos) return true;
    int st = 0;
    if (::waitpid(pid, &st, WNOHANG) == pid) return false;  // ended before
    ::usleep(10000);
  }
  return false;
}

// Whether the process is still running, after a short wait.
bool still_runs(pid_t pid) {
  ::usleep(200000);
  int st = 0;
  return ::waitpid(pid, &st, WNOHANG) == 0;
}

// Waits until `sig`, sent to `pid`, is no longer pending there: the process
// has taken it (its handler has run or runs). Two signals sent back to back
// are often merged into one before the process runs; one sent after this
// reaches the handler as a second signal.
bool taken(pid_t pid, int sig) {
  const unsigned long long bit = 1ull << (sig - 1);
  for (int n = 0; n < 50000; ++n) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    bool pending = false;
    for (std::string line; std::getline(in, line);)
      if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
        pending = pending || (std::stoull(line.substr(7), nullptr, 16) & bit) != 0;
    if (!in.eof()) return false;  // no such process
    if (!pending) return true;
    ::usleep(100);
  }
  return false;
}

int file_status(const std::string& path) {
  std::ifstream in(path);
  int v = -1;
  in >> v;
  return v;
}

}  // namespace

// Two runs started together on one project: one holds the project, the
// other stops at once with one line saying so and touches nothing; the
// first ends normally with every set listed. A pack of a project that a
// run holds is refused in the same way.
TEST(ProjectInUse, TwoRunsTogetherOneRefusesTheOtherListsEverySet) {
  const int trials = kSanitized ? 2 : 10;
  for (int trial = 0; trial < trials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    TempDir d;
    // Steps four times shorter: a run that holds the project some tenths of
    // a second, far longer than the two starts lie apart (under the address
    // sanitizer every run is some ten times slower already).
    auto c = eleven_sets();
    if (!kSanitized) apptest::set_cond(c, "dt", 0.00390625);
    apptest::write_case(c, d.file("p.cgn"));
    // Each run in the background, its output into NAME.log, its status into NAME.rc.
    const auto run = [](const std::string& name) {
      return std::string("( '") + FLUVIA_EXE + "' p.cgn >" + name + ".log 2>&1 </dev/null; echo $? >" + name +
             ".rc ) & ";
    };
    shell("cd '" + d.path + "' && { " + run("a") + run("b") + "wait; }");
    const int sa = file_status(d.file("a.rc")), sb = file_status(d.file("b.rc"));
    const std::string la = slurp(d.file("a.log")), lb = slurp(d.file("b.log"));
    ASSERT_EQ(sa + sb, 1) << "statuses " << sa << " " << sb << "\n" << tail(la) << "\n" << tail(lb);
    const std::string& refused = sa == 1 ? la : lb;
    const std::string& ran = sa == 1 ? lb : la;
    EXPECT_NE(refused.find("the project file is in use by another process: p.cgn"), std::string::npos)
        << refused;
    EXPECT_EQ(refused.find("KT="), std::string::npos) << refused;
    EXPECT_NE(ran.find("Good Bye!"), std::string::npos) << tail(ran);
    EXPECT_EQ(stored_sets(d.file("p.cgn")), 11);
    EXPECT_TRUE(leftovers(d.path).empty());
    EXPECT_FALSE(fs::exists(d.file("p.cgn.results")));
  }

  TempDir d;
  auto c = eleven_sets();
  apptest::set_cond(c, "etime", 1e9);
  apptest::write_case(c, d.file("p.cgn"));
  const pid_t pid = start_solver(d.path, "p.cgn", d.file("run.log"));
  ASSERT_TRUE(wait_for(d.file("run.log"), " KT= ", pid)) << slurp(d.file("run.log"));
  const RunResult pack = shell(std::string("'") + FLUVIA_CASE_EXE + "' --pack " + d.file("p.cgn"));
  EXPECT_EQ(pack.status, 1) << pack.out;
  EXPECT_NE(pack.out.find("in use by another process"), std::string::npos) << pack.out;
  // Nor may a new case replace it: the run's next version would put the old
  // case back over it.
  std::ofstream(d.file("new.toml")) << "[grid]\nlength = 20.0\nwidth = 4.0\nnx = 5\nny = 4\n";
  const RunResult rebuilt =
      shell("cd '" + d.path + "' && '" + FLUVIA_CASE_EXE + "' new.toml -o p.cgn");
  EXPECT_EQ(rebuilt.status, 1) << rebuilt.out;
  EXPECT_NE(rebuilt.out.find("the project file is in use by another process: p.cgn"), std::string::npos)
      << rebuilt.out;
  std::ofstream(d.file("p.cgn.cancel")) << "";
  int st = 0;
  ASSERT_EQ(::waitpid(pid, &st, 0), pid);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 2) << tail(slurp(d.file("run.log")));
  EXPECT_GE(stored_sets(d.file("p.cgn")), 1);
  EXPECT_TRUE(leftovers(d.path).empty());
}

// A project file the user may not write (its permissions, as a user other
// than root) is refused when it is opened, before anything changes: its 11
// result sets stay, byte for byte. Run as root, the solver is started as
// the user "nobody".
TEST(ProjectInUse, ReadOnlyProjectIsRefusedAtOpenAndKeepsItsSets) {
  std::string as_user;
  if (::geteuid() == 0) {
    if (fs::exists("/usr/bin/setpriv"))
      as_user = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ";
    else if (fs::exists("/usr/sbin/runuser") || fs::exists("/sbin/runuser"))
      as_user = "runuser -u nobody -- ";
    else
      GTEST_SKIP() << "running as root and neither setpriv nor runuser can start the solver as another user";
  }
  TempDir d;
  apptest::write_case(eleven_sets(), d.file("p.cgn"));
  const RunResult first = solver(d.path, "p.cgn");
  ASSERT_EQ(first.status, 0) << tail(first.out);
  ASSERT_EQ(stored_sets(d.file("p.cgn")), 11);
  if (::geteuid() == 0) {
    for (const auto& e : fs::recursive_directory_iterator(d.path))
      ASSERT_EQ(::chown(e.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(d.path.c_str(), 65534, 65534), 0);
  }
  fs::permissions(d.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(d.file("p.cgn"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::string before = slurp(d.file("p.cgn"));
  const RunResult r = shell("cd '" + d.path + "' && exec " + as_user + "'" + FLUVIA_EXE + "' p.cgn");
  EXPECT_EQ(r.status, 1) << tail(r.out);
  EXPECT_NE(r.out.find("cannot write p.cgn: Permission denied"), std::string::npos) << tail(r.out);
  EXPECT_EQ(r.out.find("KT="), std::string::npos) << tail(r.out);
  EXPECT_TRUE(slurp(d.file("p.cgn")) == before) << "the project file changed";
  EXPECT_EQ(stored_sets(d.file("p.cgn")), 11);
  EXPECT_TRUE(leftovers(d.path).empty());
}

// A project file that its group may write and its owner may not, run by a
// member of the group: every new version of the file is locked while the
// run may still write it and only then given the file's permissions, so
// the run ends normally with its sets and the permissions stay. Needs root
// (to start the solver as another user).
TEST(ProjectInUse, ProjectWritableByItsGroupOnlyRuns) {
  if (::geteuid() != 0 || !fs::exists("/usr/bin/setpriv"))
    GTEST_SKIP() << "needs root and setpriv to run the solver as a member of the file's group";
  TempDir d;
  apptest::write_case(eleven_sets(), d.file("p.cgn"));
  ASSERT_EQ(::chown(d.path.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chown(d.file("p.cgn").c_str(), 65534, 65534), 0);
  fs::permissions(d.path, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read |
                              fs::perms::others_exec);
  fs::permissions(d.file("p.cgn"), fs::perms::owner_read | fs::perms::group_read | fs::perms::group_write |
                                       fs::perms::others_read);
  const RunResult r = shell("cd '" + d.path + "' && exec /usr/bin/setpriv --reuid=1234 --regid=65534 " +
                            "--clear-groups '" + FLUVIA_EXE + "' p.cgn");
  EXPECT_EQ(r.status, 0) << tail(r.out);
  EXPECT_EQ(stored_sets(d.file("p.cgn")), 11);
  EXPECT_EQ(fs::status(d.file("p.cgn")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::group_write | fs::perms::others_read);
  EXPECT_TRUE(leftovers(d.path).empty());
}

// Runs killed at random moments, then a full run: no temporary file is
// left, those of the killed runs included; one of a process that still
// runs (a reader probing the file) stays.
TEST(ProjectInUse, KillsAtRandomMomentsThenAFullRunLeaveNoTemporaries) {
  TempDir d;
  // The larger grid makes a release run last long enough for the kills to
  // fall into its result sets; a sanitized run of the small one does.
  apptest::write_case(kSanitized ? eleven_sets() : eleven_sets(big_case()), d.file("p.cgn"));
  std::mt19937 rng(37);
  for (int k = 0; k < 4; ++k) {
    const pid_t pid = start_solver(d.path, "p.cgn", "/dev/null");
    ::usleep(static_cast<useconds_t>(std::uniform_int_distribution<int>(50000, 600000)(rng)));
    ::kill(pid, SIGKILL);
    int st = 0;
    ::waitpid(pid, &st, 0);
  }
  // Temporaries of a process that ended and of one that runs (this one).
  const pid_t gone = ::fork();
  if (gone == 0) _exit(0);
  int st = 0;
  ::waitpid(gone, &st, 0);
  const std::string dead = ".tmp" + std::to_string(gone), live = ".tmp" + std::to_string(::getpid());
  fs::create_directories(d.file("p.cgn.results"));
  for (const std::string& f : {"p.cgn" + dead, "p.cgn" + dead + "-case", "p.cgn.results/set_0003.cgn" + dead,
                               "p.cgn.results/iter.cgn" + dead})
    std::ofstream(d.file(f)) << "x";
  // Names that only look like this project's temporaries stay, whatever
  // their process: another project's file and its temporary, a file someone
  // stored in the results folder.
  std::vector<std::string> kept = {d.file("p.cgn" + live + "-case"), d.file("p.cgn.tmp1.cgn" + dead),
                                   d.file("p.cgn" + dead + ".cgn"), d.file("p.cgn.results/notes" + dead)};
  for (const std::string& f : kept) std::ofstream(f) << "x";
  const RunResult r = solver(d.path, "p.cgn");
  EXPECT_EQ(r.status, 0) << tail(r.out);
  EXPECT_EQ(stored_sets(d.file("p.cgn")), 11);
  std::vector<std::string> left = leftovers(d.path);
  std::sort(left.begin(), left.end());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(left, kept);
}

// A stop signal delivered twice at once (to the process and to its group,
// as a timeout does) is one stop request: the run ends with status 2 and
// its file closed. A second signal more than a second after the first ends
// the run at once: here a run waiting for Enter, which a stop request
// alone cannot end.
TEST(ProjectInUse, DoubleStopSignals) {
  {
    TempDir d;
    auto c = eleven_sets();
    apptest::set_cond(c, "etime", 1e9);
    apptest::write_case(c, d.file("p.cgn"));
    const pid_t pid = start_solver(d.path, "p.cgn", d.file("run.log"));
    ASSERT_TRUE(wait_for(d.file("run.log"), " KT= ", pid)) << slurp(d.file("run.log"));
    ::kill(pid, SIGINT);
    ASSERT_TRUE(taken(pid, SIGINT));
    ::kill(pid, SIGINT);  // some microseconds later
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    const std::string out = slurp(d.file("run.log"));
    ASSERT_TRUE(WIFEXITED(st)) << "ended by signal " << (WIFSIGNALED(st) ? WTERMSIG(st) : 0) << tail(out);
    EXPECT_EQ(WEXITSTATUS(st), 2) << tail(out);
    EXPECT_NE(out.find("---Solver is stopped because the STOP button was clicked---"), std::string::npos);
    EXPECT_FALSE(fs::exists(d.file("p.cgn.results")));  // closed: the sets are in the file
    EXPECT_GE(stored_sets(d.file("p.cgn")), 1);
  }
  {
    TempDir d;
    auto c = eleven_sets();
    apptest::set_cond(c, "i_PRESS_Hincl", 7);  // a pause at every step
    apptest::write_case(c, d.file("p.cgn"));
    int keys[2];
    ASSERT_EQ(::pipe(keys), 0);
    const pid_t pid = start_solver(d.path, "p.cgn", d.file("run.log"), keys[0]);
    ::close(keys[0]);
    ASSERT_TRUE(wait_for(d.file("run.log"), "i_PRESS_Hincl selection error", pid)) << slurp(d.file("run.log"));
    ::kill(pid, SIGINT);
    ASSERT_TRUE(taken(pid, SIGINT));
    ::kill(pid, SIGINT);  // within the second: the same request
    EXPECT_TRUE(still_runs(pid));
    ::usleep(2000000);  // two seconds after the first
    ::kill(pid, SIGINT);
    ::close(keys[1]);  // a run the signal left alive goes on and ends
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGINT) << tail(slurp(d.file("run.log")));
  }
}
