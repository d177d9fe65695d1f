// Free-surface nodes from the cell-centre surface.
//
// The free surface is solved for at the cell centres (zpc); the grid is laid
// between node planes. A surface node is the plan-area-weighted mean of what
// its interior cells hold: a wet cell its level over the bed the grid is laid
// on, a dry column (L_dry) or a shore cell without wetting and drying its
// depth over the node's bed, a column closed to the top by an obstacle the
// level it keeps (the volume restore of closed and slope-driven periodic
// channels moves each open level by the mean change of its corners and
// never forms it from them, so a kept level does not pass into an open
// one). Summed over the cells, the grid then holds the water the
// cell surfaces carry, for every wetting option and on a movable bed alike;
// the end and bank rows take their interior cells only, and no node lies
// below its bed plus 0.01 H_min. Beside a passage under a deck a node
// follows the open wet columns alone.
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
// Allocates the node planes the rows use beside passages (outside the
// parallel regions: at set-up, and by ZP_ZPC_surf); without them the rows
// leave the nodes beside passages at the open columns' level alone.
void surface_edge_work();

// A column closed at the top with an open cell below: water passes under a
// deck or an obstacle there. Its surface is not a water level of its own,
// and wetting and drying leave it as it is.
bool passage_column(int i, int j);
// A column under a deck given by layer counts: its top cell closed by the
// structure over layers the structure leaves open (wet or dry).
bool under_layer_deck(int i, int j);

}  // namespace fluvia
