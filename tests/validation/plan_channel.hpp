// Channels of any plan shape for the validation cases: the node table is
// written as a CSV from a function of the node indices, the project file is
// built by fluvia-case, and the solver runs in a child process of the test
// (so that every run starts from a fresh field store), which hands back the
// fields a check needs.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace plantest {

// Plan position and bed elevation of node (i, j), 1-based.
struct Node {
  double x, y, z;
};
using NodeFn = std::function<Node(int i, int j)>;

// Fields at the end of a run. Cells i = 1..nx-1, j = 1..ny-1 (i fastest);
// nodes i = 1..nx, j = 1..ny, k = 1..nz (i fastest, then j, then k).
struct Result {
  int status = -1;  // exit status of the run
  int nx = 0, ny = 0, nz = 0;
  std::vector<double> zs;      // water surface at the cell centres (m)
  std::vector<double> h;       // depth at the cell centres (m)
  std::vector<double> q;       // section discharge through u-face section i = 1..nx (m3/s)
  std::vector<double> u, v, w; // node velocity (m/s)
  std::vector<double> x, y;    // node plan coordinates at the bed level
  double time = 0.0;

  double cell(const std::vector<double>& a, int i, int j) const {
    return a[std::size_t(i - 1) + std::size_t(j - 1) * std::size_t(nx - 1)];
  }
  double node(const std::vector<double>& a, int i, int j, int k) const {
    return a[std::size_t(i - 1) + std::size_t(nx) * (std::size_t(j - 1) + std::size_t(ny) * std::size_t(k - 1))];
  }
  double node2(const std::vector<double>& a, int i, int j) const {
    return a[std::size_t(i - 1) + std::size_t(nx) * std::size_t(j - 1)];
  }
};

// Builds the case in `dir` (nodes from `fn`, the TOML body `conditions` is
// the [conditions] table's lines) and runs it to its end time.
Result run_plan_channel(const std::string& dir, int nx, int ny, const NodeFn& fn,
                        const std::string& conditions);

}  // namespace plantest
