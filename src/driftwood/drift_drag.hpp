// Drag of the logs on the flow.
//
// Every submerged sphere in a fluid cell loads its cell with the sink
//   A_cell -= dU q CD / 2 a_lambda pi r^2 / rgd_c
// per contravariant component dU of the relative velocity (flow minus
// sphere) at the cell centre, q the relative speed (m/s) and CD the sphere
// drag coefficient (24/Re (1 + 0.15 Re^0.687) below Re = 1000, 24/Re + 0.4
// above, or CD_drft). The sinks are averaged onto the faces as Fdri_up and
// Fdri_vp: accelerations of the contravariant face velocities that the next
// pressure step adds to its update. The vertical relative velocity enters q,
// but the logs load no vertical sink: Fdri_wp is written from an accumulator
// that stays 0.
#pragma once

namespace fluvia {

void drift3d_drag_flow();

// Sphere drag coefficient of the flow-side law at Reynolds number Re (floored
// at 1e-8).
double drift3d_cd_flow(double Re);

}  // namespace fluvia
