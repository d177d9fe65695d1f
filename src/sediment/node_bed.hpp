// Bed elevation at the grid nodes from the bed at the cell centres.
//
// The grid motion stretches every node column between the node bed and the
// surface. ZB_ZP1_ni carries the cell bed zb to the bed level (k = 1) of the
// new node elevations ZP1 and to zb_g: each node takes the mean bed of the
// four cells around it that are not blocked by a fixed obstacle,
//
//   ZP1(i,j,1) = sum open_fx(c) zb(c) / sum open_fx(c),
//
// over the cells (i,j), (i,j-1), (i-1,j), (i-1,j-1); a node inside a block of
// obstacle cells keeps its bed. Ghost nodes follow the end slopes (open
// channel), the periodic copy shifted by the drop over one period, or the
// side-wall mirror. ZB_ZP1_copy keeps the bed of the current grid for steps
// without a bed change.
#pragma once

namespace fluvia {

// ZP1(:,:,1) and zb_g from zb. An i_REP or j_REP other than 0 or 1 prints
// "i_REP error in ZB_ZP1_ni !!!!!" or "j_REP error in ZB_ZP1_ni !!!!!",
// closes the project file and stops.
void ZB_ZP1_ni();

// ZP1(:,:,1) and zb_g from the current bed level ZP(:,:,1), on the calling
// thread (a plan-view copy: less work than the start of the threads).
void ZB_ZP1_copy();
// The same from inside a parallel region: every thread of the team calls it
// and takes a share of the rows; it returns without a barrier (the caller's
// next barrier completes the copy). Outside a region it runs on the calling
// thread.
void ZB_ZP1_copy_team();

}  // namespace fluvia
