// The run's clock and output cadence.
//
// The clock keeps whole hours and whole minutes as integers and only the
// seconds as a real, so that the seconds never lose the resolution of a small
// step however long the run; time is rebuilt from the three after every step:
//
//   time = (t_sec + 3600 i_hour) + 60 i_min
//
// A result set is due when t_out, the time since the last one, reaches
// ftime; the surplus carries over so outputs stay on the ftime raster, and at
// most one result set is written per step.
#pragma once

namespace fluvia {

// Splits time0 into hours, minutes and seconds (each carrying the sign of
// time0) and resets time, the output counter, t_out and KT.
void set_clock();

// Advances the clock by dt: seconds above 60 (strictly) carry into minutes,
// minutes of 60 and more into hours; rebuilds time. Stops the run when dt is
// below the resolution of the seconds or the hours would overflow.
void clock_step();

// True when a result set is due this step; then raises iout and takes ftime
// off t_out.
bool output_due();
// Whether output_due would report a result set now (it changes nothing).
bool output_pending();

}  // namespace fluvia
