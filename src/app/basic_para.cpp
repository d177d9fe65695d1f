// Derived sizes, switches and constants.
//
// The background turbulence is k = 0.05^2 and eps = 0.09 k^2 / 1e-4, evaluated
// left to right in double precision (the literals 0.0025 and 0.005625 are
// neighbouring doubles, not these). The angle of repose uses the ten-decimal
// value of pi and divides by 180 before it multiplies.
#include "app/basic_para.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include "app/stop_line.hpp"
#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"

namespace fluvia {

std::int32_t output_count(double etime_s, double ftime_s) {
  const double r = etime_s / ftime_s;
  // Round half away from zero; clamp in double before converting.
  double n = r >= 0.0 ? std::trunc(r + 0.5) : std::trunc(r - 0.5);
  if (std::isnan(n)) return 0;
  n = std::clamp(n, double(std::numeric_limits<std::int32_t>::min()),
                 double(std::numeric_limits<std::int32_t>::max()));
  return static_cast<std::int32_t>(n);
}

void check_field_store_size() {
  // Every field's box grows linearly with the number of layers: two sizes
  // give the line, evaluated in long double so no count can overflow.
  const long double b1 = static_cast<long double>(field_store_bytes_for(nx, ny, 1));
  const long double b2 = static_cast<long double>(field_store_bytes_for(nx, ny, 2));
  const long double need = b1 + (b2 - b1) * (static_cast<long double>(i_layer) - 1.0L);
  long double have = static_cast<long double>(::sysconf(_SC_PHYS_PAGES)) *
                     static_cast<long double>(::sysconf(_SC_PAGE_SIZE));
  struct rlimit rl;
  if (::getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
    have = std::min(have, static_cast<long double>(rl.rlim_cur));
  // The box bounds are 32-bit integers.
  const bool fits_index = static_cast<long double>(i_layer) + 8 < 2147483647.0L;
  if (!fits_index || !(have > 0) || need > have)
    stop_line("The field store needs", static_cast<double>(need), "bytes for", nx, "by", ny,
              "nodes and i_layer =", i_layer, "layers; this machine has",
              static_cast<double>(have), "bytes");
}

void set_basic_para() {
  // Sizes: nodes nx by ny by nz, cells ni by nj by nl, allocation extents.
  set_grid_sizes(nx, ny, i_layer);

  i_press_opt1 = 0;
  i_press_opt2 = 0;
  i_press_stop = 0;

  // The fluid volume is held constant where nothing flows in or out: a closed
  // domain, or a periodic channel driven by its slope.
  if (i_CLOSED == 1) {
    i_VOLcons = 1;
  } else if (i_REP == 0) {
    i_VOLcons = 0;
  } else if (i_REP == 1) {
    if (i_gh_PBC == 1) {
      i_VOLcons = 1;
    } else if (i_gh_PBC == 2) {
      i_VOLcons = 0;
    } else {
      print_line("i_gh_PBC selection error in set_basic_para!!!");
      pause_enter();
    }
  } else {
    print_line("i_REP ERROR HAPPEN !!!!!");
    pause_enter();
  }

  // The pressure passes know the wall forms 0, 1 and 2 of the cross
  // derivatives only; with any other value a run has no defined pressure.
  if (i_WALL_PRESS < 0 || i_WALL_PRESS > 2)
    fatal_stop("i_WALL_PRESS selection error in press !!!!!!", "i_WALL_PRESS = " + std::to_string(i_WALL_PRESS));

  j_MR = 0;
  j_SBC = std::max(j_SBCr, j_SBCl);

  // Output names are built on demand from the output number, so a run with
  // more result sets than four digits can number still goes on after the wait.
  nout = output_count(etime, ftime);
  if (nout > 9999) {
    print_line("Output file number is too many. !!!!!");
    print_line("Reduce etime or increase ftime and retry.");
    pause_enter();
  }

  SLOPE = 1e-8;
  vel_ref = 1.0;
  sten = 0.0728 * coef_sten;
  AK_bg = 0.05 * 0.05;
  EP_bg = 0.09 * AK_bg * AK_bg / 1e-4;
  TH_REP = TH_REP_deg / 180.0 * 3.1415926535;

  if (i_VEG == 2) aLambda_veg = double(Number_veg) * Diam_veg / Area_veg;

  // The adaptive step starts small; the CFL control sets it after every step.
  if (i_CFL == 1) dt = 1e-4;
}

}  // namespace fluvia
