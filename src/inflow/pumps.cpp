/*
 * Turns pump settings read from the project file into face fluxes that are imposed on the flow at
 * each step. At start-up the settings must be read and lpmp allocated before the mask is filled,
 * because the mask is built from the layer limits. A step first decides which pump numbers run,
 * then walks the mask and overwrites one face flux for each cell of a running pump. The step only
 * reads the settings and lpmp; what it changes is PUMP_on and the two flux fields.
 */
#include "inflow/pumps.hpp"

#include <cmath>
#include <string>

#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/grid_input.hpp"
#include "host/dezedav.hpp"

namespace fluvia {

namespace {

void read_int(const char* key, const char* msg, std::int32_t& value) {
  const std::string k(key);
  std::int32_t status = 0;
  // The reader works on a copy, so a failed read cannot disturb the value already held.
  std::int32_t v = value;
  CG_KOVA_READ_INTEGER_F2C(icgns, k.c_str(), v, status, std::int64_t(k.size()));
  if (status != 0)
    print_line(msg);
  else
    value = v;
}

void read_real(const char* key, const char* msg, double& value) {
  const std::string k(key);
  std::int32_t status = 0;
  double v = value;
  CG_KOVA_READ_REAL_F2C(icgns, k.c_str(), v, status, std::int64_t(k.size()));
  if (status != 0)
    print_line(msg);
  else
    value = v;
}

template <class T>
void read_group(const char* stem, Array1<T>& table) {
  for (int n = 1; n <= 5; ++n) {
    const std::string key = std::string(stem) + std::to_string(n);
    const std::string msg = key + "  could not be read !";
    if constexpr (std::is_same_v<T, double>)
      read_real(key.c_str(), msg.c_str(), table(n));
    else
      read_int(key.c_str(), msg.c_str(), table(n));
  }
}

}  // namespace

void pump_read() {
  read_int("i_PUMP", "i_PUMP      could not be read !", i_PUMP);
  read_int("i_PUMP_cycle", "i_PUMP_cycle could not be read !", i_PUMP_cycle);
  read_group("i_PUMP_xy", i_PUMP_xy);
  read_group("i_PUMP_bt", i_PUMP_bt);
  read_group("i_PUMP_tp", i_PUMP_tp);
  read_group("PUMP_velo", PUMP_velo);
  read_group("i_PUMP_repeat", i_PUMP_repeat);
  read_group("PUMP_run", PUMP_run);
  read_group("PUMP_suspend", PUMP_suspend);
}

void pump_alloc() { lpmp.allocate("lpmp", flag_box()); }

// Clears the whole box, including the cells outside 1..ni, 1..nj, 1..nl that pump_mask never
// writes.
void pump_zero() { lpmp.fill(0); }

void pump_mask() {
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) print_line("opmp4", Pump(i, j));

  for (int j = 1; j <= nj; ++j) {
    for (int i = 1; i <= ni; ++i) {
      for (int k = 1; k <= nl; ++k) lpmp(i, j, k) = 0;
      const std::int32_t N = Pump(i, j);
      if (N != 0) {
        print_line("n=", N);
        if (N >= 1 && N <= 5) {
          // Limits 2 and 4 mark layers 2, 3 and 4. The loop cuts limits that reach beyond 1..nl,
          // and a lower limit above the upper one marks nothing.
          for (int k = 1; k <= nl; ++k) lpmp(i, j, k) = (i_PUMP_bt(N) <= k && k <= i_PUMP_tp(N)) ? N : 0;
        } else {
          print_line("Pump number outside 1 .. 5, no pump in this cell column : i, j, Pump =", i, j, N);
        }
      }
      if (lpmp(i, j, nl) != 0) print_line("lpmp", lpmp(i, j, nl));
    }
  }
}

void pump_operate() {
  const double t = time;
  for (int N = 1; N <= 5; ++N) {
    switch (i_PUMP_cycle) {
      case 0:
        PUMP_on(N) = 1;
        break;
      case 1:
        PUMP_on(N) = (PUMP_run(N) > t) ? 1 : 0;
        break;
      case 2: {
        const double P = PUMP_suspend(N) + PUMP_run(N);
        // With a run of 60, a pause of 30 and 3 repeats, P is 90 and the pump stays off after t =
        // 270. At t = 200 two periods have passed and the phase is 20, so it runs; at t = 250 the
        // phase is 70, so it pauses.
        if (t > i_PUMP_repeat(N) * P) {
          PUMP_on(N) = 0;
        } else {
          // Whole periods elapsed, truncated towards zero (in double, so a
          // zero period cannot overflow an integer conversion).
          const double m = std::trunc(t / P);
          // If P and t are both zero the phase is NaN, the comparison below is false and the pump
          // stays off.
          const double phase = t - m * P;
          PUMP_on(N) = (PUMP_run(N) > phase) ? 1 : 0;
        }
        break;
      }
      default:
        fatal_stop("i_PUM_cycle selcection error !!!!");
    }
  }

  for (int j = 1; j <= nj; ++j) {
    for (int i = 1; i <= ni; ++i) {
      for (int k = 1; k <= nl; ++k) {
        const std::int32_t N = lpmp(i, j, k);
        if (N == 0 || PUMP_on(N) != 1) continue;
        const double v = PUMP_velo(N);
        if (i_PUMP_xy(N) == 0) {
          // Face i lies between cells i-1 and i: for cell 4, a negative speed takes face 4 and
          // checks cell 3, a positive one takes face 5 and checks cell 5.
          const int f = (v >= 0.0) ? i + 1 : i;          // face towards +i or -i
          const int c = (v >= 0.0) ? i + 1 : i - 1;      // neighbour cell
          if (LCB(c, j, k) == 1) fatal_stop("pump set location error !!!");
          Uflx_up(f, j, k) = rgd_up(f, j, k) * v / std::sqrt(g11_up(f, j, k));
        } else {
          const int f = (v >= 0.0) ? j + 1 : j;
          const int c = (v >= 0.0) ? j + 1 : j - 1;
          if (LCB(i, c, k) == 1) fatal_stop("pump set location error !!!");
          Vflx_vp(i, f, k) = rgd_vp(i, f, k) * v / std::sqrt(g22_vp(i, f, k));
        }
      }
    }
  }

  // Must follow the pump loop, so that the layers above the surface pick up fluxes just set in
  // layer nl.
  for (Array3<double>* a : {&Uflx_up, &Vflx_vp}) {
    Array3<double>& F = *a;
    const auto v = F.view();
    for (int k = nl + 1; k <= nl + 2; ++k)
      for (int j = v.lo(1); j <= v.hi(1); ++j)
        for (int i = v.lo(0); i <= v.hi(0); ++i) F(i, j, k) = F(i, j, nl);
  }
}

}  // namespace fluvia
