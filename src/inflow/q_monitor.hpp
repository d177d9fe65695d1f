// Discharge monitor.
//
// The discharge through the u-face section i is the sum of the weighted
// u-flux Uflx_up over its open faces (both neighbour cells fluid). QUD is the
// mean over ni sections of the channel:
//
//   open channel      QUD = sum_{i=2..nx}   q_sec(i) / ni   (inflow face 1
//                                                           excluded)
//   periodic channel  QUD = sum_{i=1..nx-1} q_sec(i) / ni   (faces 1 and nx
//                                                           are one face)
//
// It drives the slope or level control of periodic channels and the volume
// control. Every k_disp steps the monitor prints QUD against the target
// Q_hyd and the section discharges (all up to 10, then every nx/10-th);
// every 500 steps the mean bed slope as "1 / n".
#pragma once

#include <cstdint>

namespace fluvia {

// Measures every section (ghost sections -1, 0, nx+1 included) and writes
// the mean into QUD. A section sum that turns NaN while its open faces are
// added prints "q nan" with the face and closes the project file and ends
// the run; so does a NaN mean ("Q takes NaN value! ..."). An infinite
// discharge is not a failure.
void Q_monitor(double& QUD, std::int64_t KT);
// Q_monitor in parts, so that the section sums share a parallel region with
// the steps before them: the calling thread sizes the section store before
// the region (Q_monitor_prepare); every thread of the team calls
// Q_monitor_sections_team (the sections are shared among the team; it ends
// without a barrier: the sums are complete only after the team's next
// barrier or the end of the region); one thread calls Q_monitor_report after
// that (NaN report, QUD and the console lines).
void Q_monitor_prepare();
void Q_monitor_sections_team();
void Q_monitor_report(double& QUD, std::int64_t KT);

// Discharge through the inflow face (u-face section 1) and the outflow face
// (section nx) as the step's pressure and surface update passed it (m3/s),
// recorded right after that update: the wet/dry step later in the step
// clears the faces of a column that falls dry, an end face included, so the
// water a step took in or let out is only known from here.
inline double Q_end_in = 0.0, Q_end_out = 0.0;
void record_end_discharges();

// Volumes that crossed the inflow face and the outflow face since the start
// of the run (m3): each step adds its length times Q_end_in and Q_end_out.
// Every result set carries them, so that the change of the water the sets
// hold can be set against what crossed the ends. In a periodic channel the
// two faces are one and the two volumes are equal.
inline double Vol_in{};
inline double Vol_out{};
// Adds one step of length `step`, once per step after its surface update.
void boundary_volumes_add(double step);

}  // namespace fluvia
