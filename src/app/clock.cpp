// The run's clock and output cadence.
#include "app/clock.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include "app/stop_line.hpp"
#include "common/console.hpp"
#include "fields/conditions.hpp"

namespace fluvia {

namespace {
constexpr double kMaxHours = double(std::numeric_limits<std::int32_t>::max());
}

void set_clock() {
  if (ITST == 0) time0 = stime;
  time = time0;
  // Truncation toward zero: a negative start time gives negative parts.
  const double h = std::trunc(time0 / 3600.0);
  if (!(std::abs(h) < kMaxHours)) stop_line("start time out of the clock's range : time0 =", time0);
  i_hour = static_cast<std::int32_t>(h);
  i_min = static_cast<std::int32_t>(std::trunc((time0 - 3600.0 * i_hour) / 60.0));
  t_sec = time0 - 3600.0 * i_hour - 60.0 * i_min;
  iout = 0;
  t_out = 0.0;
  KT = 0;
}

void clock_step() {
  // A step below the resolution of the seconds would never move the clock.
  if (!(t_sec + dt != t_sec)) stop_line("time step too small for the clock : dt, t_sec =", dt, t_sec);
  t_sec = t_sec + dt;
  t_out = t_out + dt;
  // Minutes and hours are carried in 64 bits and checked before they are
  // stored, so that a huge step stops the run instead of wrapping the clock.
  std::int64_t minutes = i_min;
  std::int64_t hours = i_hour;
  if (t_sec > 60.0) {
    const double n = std::trunc(t_sec / 60.0);
    if (!(n < kMaxHours)) stop_line("time step too large for the clock : dt =", dt);
    t_sec = t_sec - 60.0 * n;
    minutes += static_cast<std::int64_t>(n);
  }
  if (minutes >= 60) {
    hours += minutes / 60;
    minutes = minutes % 60;
  }
  if (!(double(hours) < kMaxHours)) stop_line("simulated time out of the clock's range : dt =", dt);
  i_min = static_cast<std::int32_t>(minutes);
  i_hour = static_cast<std::int32_t>(hours);
  time = (t_sec + 3600.0 * i_hour) + 60.0 * i_min;
}

bool output_pending() { return t_out >= ftime; }

bool output_due() {
  if (!output_pending()) return false;
  ++iout;
  t_out = t_out - ftime;
  return true;
}

}  // namespace fluvia
