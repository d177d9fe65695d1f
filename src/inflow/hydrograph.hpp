// Inflow hydrograph and start-up ramp.
//
// The inflow discharge of every step, and for a hydrograph with a tabled
// level the downstream water level, come from one small table of time
// points built once at start-up:
//
//   n_qht            index of the last point (points 0 .. n_qht; -1 = none)
//   t_qht(p)         time of point p (s)
//   Q_qht(p)         inflow discharge at point p (m3/s)
//   WL_qht(p)        downstream water level at point p (m)
//
// Between points the table is interpolated linearly in time; at and after
// the last time the last value holds, before the first time the first value.
// Two points with the same time make a step: from that time on the later
// point's value holds.
//
// The start-up ramp scales a discharge Qbase at time t by
//   Q = (rateQ_ini + (1 - rateQ_ini) * min(1, t / grQ_time)) * Qbase
// so the discharge grows linearly from rateQ_ini * Qbase at t = 0 to Qbase
// at t = grQ_time and stays there.
#pragma once

#include <cstdint>

#include "common/array.hpp"

namespace fluvia {

inline std::int32_t n_qht{-1};
inline Array1<double> t_qht;
inline Array1<double> Q_qht;
inline Array1<double> WL_qht;

// Builds the table: with a constant inflow (i_HYDRO = 0) the two points
// (0, Q_const) and (etime, Q_const); with a hydrograph (i_HYDRO = 1) the
// project-file table "Q_only" or, when i_WL_variQ = 1, "Q_and_WL", its time
// column converted to seconds by i_sec_hour. A table that cannot be read or
// has no rows stops the run.
void read_qht();

// Discharge (m3/s) and downstream level (m) of the table at time t (s).
double qht_Q(double t);
double qht_WL(double t);

// Start-up ramp of the discharge Qbase at time t (s); Q receives the result.
// A ramp switched on (i_QINI = 1) with no positive duration gives Qbase.
void Q_ramp(std::int32_t i_QINI, double rateQ_ini, double grQ_time, double Qbase, double t,
            double& Q);

// Allocates the table with the points 0 .. n (n = -1: no points), zero-filled.
void qht_allocate(std::int32_t n);

}  // namespace fluvia
