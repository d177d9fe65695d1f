// Log motion over one discrete-element sub-step.
//
// Every sphere first moves on its own. With the relative velocity
// U_rel = u_f - u_s (u_f the fluid velocity interpolated from the eight
// nodes of the sphere's cell by inverse squared distance, plus the
// random-walk fluctuation), the effective density D = rho/1000 + 0.5 lambda_v
// (added mass of the submerged part) and the sphere diameter d:
//   du_s/dt = Ci a_f + Kd CD |U_rel| U_rel - Cg g e_z + bed friction + slope
//             + skin friction + contacts,
//   Kd = 0.5 lambda_a (pi/4 d^2) / (pi/6 d^3) / D,   Ci = 1.5 lambda_v / D,
//   Cg = (rho/1000 - lambda_v) / D,
// a_f the flow acceleration at the cell centre; CD of a sphere from the
// Reynolds number d |U_rel| / 1e-6 (0 below Re = 1) or the fixed CD_drft.
// The update is explicit over dt_dem; the centre is advanced with the new
// velocity, located, and put back by the obstacle contact when it entered a
// closed cell. A centre beyond the grid's ghost band lies in no cell: past an
// open or periodic edge the sphere is leaving (the domain exit removes or
// wraps its log); past a closed end or a side wall it is put back at its
// last position in an open cell and stopped. Such a sphere feels no flow.
//
// The log is then made rigid again: centre and centre velocity are the means
// over its spheres, the angular velocity is I^-1 L with L the angular
// momentum about the centre (sphere centres moving, plus the spheres' own
// spin I0 omega, I0 = 2 N isp) and I the inertia tensor of the rigid log
// (sphere offsets R rb plus I0) at the orientation reached with the old spin,
// so that a log free of torque keeps its angular momentum. The quaternion is
// turned by omega dt_dem (increment applied on the left, in world axes) and
// the spheres are rebuilt at centre + R rb with the rigid-body velocity
// field. The step ends with every sphere located and counted in LDR_exist.
#pragma once

#include "driftwood/wood.hpp"

namespace fluvia {

// Advances every live log by dt_dem (see the header comment).
void drift3d_motion();

// Layer of a point of height z in plan-view cell (i, j): the first node
// level k' = 1 .. nz1 whose four-corner mean height is at or above z gives
// k' - 1 (0: below the bed nodes); none, or a result >= nz, gives nl.
std::int32_t drift3d_layer(int i, int j, double z);

}  // namespace fluvia
