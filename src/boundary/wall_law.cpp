#include "boundary/wall_law.hpp"

#include <cmath>

namespace fluvia {

namespace {

// Table index of a Reynolds-type number: the nearest whole number (halves
// upward), clamped to the table in double precision before the conversion,
// so that a huge value takes the last entry and a value below the first
// entry, or NaN, the first one.
int table_index(double x) {
  if (!(x >= 2.5)) return cf_log_first;
  const double r = std::round(x);
  if (r >= double(cf_log_last)) return cf_log_last;
  return static_cast<int>(r);
}

}  // namespace

void set_fric_table(Array1<double>& table) {
  if (!table.allocated() || table.box() != box1(1, cf_log_last))
    table.allocate("cf_log", box1(1, cf_log_last));
  for (int m = cf_log_first; m <= cf_log_last; ++m) {
    double a = 0.316;
    double b = 0.0;
    double c = 0.0;
    // Fixed point of sqrt(2)/b = ln(m b)/0.41 + C, iterated until the step
    // is below one per cent of the new value.
    do {
      const double D = (std::log(double(m) * a) / 0.41 + 2.215674170048847) * 0.7071067811865475;
      b = 1.0 / D;
      c = std::fabs((b - a) * D);
      a = b;
    } while (c > 0.01);
    table(m) = b * b;
  }
}

double ustar_log(double U, double h, double ks) {
  if (in_roughness(h, ks)) return U / divisor_in_roughness(h, ks);
  double L = std::log(h / ks);
  if (!(L >= 0.0)) L = 0.0;
  return U / (8.5 + 2.5 * L);
}

double ustar_log1(double U, double h, double ks) {
  double L = std::log(h / ks - 1.0);
  if (!(L >= 0.0)) L = 0.0;
  return U / (8.5 + 2.5 * L);
}

void ustar_table(double& us, double U, double h, double rnu, View<const double, 1> table) {
  const double x = U * h * rnu * 2.71828;
  const int m = table_index(x);
  us = U * std::sqrt(0.5 * table(m));
}

void ustar_smooth(double& us, double U, double h, double rnu, View<const double, 1> table) {
  const double Re = U * h * rnu;
  double cf;
  if (!(Re >= 1e-5)) {
    cf = 0.0;
  } else if (Re < 431.0) {
    cf = 6.0 / Re;
  } else {
    cf = table(table_index(Re));
  }
  us = U * std::sqrt(0.5 * cf);
}

double rough_wall_distance(double h, double ks) {
  if (in_roughness(h, ks)) return roughness_layer_distance(h, ks);
  return h;
}

void ustar_rough_n(double& us, double U, double h, double n) {
  const double ks = manning_ks(n);
  if (in_roughness(h, ks)) {
    us = U / divisor_in_roughness(h, ks);
    return;
  }
  us = U / manning_divisor_of(std::log(h / ks));
}

void ustar_manning(double& us, double U, double h, double n) {
  if (!(h > 0.0)) {
    us = 0.0;
    return;
  }
  us = U * n * 3.13209 / std::pow(h, 0.1666666666667);
}

}  // namespace fluvia
