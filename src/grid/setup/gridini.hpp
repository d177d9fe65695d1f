// Solid-cell mask.
//
// LCB is the solver-wide cell flag (1 closed, 0 fluid) over the whole flag
// box (-2:nx+2, -3:ny+2, -2:nl+2), FLCB = 1 - LCB its real fluid weight.
// Inside the domain (i = 1..ni, j = 1..nj, k = 1..nl)
//
//     LCB = max(icb_fx, L_ob, L_dry)
//
// (fixed obstacle layers, cells under an obstacle elevation, dry columns).
// The ghost cells follow the boundary options: at open ends the ghost cells
// copy the end cell, the levels below the bed and above the top are closed,
// and a closed cell two or three cells inside an end closes everything
// between it and the end; periodic ends and sides copy the other end;
// side walls mirror the rows inside them; closed sides are closed.
//
// Called whenever an input may have changed: inside the initial hydraulics,
// at start-up after the obstacle marking, after wetting and drying passes at
// start-up and after a restart, and at the end of every time step.
#pragma once

namespace fluvia {

// Rebuilds LCB and FLCB. A value of i_REP, j_SBCr, j_SBCl or j_REP outside
// 0 and 1 prints its message, waits for Enter and leaves those ghost cells
// as they were.
void GRIDINI();
// The same from inside a parallel region: every thread of the team calls it
// after a barrier that ends the writes of the flags it reads; the levels are
// shared among the team (one thread takes the whole map with periodic ends
// or banks), and it ends in a barrier. Outside a region it runs on the
// calling thread.
void GRIDINI_team();

}  // namespace fluvia
