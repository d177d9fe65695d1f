// Exner update of the bed at the cell centres.
//
// Bed-load rate from the plan-view divergence of the contravariant face
// fluxes, with J = 1/rjac2d the plan Jacobian and face values of 1/J as the
// means of the two cells:
//
//   dzb_bl = -(1/J) [ d(J qb^1)/dxi + d(J qb^2)/deta ] / (1 - PORO)
//
// The bed advances with the two-level (Adams-Bashforth) rate of bed load
// and the rate of suspended load, scaled by the morphological factor:
//
//   zb_new = zb + (1.5 R - 0.5 R_old + dzb_sus) dt f_morph,  R = dzb_bl
//
// (the first step of a run is an Euler step, R_old = R). The suspended load
// takes the Euler step that advanced the concentration, so that the
// sediment the water loses in a step is the sediment the bed gains; R_old
// (dzb_old) is the bed-load rate of the previous step. A non-erodible cell
// never falls below its non-erodible level zb0. A cell whose bottom layer is
// blocked by a fixed obstacle takes zb0 and forgets its rate; a column closed
// for another reason (dried out) has a zero bed-load rate: it completes the
// two-level step begun while it was wet, receives the suspended sediment its
// water held (dzb_sus), and then keeps its bed until it wets again.
// The erodible layer is ELB = zb - zb0; the ghost bed is zb0 + ELB, so it
// keeps the end slopes of zb0 and follows the boundary copy of the erodible
// layer. In an open channel the first cell column keeps its bed.
#pragma once

#include <cstdint>

namespace fluvia {

// Updates zb, ELB, dzb_bl and dzb_old. kt is the time-step counter: kt = 1
// starts the two-level scheme with an Euler step; every 60000th step writes
// one "DZB" line per node column i = 1..nx with ELB(i, 1..ny). A j_REP other
// than 0 or 1 prints "j_REP error in CAL_ZB_nip !!!!!!", closes the project
// file and stops after the bed has been updated. A wet cell (deeper than
// H_min) whose bed would move by more than its water depth in the step
// prints the cell and the figures of the step, with the near-bed flow that
// drove it (speed, friction velocity, Shields number, bed-load and
// suspended-load rates), closes the project file and stops before the bed
// is updated: the update is past its stability limit.
// A bed change that is not a finite number, in any updated cell, prints the
// cell with its bed-load and suspended-load rates and stops the same way.
void CAL_ZB_nip(std::int32_t kt);

}  // namespace fluvia
