// Free-surface nodes from the cell-centre surface.
//
// The free surface is solved for at the cell centres (zpc); the grid is laid
// between node planes. A surface node takes the mean surface of the fluid
// top cells among its four neighbours,
//   zs(node) = sum_c FLCB(c,nl) zpc(c) / sum_c FLCB(c,nl),
// a bank without side-wall treatment using its first row twice, and never
// lies below its bed node plus 0.01 H_min. With wetting and drying the mean
// is weighted by the cells' plan areas, a dry column (L_dry) counts with its
// film depth above the node's bed, and the end and bank rows take their
// interior cells only: the grid then holds, cell by cell summed, the water
// the cell surfaces carry. A node among dry cells sits on its film. Beside
// a passage under a deck a node follows the wet levels alone; on a movable
// bed, whose node beds stand apart from the cell beds at bends, every node
// does so (with the ghost cells at the ends and walls).
#pragma once

namespace fluvia {

// Writes the surface level nz of ZP1 on the whole node plane (ghost nodes
// by the end, periodic or side-wall rules; elsewhere the surface of ZP).
void ZP_ZPC_surf();
// The same from inside a parallel region: every thread calls
// ZP_ZPC_surf_rows_team after the barrier that ends the writes of the
// surface (the node rows go to the threads; no barrier at the end), then,
// after a barrier, one thread calls ZP_ZPC_surf_ghosts (the ghost nodes).
void ZP_ZPC_surf_rows_team();
void ZP_ZPC_surf_ghosts();

// A column closed at the top with an open cell below: water passes under a
// deck or an obstacle there. Its surface is not a water level of its own,
// and wetting and drying leave it as it is.
bool passage_column(int i, int j);

}  // namespace fluvia
