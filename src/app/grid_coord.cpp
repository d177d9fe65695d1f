// Input of the two-dimensional grid.
#include "app/grid_coord.hpp"

#include <cmath>
#include <string>

#include "app/approach_reach.hpp"
#include "app/grid_condition.hpp"
#include "app/stop_line.hpp"
#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/grid_input.hpp"
#include "host/dezedav.hpp"

namespace fluvia {

bool pbc_mismatch(double a, double b, double ref) {
  double d = std::abs(a - b);
  if (d > 0.01) d = d / std::abs(ref);
  return d > 0.01;
}

void set_pbc_shifts() {
  const auto& x = x8;
  const auto& y = y8;
  const auto& z = z8;
  Lx_pbc = ((x(nx, 1) - x(1, 1)) + (x(nx, ny) - x(1, ny))) / 2.0;
  Ly_pbc = ((y(1, ny) - y(1, 1)) + (y(nx, ny) - y(nx, 1))) / 2.0;
  Lx_mpbc = ((x(nx, ny) - x(1, 1)) + (x(nx, 1) - x(1, ny))) / 2.0;
  Ysum_mpbc = 2.0 * y(1, 1) + ((y(nx, 1) - y(1, 1)) + (y(nx, ny) - y(1, ny))) / 2.0 + Ly_pbc;

  double s1 = 0.0, s2 = 0.0;
  for (int j = 1; j <= ny; ++j) {
    s1 += z(1, j);
    s2 += z(nx, j);
  }
  dz_x_pbc = s1 / ny - s2 / ny;
  s1 = 0.0;
  s2 = 0.0;
  for (int i = 1; i <= nx; ++i) {
    s1 += z(i, ny);
    s2 += z(i, 1);
  }
  dz_y_pbc = s1 / nx - s2 / nx;
}

bool pbc_grid_test() {
  const auto& x = x8;
  const auto& y = y8;
  // Span of the row j = ny against that of j = 1 (length along i), span of
  // the row i = nx against that of i = 1 (width along j), and the two
  // diagonals for the boundary mirrored across the channel.
  auto i_span = [&] { return pbc_mismatch(x(nx, ny) - x(1, ny), x(nx, 1) - x(1, 1), x(nx, 1) - x(1, 1)); };
  auto j_span = [&] { return pbc_mismatch(y(nx, ny) - y(nx, 1), y(1, ny) - y(1, 1), y(1, ny) - y(1, 1)); };
  auto diag = [&] { return pbc_mismatch(x(nx, 1) - x(1, ny), x(nx, ny) - x(1, 1), x(nx, ny) - x(1, 1)); };

  const char* line = nullptr;
  if (i_REP == 1 && i_MR == 0) {
    if (i_span() || j_span()) line = "This grid is not suitable for nrmlPBC in X !!!!";
  } else if (i_REP == 1 && i_MR == 1) {
    if (diag() || j_span()) line = "This grid is not suitable for mirrPBC in X !!!!";
  } else if (j_REP == 1) {
    if (i_span() || j_span()) line = "This grid is not suitable for nrmlPBC in Y !!!!";
  } else if (i_REP == 0 && j_REP == 0) {
    print_line("OK, you are not using PBC.");
  }
  if (line == nullptr) return false;
  print_line(line);
  pause_enter();
  return true;
}

void zmod_clip() {
  for (int j = 1; j <= ny; ++j)
    for (int i = 1; i <= nx; ++i)
      if (z8(i, j) > z_base) z8(i, j) = z_base + z_increase;
}

void check_grid_finite() {
  for (int j = 1; j <= ny; ++j)
    for (int i = 1; i <= nx; ++i)
      if (!std::isfinite(x8(i, j)) || !std::isfinite(y8(i, j)) || !std::isfinite(z8(i, j)))
        stop_line("Grid node i, j =", i, j, "is not a finite point : x, y, elevation =", x8(i, j),
                  y8(i, j), z8(i, j));
}

void cgns_read_grid_coord() {
  CG_KOVA_READ_GRID2D_STR_SIZE_F2C(icgns, nx, ny, ier);
  if (ier != 0) fatal_stop("cg_kova_gotogridcoord2d_f error !");

  // The staggered fields need two cells in each direction plus the ghost
  // rows; a side wall mirrors across its first cell row, so it needs one more.
  const int ny_min = (j_SBCr == 1 || j_SBCl == 1) ? 4 : 3;
  if (nx < 3 || ny < ny_min)
    stop_line("The grid must have at least 3 by", ny_min, "nodes : nx, ny =", nx, ny);

  x8.allocate("x8", box2(1, nx, 1, ny));
  y8.allocate("y8", box2(1, nx, 1, ny));
  CG_KOVA_READ_GRID2D_COORDS_F2C(icgns, x8.data(), y8.data(), ier);
  const bool coords_failed = ier != 0;
  if (coords_failed) print_line("cg_kova_getgridcoord2d_f error !");
  print_line("nx,ny", nx, ny);
  if (coords_failed) fatal_stop("cgns_read_grid_coord");

  cgns_read_gridcondition(ier);
  if (ier != 0) print_line("cgns_read_gridcondition");
  check_grid_finite();

  // Shifts, test and drops refer to the grid as the project file gives it.
  set_pbc_shifts();
  pbc_grid_test();
  if (i_ZMOD == 1) zmod_clip();
  if (i_APP == 1) app_extend();
}

}  // namespace fluvia
