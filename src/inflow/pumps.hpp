// Pumps: up to five, each imposing a face velocity on its cells.
//
// Pump N occupies the cell columns whose "Pump" attribute is N, in the
// layers i_PUMP_bt(N)..i_PUMP_tp(N) (the mask lpmp). While it runs it sets,
// for each of its cells, the weighted flux of one face to the speed
// PUMP_velo(N) along the grid line:
//
//   u-faces (i_PUMP_xy = 0)   Uflx_up = sqrt(g) v / sqrt(g11)
//   v-faces (otherwise)       Vflx_vp = sqrt(g) v / sqrt(g22)
//
// on the downstream face (+i or +j) for v >= 0 and on the upstream face for
// v < 0, so water always leaves the pump cell towards the side the sign
// chooses. Schedule i_PUMP_cycle: 0 always on; 1 on while time < PUMP_run;
// 2 run PUMP_run, pause PUMP_suspend, i_PUMP_repeat times.
#pragma once

#include <cstdint>

#include "common/array.hpp"

namespace fluvia {

inline std::int32_t i_PUMP{};        // > 0: pumps on
inline std::int32_t i_PUMP_cycle{};  // schedule of all pumps: 0, 1 or 2
// Per pump N = 1..5.
inline Array1<std::int32_t> i_PUMP_xy{"i_PUMP_xy", box1(1, 5)};          // 0 u-faces, else v-faces
inline Array1<std::int32_t> i_PUMP_bt{"i_PUMP_bt", box1(1, 5)};          // lowest layer
inline Array1<std::int32_t> i_PUMP_tp{"i_PUMP_tp", box1(1, 5)};          // highest layer
inline Array1<double> PUMP_velo{"PUMP_velo", box1(1, 5)};                // face speed (m/s)
inline Array1<std::int32_t> i_PUMP_repeat{"i_PUMP_repeat", box1(1, 5)};  // run-and-pause periods
inline Array1<double> PUMP_run{"PUMP_run", box1(1, 5)};                  // running time (s)
inline Array1<double> PUMP_suspend{"PUMP_suspend", box1(1, 5)};          // pause (s)
inline Array1<std::int32_t> PUMP_on{"PUMP_on", box1(1, 5)};              // 1 running this step

// Pump number of every cell (flag box), 0 elsewhere; fixed after start-up.
inline Array3<std::int32_t> lpmp;

// Reads the 37 pump keys; a key that cannot be read prints
// "<key>  could not be read !" and keeps its value.
void pump_read();
// Creates lpmp on the cell-flag box.
void pump_alloc();
// Sets lpmp to 0.
void pump_zero();
// Fills lpmp from the "Pump" attribute and prints the start-up lines
// ("opmp4", "n=", "lpmp"). A number outside 1..5 names no pump: its column
// gets none, with a line saying so.
void pump_mask();
// One step: run states from the schedule and time, the faces of running
// pumps, then layers nl+1, nl+2 of Uflx_up and Vflx_vp from layer nl. A bad
// schedule ("i_PUM_cycle selcection error !!!!") or a running pump cell whose
// chosen neighbour is closed ("pump set location error !!!") closes the
// project file and ends the run.
void pump_operate();

}  // namespace fluvia
