/*
 * Runs one solver case in a forked child and carries its final fields back to the test through a
 * binary file. run_plan_channel writes the inputs, has the project file built, forks and waits;
 * the child runs the solver and calls dump only if that returns 0. The parent then reads the file
 * into Result, so the run leaves the field store of the test process as it was.
 */
#include "plan_channel.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "app/run.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "inflow/inlet.hpp"
#include "validation/array_stream.hpp"

namespace plantest {

namespace {

using validation::get;
using validation::put;

// In the child, after the run: the fields of Result from the field store.
void dump(const std::string& path) {
  using namespace fluvia;
  std::vector<double> zs, h, q, u, v, w, x, y;
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) {
      zs.push_back(zpc(i, j));
      h.push_back(zpc(i, j) - zb(i, j));
    }
  for (int i = 1; i <= nx; ++i) q.push_back(Q_sec(i));
  // i runs innermost, then j, then k, as Result::node expects: node (1, 1, 2) lands at offset nx *
  // ny.
  for (int k = 1; k <= nz; ++k)
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= nx; ++i) {
        u.push_back(up(i, j, k));
        v.push_back(vp(i, j, k));
        w.push_back(wp(i, j, k));
      }
  for (int j = 1; j <= ny; ++j)
    for (int i = 1; i <= nx; ++i) {
      x.push_back(XP(i, j, 1));
      y.push_back(YP(i, j, 1));
    }
  std::ofstream f(path, std::ios::binary);
  const int dims[3] = {nx, ny, nz};
  f.write(reinterpret_cast<const char*>(dims), sizeof dims);
  f.write(reinterpret_cast<const char*>(&fluvia::time), sizeof(double));
  // run_plan_channel reads the arrays back in this same order; change both together.
  for (const auto* a : {&zs, &h, &q, &u, &v, &w, &x, &y}) put(f, *a);
}

}  // namespace

Result run_plan_channel(const std::string& dir, int nx, int ny, const NodeFn& fn,
                        const std::string& conditions) {
  Result r;
  {
    // The enclosing block closes both streams, so the files are complete before the build command
    // reads them.
    std::ofstream csv(dir + "/nodes.csv");
    // 17 significant digits let a double survive the trip through text unchanged.
    csv.precision(17);
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= nx; ++i) {
        const Node n = fn(i, j);
        csv << i << ", " << j << ", " << n.x << ", " << n.y << ", " << n.z << "\n";
      }
    std::ofstream toml(dir + "/case.toml");
    toml << "[conditions]\n" << conditions << "\nout_path = \"" << dir << "\"\n\n"
         << "[grid]\ncsv = \"nodes.csv\"\n\n[cells]\nRoughness = 0\n";
  }
  const std::string build = "'" + std::string(FLUVIA_CASE_EXE) + "' '" + dir + "/case.toml' -o '" + dir +
                            "/P.cgn' > '" + dir + "/case.log' 2>&1";
  if (std::system(build.c_str()) != 0) return r;

  // Text still buffered at the fork would be copied into the child and written twice.
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    // The run's console goes to a log file; pauses read an empty input.
    if (chdir(dir.c_str()) != 0) _exit(90);
    // dir is used again after the chdir, so it must be an absolute path.
    if (!std::freopen((dir + "/run.log").c_str(), "w", stdout)) _exit(91);
    if (!std::freopen("/dev/null", "r", stdin)) _exit(92);
    std::string a0 = "fluvia", a1 = dir + "/P.cgn";
    char* argv[] = {a0.data(), a1.data(), nullptr};
    const int st = fluvia::fluvia_main(2, argv);
    if (st == 0) dump(dir + "/fields.bin");
    std::fflush(stdout);
    // _exit keeps the child from returning into the test runner or running its exit handlers; it
    // flushes no stdio, hence the fflush before it.
    _exit(st);
  }
  int st = 0;
  if (pid < 0 || waitpid(pid, &st, 0) != pid) return r;
  // A child ended by a signal has no exit code and reports -1.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  if (r.status != 0) return r;

  std::ifstream f(dir + "/fields.bin", std::ios::binary);
  int dims[3] = {0, 0, 0};
  f.read(reinterpret_cast<char*>(dims), sizeof dims);
  f.read(reinterpret_cast<char*>(&r.time), sizeof(double));
  r.nx = dims[0], r.ny = dims[1], r.nz = dims[2];
  for (auto* a : {&r.zs, &r.h, &r.q, &r.u, &r.v, &r.w, &r.x, &r.y})
    if (!get(f, *a)) r.status = -2;
  return r;
}

}  // namespace plantest
