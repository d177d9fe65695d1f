// Free-surface nodes from the cell-centre surface.
//
// The free surface is solved for at the cell centres (zpc); the grid is laid
// between node planes. A surface node takes the mean surface of the fluid
// top cells among its four neighbours,
//   zs(node) = sum_c FLCB(c,nl) zpc(c) / sum_c FLCB(c,nl),
// a bank without side-wall treatment using its first row twice. With
// wetting and drying dry columns (L_dry) do not count, a node beside a wet
// cell stays at least 0.01 H_min above its bed node (a shore node on an
// emerged bed lies on it under the dry film), and a node among dry cells
// only sits 0.01 H_min above its bed node.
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
