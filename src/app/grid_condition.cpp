// Input of the grid attributes.
#include "app/grid_condition.hpp"

#include <string_view>

#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/grid_input.hpp"
#include "host/dezedav.hpp"

namespace fluvia {

namespace {

// A string_view promises no terminating zero, so the name goes to the host as a pointer together
// with its length.
void read_int_cell(std::string_view name, Array2<std::int32_t>& a, std::int32_t& status) {
  CG_KOVA_READ_GRID_INTEGER_CELL_F2C(icgns, name.data(), a.data(), status,
                                     static_cast<std::int64_t>(name.size()));
}

void read_real_cell(std::string_view name, Array2<double>& a, std::int32_t& status) {
  CG_KOVA_READ_GRID_REAL_CELL_F2C(icgns, name.data(), a.data(), status,
                                  static_cast<std::int64_t>(name.size()));
}

}  // namespace

// nx and ny must already hold the node counts, since every array here is sized from them;
// cgns_read_grid_coord sets them from the project file before it calls this.
void cgns_read_gridcondition(std::int32_t& status) {
  const Box<2> nodes = box2(1, nx, 1, ny);
  // Cells lie between nodes, so there is one fewer in each direction: nx = 5 and ny = 4 give 20
  // nodes and 12 cells.
  const Box<2> cells = box2(1, nx - 1, 1, ny - 1);
  z8.allocate("z8", nodes);
  obst.allocate("obst", cells);
  Vegetation.allocate("Vegetation", cells);
  mann4.allocate("mann4", cells);
  UnderPass_Cell.allocate("UnderPass_Cell", cells);
  UnErodable.allocate("UnErodable", cells);
  Pump.allocate("Pump", cells);
  Obstacle_Height.allocate("Obstacle_Height", cells);
  Underpass_Bottom_Height.allocate("Underpass_Bottom_Height", cells);
  Underpass_Top_Height.allocate("Underpass_Top_Height", cells);
  // Integer attributes start at 0 from the allocation; a height far below any
  // bed closes no cell and opens none.
  Obstacle_Height.fill(grid_height_default);
  Underpass_Bottom_Height.fill(grid_height_default);
  Underpass_Top_Height.fill(grid_height_default);

  const std::string_view elevation = "Elevation";
  CG_KOVA_READ_GRID_REAL_NODE_F2C(icgns, elevation.data(), z8.data(), status,
                                  static_cast<std::int64_t>(elevation.size()));
  // Tested at once, because the next read overwrites status and would hide the failure.
  if (status != 0) fatal_stop("cg_kova_read_grid_real_node error ! z8");

  // The arrays already hold their defaults here, and the reads must stay after the fills, which
  // would otherwise wipe out the values read.
  read_int_cell("Obstacle", obst, status);
  if (status != 0) print_line("cg_kova_read_grid_integer_node error ! obst");
  read_int_cell("Vegetation", Vegetation, status);
  read_int_cell("Roughness", mann4, status);
  read_int_cell("UnderPass_Cell", UnderPass_Cell, status);
  read_int_cell("UnErodable", UnErodable, status);
  if (status != 0) print_line("cg_kova_read_grid_integer_node error ! unerodable");
  read_real_cell("Obstacle_Height", Obstacle_Height, status);
  read_real_cell("Underpass_Bottom_Height", Underpass_Bottom_Height, status);
  read_real_cell("Underpass_Top_Height", Underpass_Top_Height, status);
  if (status != 0) print_line("cg_kova_read_grid_integer_node error ! underpass_top_height");
  // The caller gets the status of this read, so moving it changes which attribute's failure
  // cgns_read_grid_coord reports.
  read_int_cell("Pump", Pump, status);
  if (status != 0) print_line("cg_kova_read_grid_integer_node error ! pump");
}

}  // namespace fluvia
