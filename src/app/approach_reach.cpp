// Upstream approach reach.
#include "app/approach_reach.hpp"

#include <cmath>
#include <cstdint>
#include <utility>

#include "fields/conditions.hpp"
#include "fields/grid_input.hpp"

namespace fluvia {

namespace {

// Cell attribute moved n cells downstream; the added cells of each row copy
// the row's first project cell.
template <class T>
void extend_cells(Array2<T>& a, int n, int nx_new, bool copy_first, const char* name) {
  Array2<T> w(name, box2(1, nx_new - 1, 1, ny - 1));
  for (int j = 1; j <= ny - 1; ++j) {
    for (int i = 1; i <= nx_new - 1 - n; ++i) w(i + n, j) = a(i, j);
    for (int i = 1; i <= n; ++i) w(i, j) = copy_first ? a(1, j) : T{};
  }
  a = std::move(w);
}

}  // namespace

void app_extend() {
  const int n = n_app;
  const int nx0 = nx;
  const int nx_new = nx0 + n;

  // Mean vector of the first cells over all node rows, and the rise per step.
  double sx = 0.0, sy = 0.0;
  for (int j = 1; j <= ny; ++j) {
    sx += x8(2, j) - x8(1, j);
    sy += y8(2, j) - y8(1, j);
  }
  const double dx = sx / ny;
  const double dy = sy / ny;
  const double L = std::sqrt(dx * dx + dy * dy);
  const double dz = L * slope_app;

  Array2<double> wx("x8", box2(1, nx_new, 1, ny));
  Array2<double> wy("y8", box2(1, nx_new, 1, ny));
  Array2<double> wz("z8", box2(1, nx_new, 1, ny));
  for (int j = 1; j <= ny; ++j) {
    for (int i = 1; i <= nx0; ++i) {
      wx(i + n, j) = x8(i, j);
      wy(i + n, j) = y8(i, j);
      wz(i + n, j) = z8(i, j);
    }
    for (int i = n; i >= 1; --i) {
      wx(i, j) = wx(i + 1, j) - dx;
      wy(i, j) = wy(i + 1, j) - dy;
      wz(i, j) = wz(i + 1, j) + dz;
    }
  }

  // The cell arrays take their extents from ny and the new nx.
  extend_cells(obst, n, nx_new, true, "obst");
  extend_cells(Vegetation, n, nx_new, true, "Vegetation");
  extend_cells(mann4, n, nx_new, true, "mann4");
  extend_cells(UnderPass_Cell, n, nx_new, true, "UnderPass_Cell");
  extend_cells(UnErodable, n, nx_new, true, "UnErodable");
  extend_cells(Obstacle_Height, n, nx_new, true, "Obstacle_Height");
  extend_cells(Underpass_Bottom_Height, n, nx_new, true, "Underpass_Bottom_Height");
  extend_cells(Underpass_Top_Height, n, nx_new, true, "Underpass_Top_Height");
  extend_cells(Pump, n, nx_new, false, "Pump");

  x8 = std::move(wx);
  y8 = std::move(wy);
  z8 = std::move(wz);
  nx = nx_new;
}

}  // namespace fluvia
