// Grid motion: node columns laid between the bed and the water surface.
//
// Grid lines are vertical: every node keeps its x and y, only its elevation
// moves. Each node column spans the bed node plane zb_g and the surface node
// plane zs_g. A plain column (split level kst = 0) places its levels by the
// relative heights sigA_g:
//   z(k) = zb + sigA(k) (zs - zb),             k = 1..nz
// A split column (kst = s > 0, blocked bottom layers of obstacles or
// vegetation) holds its split node, level s+1, at its current elevation zf
// and stretches the two parts separately:
//   z(k) = zb + sigB(k) (zf - zb),             k = 1..s
//   z(k) = zf + sigA(k) (zs - zf),             k = s+2..nz
// The held node must leave both parts layers of usable thickness. A bed
// that rises past it or a surface that falls past it would turn a part
// inside out (cells of negative volume); a part squeezed far below the
// column's other layers (a split node laid on the dry film of a bank that
// is flooded later) leaves cells so thin that the step turns unstable. When
// the mean layer of either part would be thinner than a tenth of the
// column's mean layer, the split node is laid afresh at the share s/nl of
// the column, where the starting grid's equal layers put it, and held there
// from then on.
// Under a deck given by heights (an opening from below the bed up to the
// deck's underside, and the deck above it) the split node is held at the
// underside instead: the cells of the lower part then lie below the
// underside and those of the upper part above it, whatever the surface
// does, so the cell marks from heights do not change as the grid moves.
// When the surface falls to the underside the node rides the thinnest usable
// distance below the surface (the upper cells fall below the underside and
// the column opens to its surface); when the surface rises clear of the
// underside again the node returns to it, without a jump either way. It
// returns only once the surface stands twice as far above the underside as
// where it left it, so that a level hovering there does not open and close
// the column step after step.
// The cell-centre bed and surface are the means of the four corner nodes of
// the bottom and top node planes.
#pragma once

#include "common/array.hpp"

namespace fluvia {

// New node elevations ZP1 (levels 1..nz) from zb_g, zs_g and the split
// levels, ghost nodes included.
void GRID_MOVE();
// Commits ZP1 into ZP (levels 1..nz) and rebuilds the ghost nodes of ZP.
void ZP_ZP1();
// The same two from inside a parallel region: every thread of the team calls
// them, the rows are shared among the team and one thread fills the ghost
// nodes. GRID_MOVE_team returns while that thread may still fill the ghosts
// of ZP1 (the interior is complete): the next barrier completes them.
// ZP_ZP1_team ends in a barrier. Outside a region they run on the calling
// thread.
void GRID_MOVE_team();
void ZP_ZP1_team();
// The ghost nodes of ZP from its interior, on the calling thread (the part
// of ZP_ZP1 after the copy of the interior).
void ZP_ghost_nodes();
// Cell-centre bed zb from the bottom node plane of ZP, with ghost cells.
void ZBCENTER();
// Cell-centre water surface zpc from the top node plane of ZP where the top
// cell is fluid; in a column closed at the top with open cells below (a
// passage under a deck) the cell bed plus the depth of its open cells on the
// grid (up to the top of its highest open cell), so that the depth of the
// passage is what every reader of zpc - zb takes; downstream ghost
// surface from the downstream water level; with wetting and drying every
// other surface kept 0.01 H_min above the bed.
void XPCENTER();
// The same after the surface nodes of every column were lifted or lowered
// together (the fluid volume restore), given the node plane before that
// (`before`, on the node box): a fluid column keeps its level and takes up
// the mean change of its four corner nodes, so that the levels move by the
// water the grid gained or lost. A level formed afresh from the nodes is not
// the water the cell holds where a node is not the mean of its cells'
// levels (a shore node lies between the level and its bed; on a movable bed
// the nodes sit on the grid's bed).
void XPCENTER_lifted(const Array2<double>& before);
// The level of every passage column (as in XPCENTER) from the current grid
// and cell flags, and the ghost columns that copy them: after the cell flags
// are rebuilt on a moved grid. The water a passage took in over the step
// (passage_step_inflow) goes to the nearest free-surface columns up and
// down its row.
// A column the marking has just closed at its top (or whose passage top
// moved by a cell), and a column under a deck by layer counts that the
// wetting has wetted again, hands the water between its level and the new
// passage top on the same way; under a deck whose wall faces sweep the
// grid's motion (deck_wall_sweeps), with the new top where it stood before
// the grid moved, as the next step's wall face sweeps the rest.
void passage_surfaces();
// The same by every thread of a region, the rows split among them (each
// row's water stays in the row); the ghost columns are filled by one thread
// after the barrier of the rows, without a barrier of their own. Make
// passage_surfaces_prepare (or passage_surfaces) outside the region first.
void passage_surfaces_team();
// Sizes the work space of passage_surfaces_team on one thread (a check
// once it is sized).
void passage_surfaces_prepare();
// The open state of every column (open top, or the highest open cell of a
// passage) taken from the current cell flags without moving water, as
// passage_surfaces compares it: after the flags are restored from a file.
void passage_levels_from_flags();
// Forgets the open states (a new run's start-up): the first passage_surfaces
// then only records them.
void passage_levels_reset();
// First column from (i, j) along the row in direction di (+1 or -1) whose
// top cell is open, or 0 when there is none (a periodic reach wraps round).
int open_top_along_row(int i, int j, int di);
// Volume each passage column took in through the faces of its open cells
// in the step (m3, the leftover divergence of the pressure passes), written
// by the surface update of the split form and taken by passage_surfaces.
// Allocated on the first call (make that outside parallel regions).
View<double, 2> passage_step_inflow();
// Surface and bed node planes zs_g, zb_g from ZP (ZP1).
void ZP_surfbed();
void ZP1_surfbed();

// Elevation of the split node of a column with split level s > 0 under a
// deck with underside zu, between the bed node zb0 and the surface node zt:
// zu, kept inside the band where both parts keep usable layers.
double held_deck_node(double zu, double zb0, double zt, int s);
// The lowest surface node over which the split node of such a node column
// stays at the underside, also on its way back up (twice the band of
// held_deck_node's line): a held node keeps the underside at any surface
// from there up.
double deck_holding_surface(double zu, double zb0, int s);
// Whether cell column (i, j) carries a deck given by heights: no obstacle or
// vegetation layers, and an opening under an obstacle top, both given by
// elevations (Underpass_Bottom_Height < Underpass_Top_Height <=
// Obstacle_Height). Whether the opening reaches the bed is decided at set-up
// (a split level kst_c > 0).
bool deck_by_heights(int i, int j);
// Node plane of deck undersides (1:nx, 1:ny; NaN elsewhere): at a node
// touching the split columns (kst_c > 0) of decks by heights, the mean of
// their underside elevations; the split node of the node column is held
// there. set_deck_undersides forms it from kst_c and the grid attributes
// (at set-up and after a restart read).
View<double, 2> deck_underside_nodes();
void set_deck_undersides();
// After a restart read: split nodes that the file's rounding has moved off
// the underside plane by less than 1e-7 m are put back on it, so the columns
// held closed when the file was written are closed again.
void snap_deck_split_nodes();

// Split level of a node or cell column as grid motion uses it: held inside
// 0..nl-1 so that the held node and the layers above it stay in the arrays.
int split_level(int s);

// Thinnest mean layer a part of a split column may keep, as a share of the
// column's mean layer (zt - zb0) / nl.
inline constexpr double kThinnestPart = 0.1;
// Whether a split node at zf leaves both parts of a node column (bed node
// zb0, surface node zt, split level s) layers of usable thickness: the test
// grid motion applies before it holds the node there.
bool split_parts_usable(double zf, double zb0, double zt, int s);

// Thinnest mean layer either part of a column split at the top of vegetation
// layers keeps, as a share of the column's mean layer.
inline constexpr double kThinnestVegetationPart = 0.5;
// Elevation of the split node at the top of vegetation layers (split level
// s > 0, current elevation zf, bed node zb0, surface node zt): zf while both
// parts keep layers of at least kThinnestVegetationPart of the column's mean
// layer, else the nearest elevation that does. As the water falls towards
// the top of the plants (or rises far above the depth the node was laid in)
// the node moves with it, continuously; the layers above the node are never
// squeezed to a sliver over thick vegetated layers, where the vertical
// velocity of two pressure passes a step ran away.
double vegetation_split_node(double zf, double zb0, double zt, int s);

}  // namespace fluvia
