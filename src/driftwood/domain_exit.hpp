// Domain exit: logs that have left the computational domain.
//
// From the flags of the last cell search of every sphere (i_out_dom: 1
// beyond the upstream end, 2 beyond the downstream end, 3 and 4 beyond the
// sides of node rows 1 and ny):
//   - open channel (i_REP = 0, i_CLOSED = 0): a log with a sphere beyond the
//     downstream end is removed, its spheres taken off LDR_exist, and the
//     later records moved down so that the live logs stay 1 .. n_dri in
//     their order;
//   - periodic in i: a log with a sphere beyond an end is carried to the
//     other end, its centre put on the middle of the row's end face (the
//     first node column when it left downstream, node column ni when it
//     left upstream), all spheres shifted by the same plan vector;
//   - periodic in j: likewise across the sides, onto node row ny or 1.
// Heights, velocities and cell indices stay; the next motion sub-step
// relocates the spheres.
#pragma once

namespace fluvia {

void drift3d_boundary();

}  // namespace fluvia
