// The result-output driver.
//
// OUTPUT_RES(iout) writes one result output. The main program calls it for
// the initial state (iout = 0) and then every `ftime` seconds of simulated
// time, inside the project file's result-set bracket. In this order it
//   1. recomputes the Cartesian node velocities (UGRID);
//   2. writes the restart file `name_out(iout mod 10)` when i_HOT = 1, before
//      any node field below is touched, so ten restart files rotate;
//   3. forms the node fields: centre-to-node transfers of pressure, k,
//      epsilon, eddy viscosity, the strain-rotation parameter and the
//      suspended concentration; the node speed; bed, level and depth fields;
//      vorticity and Weiss function; physical Reynolds stresses; obstacle,
//      vegetation and fence indicators; depth-averaged speed; the velocity
//      along each grid direction;
//   4. writes the result set into the project file (WRITE_CGNS);
//   5. writes the optional AVS, VTK, Tecplot and comma-separated files, in
//      that order, as their switches ask; their names are `name_out(iout)`
//      (Tecplot files are named after the time).
// The driver keeps nothing from one call to the next except its work space.
#pragma once

#include <cstdint>

#include "common/array.hpp"

namespace fluvia {

void OUTPUT_RES(std::int32_t iout);

// Node values of pressure, k, epsilon, eddy viscosity, strain-rotation
// parameter and suspended concentration, and the node speed RVL over the
// whole box, ghost nodes included.
void OUTPUT_RES_node();

// Velocity along the first, second and vertical grid direction (m/s) at the
// nodes: the contravariant component brought to the node times the length
// of the covariant base vector; 0 where all eight cells are closed.
// Node blocks (1..nx, 1..ny, 1..nz), written; each may be the array that
// the component is brought to (the driver turns them into velocities in place).
void OUTPUT_RES_vel(View<double, 3> Vstr3D, View<double, 3> Vlat3D, View<double, 3> Vver3D);

}  // namespace fluvia
