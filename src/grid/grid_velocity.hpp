// Grid velocities of the moving grid and the moving-grid source term.
//
// Nodes move only vertically, so the grid velocity of a node is
//   zgvel = (ZP1 - ZP) / dt,   Wgvel = dTU/dz zgvel   (grid cells per second)
// and its horizontal components are 0. At the faces the vertical grid
// velocity is the mean of the face's nodes. Where a top cell is fluid the
// column's grid velocities are shifted by sigA times the mismatch D between
// the surface-level grid velocity and the flow's W there, so that the grid
// at the free surface moves with the water and no flux crosses it; the
// shift fades with the relative height to nothing at the column's base.
//
// The moving-grid source of the vertical contravariant momentum at a fluid
// w-face is minus the advection of the vertical grid velocity by the flow,
//   GMsrc_wp = -(U_w d/dxi + V_w d/deta + W d/dzeta) Wgvel,
// the horizontal derivatives from the four corner nodes of the face, the
// vertical one a central difference over the faces above and below.
#pragma once

namespace fluvia {

// Node grid velocities from ZP (old) and ZP1 (new elevations).
void GRID_VELO_node();
// Face grid velocities and the kinematic correction at the free surface.
void GRID_VELO_face();
// The same two from inside a parallel region: every thread of the team calls
// them after a barrier that ends the writes of their inputs (ZP1, W_wp);
// the rows are shared among the team. GRID_VELO_node_team ends in a
// barrier; GRID_VELO_face_team returns while other threads may still correct
// the node velocities Wgvel_g (the faces are complete): the caller's next
// barrier completes them. GRID_VELO_face_team reads no node velocity before
// the barrier that ends its first sweep (the node values of W_wp), so it may
// follow GRID_VELO_node_commit_team directly. Outside a region they run on
// the calling thread.
void GRID_VELO_node_team();
void GRID_VELO_face_team();
// GRID_VELO_node_team followed by the commit of the new nodes (ZP_ZP1) in
// the same sweep over the rows: each row of ZP takes the row of ZP1 it has
// just been differenced with, then one thread rebuilds the ghost nodes of ZP
// while the others fill the ghosts of the node velocities. It returns
// without a barrier after those ghost fills: nothing may read the ghost
// nodes of ZP, zgvel_g or Wgvel_g (nor write their interiors) before the
// caller's next barrier. Nothing may read ZP's old elevations after it.
void GRID_VELO_node_commit_team();
// The grid velocities of a step are carried into the next step, which moves
// the water by them over its own dt_next. A displacement that does not grow
// with the step (a bank that slumps) must be carried whole: formed over the
// step's dt_step, it would be carried dt_next/dt_step times over (some
// hundred times after the start-up step of 1e-4 s). Forms the node and face
// grid velocities again from the step's displacement over dt_next.
void GRID_VELO_carry(double dt_step, double dt_next);
// In every column under a deck given by layer counts, the grid velocity of
// each w-face between an open and a closed cell (the top of the passage)
// such that the face's grid-swept flux, Wgvel_wp rgd_wp, is the plan area
// times the mean vertical velocity of its four corner nodes: the volume the
// face sweeps. The passage's level gave that space up when the grid moved,
// at the end of the last step: the face carries the last step's
// displacement whole over the current dt. Called after the metric of the
// step is formed.
void deck_wall_sweeps();
// The same from inside a parallel region: every thread of the team calls it
// and takes a share of the rows; it returns without a barrier (the caller's
// next barrier completes the faces). Outside a region it runs on the
// calling thread.
void deck_wall_sweeps_team();
// Whether column (i, j) is one whose wall faces deck_wall_sweeps forms: a
// column under a deck given by layer counts or by heights.
bool wall_swept_column(int i, int j);
// The displacement (m) that the w-face at node level k of such a column
// sweeps in the next step if it is a wall face then: the mean of its four
// corner nodes' displacement in the last grid motion, as deck_wall_sweeps
// carries it.
double wall_sweep_displacement(int i, int j, int k);
// Moving-grid source term at the fluid w-faces.
void GRID_SRC_w();
// The same from inside a parallel region: every thread of the team calls it
// after a barrier that ends the writes of its inputs (the velocities, the
// node and w-face grid velocities); it returns without a barrier, and
// where each row fills its own ghost cells it passes none at all. The
// caller's next barrier completes the source and its ghost cells; what the
// team wrote after its last barrier before the call is completed only
// there too.
void GRID_SRC_w_team();

}  // namespace fluvia
