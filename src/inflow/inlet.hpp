// Inlet velocity boundary of an open channel.
//
// The discharge through a cross-section of u-faces i is the sum of the
// sqrt(g)-weighted u-flux over its open faces (both neighbour cells fluid):
//
//   Q_sec(i) = sum_{j=1..nj, k=1..nl} Uflx_up(i,j,k) [LCB(i-1,j,k)+LCB(i,j,k) = 0]
//
// BOUND_up brings each inlet section i = 1..i_IN_section to the step's target
// Q_hyd (every section carries the whole inflow), in one of two ways:
//
//   i_INFLOW_prof = 0  relaxation: every positive face flux F of a section
//                      whose discharge is QIN becomes
//                        F + 0.1 F (Q_hyd / QIN - 1),
//                      so the section moves a tenth of the way to the target
//                      per step and keeps the shape the flow has developed;
//                      with i_WAD = 1 shallow inlet columns get no inflow.
//   i_INFLOW_prof = 1  log law: the rough-wall profile
//                        U/u* = ln(z/ks)/0.41 + 8.5
//                      at each open face centre (z above the bed), turned
//                      into the contravariant U by 1/sqrt(g11) and scaled so
//                      that sum sqrt(g) U over the section is Q_hyd.
//
// Afterwards the ghost faces i = 0, -1 copy face 1, the two ghost layers
// above the surface copy layer nl, and the vertical grid velocity of the
// inlet node lines is zero.
#pragma once

#include <cstdint>

namespace fluvia {

// Inflow faces of the step KT (the step counter; the relaxation prints its
// section discharges every k_disp steps). An i_INFLOW_prof other than 0 or 1
// prints "i_INFLOW_prof selection error in BOUND_up !!!!!", closes the
// project file and ends the run before any field changes; so does an
// i_IN_section outside 0 .. nx+1, which would reach past the face arrays.
void BOUND_up(std::int64_t KT);

// BOUND_up in two parts, for a region that runs other parts of the step
// too: the inflow faces with their ghost faces on one thread
// (BOUND_up_faces, with the same stops), then the zero vertical grid
// velocity of the inlet node lines by every thread of the team, each its
// share of the node rows (inlet_grid_velocity_zero_team), after a barrier
// that ends the faces (the stops come first) and without one of its own:
// the caller's next barrier completes it.
void BOUND_up_faces(std::int64_t KT);
void inlet_grid_velocity_zero_team();

// Relaxation over the inlet sections 1..n, on the calling thread (a few
// columns: less work than the start of the threads or a barrier among them).
void vinlet_givenQ_relax(std::int64_t KT, int n);

// Scaled log-law profile over the inlet sections 1..n. A profile or scaled
// value that is not a number prints "inlet_u nan at vinlet_givenQ_GF_log" or
// "inlet_u nan 2" with its indices and values, closes the project file and
// ends the run.
void vinlet_givenQ_GF_log(int n);

// Discharge (m3/s) through the u-face section i over its open faces.
double Q_sec(int i);

}  // namespace fluvia
