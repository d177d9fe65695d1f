// Domain exit: logs that have left the computational domain.
//
// From the flags of the last cell search of every sphere (i_out_dom: 1
// beyond the upstream end, 2 beyond the downstream end, 3 and 4 beyond the
// sides of node rows 1 and ny):
//   - open channel (i_REP = 0, i_CLOSED = 0): a log with a sphere beyond
//     either end has left the domain; it is removed, its spheres taken off
//     LDR_exist, and the later records moved down so that the live logs stay
//     1 .. n_dri in their order;
//   - periodic in i: a log with a sphere beyond an end is carried to the
//     other end, its centre put on the middle of the end face of its row
//     (an interior row: a centre beside a ghost row takes the nearest
//     interior one), on the first node column when it left downstream, on
//     node column ni when it left upstream;
//   - periodic in j: likewise across the sides, onto node row ny or 1.
// A carried log moves as a whole in plan: sphere centres, their previous
// centres and their last positions in an open cell; heights and velocities
// stay, and its spheres are located again (cells, flags, LDR_exist).
#pragma once

namespace fluvia {

void drift3d_boundary();

}  // namespace fluvia
