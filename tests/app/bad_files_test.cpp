// Hostile conditions on the whole programs: full disks (a file size limit),
// damaged or wrong input files, absurd sizes, kills. Every row must end with
// its exit status and a message holding its key words, and leave a project
// file that still opens with the result sets completed before the failure.
#include <cgnslib.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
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
         for (const char* n : {"res.0000.tmp", "res.0007.tmp"}) std::ofstream(d.file(n)) << "";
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
      EXPECT_EQ(slurp(d.file("p.cgn")), o.before);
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
