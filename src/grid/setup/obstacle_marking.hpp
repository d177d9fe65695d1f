// Obstacle cells from elevations.
//
// An obstacle may be given per plan-view cell as the elevation of its top
// ("Obstacle_Height"): every cell of the column whose centre lies at or below
// that elevation is solid. An opening under a structure (a bridge deck, say)
// is given by its bottom and top elevations; cells whose centre lies strictly
// inside it are open again. Because the node elevations follow the surface
// and the bed, the marks are renewed on the current grid at start-up and at
// the end of every time step; the solid-cell mask (GRIDINI) then takes them
// as one of its inputs. A block whose top lies under the starting surface is
// split at its top instead (block_top_layers): its marks stay as set.
//
// Centre height of cell (i, j, k): zc = 0.5 (A(k) + A(k+1)), with A(m) the
// mean of the four corner nodes of node level m, summed in the order
// (i,j), (i+1,j), (i,j+1), (i+1,j+1).
//
// Arguments (views keep the caller's indices):
//   nic, njc, nl   cells in i, in j and layers
//   z              node elevations over (1:nic+1, 1:njc+1, 1:nl+1)
//   hob            obstacle top elevation per cell column, (1:nic, 1:njc)
//   zlo, zhi       bottom and top elevation of an opening, (1:nic, 1:njc)
//   lob            obstacle flag over (1:nic, 1:njc, 1:nl): 1 solid, 0 not
#pragma once

#include <cstdint>

#include "common/array.hpp"

namespace fluvia {

// Sets lob = 1 where hob is at or above the cell centre (or either is not a
// number), 0 elsewhere. Prints nothing: the marks are renewed every time
// step, and a run with a pier or a deck given by its height must go on
// unattended.
void L_ob_set(int nic, int njc, int nl, View<const double, 3> z, View<const double, 2> hob,
              View<std::int32_t, 3> lob);

// Reopens (lob = 0) the cells whose centre lies strictly between zlo and zhi;
// every other flag is kept. Prints nothing.
void L_ob_underpass(int nic, int njc, int nl, View<const double, 3> z, View<const double, 2> zlo,
                    View<const double, 2> zhi, View<std::int32_t, 3> lob);

// The main program's pair: marks the interior cells of L_ob on the current
// ZP from the grid attributes, then reopens the underpass cells.
void mark_obstacle_cells();
// The same from inside a parallel region: every thread of the team calls it;
// the rows are shared among the team, and it ends in a barrier. Outside a
// region it runs on the calling thread.
void mark_obstacle_cells_team();
// Clears the flux, the velocity and the kept right-hand sides of every
// interior face between two closed cells of which one or both are closed by
// L_ob (called once the cell flags are formed from the new marks). Every
// thread of the team calls it; it ends without a barrier (the end of the
// region completes it).
void clear_closed_obstacle_faces_team();
// Layers below the split node of each cell column that an obstacle given by
// height splits at its top (set at start-up, 0 elsewhere; plan-column box).
// The marking keeps those layers solid and the ones above open: the split
// node stays at the top as the grid moves.
View<std::int32_t, 2> block_top_layers();
// Number of interior cells L_ob holds closed (for the start-up report).
std::int64_t obstacle_cell_count();

}  // namespace fluvia
