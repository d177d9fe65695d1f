// Input of the grid attributes: the node elevations and the cell attributes
// (obstacles, vegetation, roughness class, underpasses, non-erodible cells,
// pumps, obstacle and underpass heights).
#pragma once

#include <cstdint>

namespace fluvia {

// Allocates the attribute arrays for the current nx, ny, fills their
// defaults (0 for the integer attributes, -99999999.0 for the heights) and
// reads every attribute the project file holds. status receives the status
// of the last read ("Pump"). A failed elevation read stops the run (the bed
// would be undefined); a missing cell attribute keeps its default.
void cgns_read_gridcondition(std::int32_t& status);

}  // namespace fluvia
