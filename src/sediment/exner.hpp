// Exner update of the bed at the cell centres.
//
// Bed-load rate from the plan-view divergence of the contravariant face
// fluxes, with J = 1/rjac2d the plan Jacobian and face values of 1/J as the
// means of the two cells:
//
//   dzb_bl = -(1/J) [ d(J qb^1)/dxi + d(J qb^2)/deta ] / (1 - PORO)
//
// The bed advances with the two-level (Adams-Bashforth) rate of bed load and
// suspended load, R = dzb_bl + dzb_sus, scaled by the morphological factor:
//
//   zb_new = zb + (1.5 R - 0.5 R_old) dt f_morph
//
// (the first step of a run is an Euler step, R_old = R). A non-erodible cell
// never falls below its non-erodible level zb0; a cell whose bottom layer is
// closed takes zb0 and forgets its rate. The erodible layer is
// ELB = zb - zb0; the ghost bed is zb0 + ELB, so it keeps the end slopes of
// zb0 and follows the boundary copy of the erodible layer. In an open channel
// the first cell column keeps its bed.
#pragma once

#include <cstdint>

namespace fluvia {

// Updates zb, ELB, dzb_bl and dzb_old. kt is the time-step counter: kt = 1
// starts the two-level scheme with an Euler step; every 60000th step writes
// one "DZB" line per node column i = 1..nx with ELB(i, 1..ny). A j_REP other
// than 0 or 1 prints "j_REP error in CAL_ZB_nip !!!!!!", closes the project
// file and stops after the bed has been updated.
void CAL_ZB_nip(std::int32_t kt);

}  // namespace fluvia
