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

// Log-law divisor U/u* inside the roughness layer, 0 < h < ks: the law
// 8.5 + 2.5 ln(h/ks) would fall towards zero and below, so the divisor
// follows 8.5 ln(1 + 30 h/ks) / ln 31 instead. It meets 8.5 at h = ks, stays
// close to the unfloored law for 0.1 ks < h < ks and is positive for every
// h > 0, so a speed taken deep in the roughness layer still gives the
// friction of the whole wall.
double divisor_in_roughness(double h, double ks) {
  constexpr double ln31 = 3.4339872044851463;
  return 8.5 * std::log1p(30.0 * h / ks) / ln31;
}

// True where h lies inside the roughness layer (both finite, 0 < h < ks).
bool in_roughness(double h, double ks) { return h > 0.0 && h < ks && std::isfinite(ks); }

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

double manning_ks(double n) {
  const double r = n / 0.0417;
  const double r2 = r * r;
  return r2 * r2 * r2;
}

double rough_wall_distance(double h, double ks) {
  if (in_roughness(h, ks)) return (ks + 30.0 * h) / 31.0;
  return h;
}

void ustar_rough_n(double& us, double U, double h, double n) {
  const double ks = manning_ks(n);
  if (in_roughness(h, ks)) {
    us = U / divisor_in_roughness(h, ks);
    return;
  }
  double D = 8.5 + 2.4390243902439024 * std::log(h / ks);
  if (!(D >= 8.5)) D = 8.5;
  us = U / D;
}

void ustar_manning(double& us, double U, double h, double n) {
  if (!(h > 0.0)) {
    us = 0.0;
    return;
  }
  us = U * n * 3.13209 / std::pow(h, 0.1666666666667);
}

}  // namespace fluvia
