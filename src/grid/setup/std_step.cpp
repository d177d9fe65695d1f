#include "grid/setup/std_step.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include "common/console.hpp"
#include "fields/conditions.hpp"

namespace fluvia {

namespace {

constexpr double sqrt_g = 3.132091952673165;        // sqrt(9.81)
constexpr double inv_2g = 0.0509683995922528;       // 1 / (2 * 9.81)
constexpr double two_thirds = 0.666666666666667;    // critical-depth exponent
constexpr double five_thirds = 1.6666666666666667;  // conveyance exponent

// The two cell rows beside node section i: c1 downstream, c2 upstream (both
// the end row at the two ends).
int cell_c1(int i, int nxm) { return i < nxm ? i : nxm; }
int cell_c2(int i) { return i - 1 > 1 ? i - 1 : 1; }

// Fraction of the nl layers of strip j that are open in both cells.
double open_fraction(int c1, int c2, int j, int nl, View<const std::int32_t, 3> flags) {
  int m = 0;
  for (int k = 1; k <= nl; ++k)
    if (flags(c1, j, k) == 1 || flags(c2, j, k) == 1) ++m;
  return double(nl - m) / double(nl);
}

double strip_rough(int c1, int c2, int j, View<const double, 2> rough) {
  return 0.5 * (rough(c1, j) + rough(c2, j));
}

double hdist(double x1, double y1, double x2, double y2) {
  const double dx = x2 - x1;
  const double dy = y2 - y1;
  return std::sqrt(dx * dx + dy * dy);
}

// Strip geometry of one section, strips j = 1..ny-1.
struct Section {
  Array1<double> w, f, s, n, zmid, h;
  double A = 0.0;
  double zmin = 0.0;
};

void section_geometry(Section& sec, int i, int nx, int ny, int nl, View<const double, 2> x,
                      View<const double, 2> y, View<const double, 2> bed,
                      View<const double, 2> rough, View<const std::int32_t, 3> flags) {
  const int c1 = cell_c1(i, nx - 1);
  const int c2 = cell_c2(i);
  sec.zmin = std::numeric_limits<double>::infinity();
  for (int j = 1; j <= ny; ++j) sec.zmin = std::min(sec.zmin, bed(i, j));
  for (int j = 1; j <= ny - 1; ++j) {
    sec.w(j) = hdist(x(i, j), y(i, j), x(i, j + 1), y(i, j + 1));
    sec.f(j) = open_fraction(c1, c2, j, nl, flags);
    sec.s(j) = 1.0 - double(std::max(flags(c1, j, nl), flags(c2, j, nl)));
    sec.n(j) = strip_rough(c1, c2, j, rough);
    sec.zmid(j) = 0.5 * (bed(i, j) + bed(i, j + 1));
  }
}

// Strip depths (negative ones stored as 0) and the flow area at level wl.
void section_depths(Section& sec, int ny, double wl) {
  sec.A = 0.0;
  for (int j = 1; j <= ny - 1; ++j) {
    double d = wl - sec.zmid(j);
    if (d < 0.0) d = 0.0;
    sec.h(j) = d;
    sec.A += sec.w(j) * d * sec.f(j);
  }
}

// Lowest mid bed of a strip that has an open layer; +inf when none has.
double lowest_open_strip(const Section& sec, int ny) {
  double z = std::numeric_limits<double>::infinity();
  for (int j = 1; j <= ny - 1; ++j)
    if (sec.f(j) > 0.0) z = std::min(z, sec.zmid(j));
  return z;
}

// Top width of the strips whose mid bed lies strictly below wl.
double top_width_below(const Section& sec, int ny, double wl) {
  double T = 0.0;
  for (int j = 1; j <= ny - 1; ++j)
    if (sec.zmid(j) < wl) T += sec.w(j) * sec.s(j);
  return T;
}

double relaxation(int p, double r0) {
  if (p < 100) return r0;
  if (p < 200) return 0.5 * r0;
  if (p < 300) return 0.25 * r0;
  if (p < 400) return 0.125 * r0;
  if (p < 500) return 0.05 * r0;
  if (p < 600) return 0.025 * r0;
  return 0.01 * r0;
}

}  // namespace

double energy_coef(std::int32_t i, std::int32_t nxm, std::int32_t nym, std::int32_t nl,
                   View<const double, 2> rough, View<const double, 1> h, View<const double, 1> w,
                   double A, View<const std::int32_t, 3> flags) {
  const int c1 = cell_c1(i, nxm);
  const int c2 = cell_c2(i);
  double s1 = 0.0;
  double s3 = 0.0;
  for (int j = 1; j <= nym; ++j) {
    const double f = open_fraction(c1, c2, j, nl, flags);
    const double n = strip_rough(c1, c2, j, rough);
    s3 += w(j) * (h(j) * h(j) * h(j)) * f / (n * n * n);
    s1 += std::pow(h(j), five_thirds) * w(j) * f / n;
  }
  return A * A * s3 / (s1 * s1 * s1);
}

double inv_conv2(std::int32_t i, std::int32_t nxm, std::int32_t nym, std::int32_t nl,
                 View<const double, 2> rough, View<const double, 1> h, View<const double, 1> w,
                 View<const std::int32_t, 3> flags) {
  const int c1 = cell_c1(i, nxm);
  const int c2 = cell_c2(i);
  double K = 0.0;
  for (int j = 1; j <= nym; ++j) {
    if (!(h(j) > 0.0)) continue;
    const double f = open_fraction(c1, c2, j, nl, flags);
    const double n = strip_rough(c1, c2, j, rough);
    K += std::pow(h(j), five_thirds) * w(j) * f / n;
  }
  return 1.0 / (K * K);
}

void wl_std_step(double Q, double WL_down, std::int32_t nx, std::int32_t ny, std::int32_t nz,
                 View<const double, 2> x, View<const double, 2> y, View<const double, 2> bed,
                 View<const double, 2> rough, View<double, 1> levels,
                 View<const std::int32_t, 3> flags, double r0) {
  const int nl = nz - 1;
  const int nym = ny - 1;
  const int nxm = nx - 1;
  if (nx < 1 || ny < 2 || nl < 1) return;

  Section sec;
  for (Array1<double>* a : {&sec.w, &sec.f, &sec.s, &sec.n, &sec.zmid, &sec.h})
    a->allocate("strip", box1(1, nym));

  // alpha and kappa of the current section at its current depths.
  auto coefficients = [&](int i, double& alpha, double& kappa) {
    alpha = energy_coef(i, nxm, nym, nl, rough, sec.h.view(), sec.w.view(), sec.A, flags);
    kappa = inv_conv2(i, nxm, nym, nl, rough, sec.h.view(), sec.w.view(), flags);
  };

  // ---- Downstream section ----
  levels(nx) = WL_down;
  section_geometry(sec, nx, nx, ny, nl, x, y, bed, rough, flags);
  section_depths(sec, ny, levels(nx));
  if (!(sec.A > 0.0)) {
    // A dry end section has no velocity head or conveyance: give its lowest
    // open strip the minimum depth.
    double zlow = lowest_open_strip(sec, ny);
    if (!std::isfinite(zlow)) {
      zlow = std::numeric_limits<double>::infinity();
      for (int j = 1; j <= nym; ++j) zlow = std::min(zlow, sec.zmid(j));
    }
    levels(nx) = zlow + H_min;
    print_line("wl_std_step: downstream section dry, level raised to", levels(nx));
    section_depths(sec, ny, levels(nx));
  }
  if (!(sec.A > 0.0)) {
    // No open strip at all: there is no profile to compute.
    print_line("wl_std_step: downstream section closed, level kept at", levels(nx));
    for (int i = 1; i < nx; ++i) levels(i) = levels(nx);
    for (int i = 1; i <= nx; ++i) print_line("wl sub", i, levels(i));
    return;
  }
  {
    // Top width of every strip that is not dry (depth >= 0 counts).
    double T = 0.0;
    for (int j = 1; j <= nym; ++j)
      if (levels(nx) - sec.zmid(j) >= 0.0) T += sec.w(j) * sec.s(j);
    if (T > 0.0) {
      const double D = sec.A / T;
      const double hc = std::pow(Q / (T * sqrt_g), two_thirds);
      if (hc > D) {
        levels(nx) = levels(nx) + (hc / D - 1.0) * sec.A / T;
        section_depths(sec, ny, levels(nx));
      }
    }
  }
  double A_d = sec.A;
  double alpha_d = 0.0;
  double kappa_d = 0.0;
  coefficients(nx, alpha_d, kappa_d);
  double zmin_d = sec.zmin;

  // ---- March upstream ----
  for (int i = nx - 1; i >= 1; --i) {
    section_geometry(sec, i, nx, ny, nl, x, y, bed, rough, flags);
    double dx = 0.0;
    for (int j = 1; j <= ny; ++j) dx += hdist(x(i, j), y(i, j), x(i + 1, j), y(i + 1, j));
    dx /= double(ny);

    const double q_d = Q / A_d;
    const double E = levels(i + 1) + alpha_d * (q_d * q_d) * inv_2g + 0.5 * (Q * Q) * dx * kappa_d;
    const double zmin_i = sec.zmin;
    const double depth_d = levels(i + 1) - zmin_d;

    const double start = std::max(levels(i + 1), levels(i + 1) + zmin_i - zmin_d);
    levels(i) = start;
    if (levels(i) - zmin_i <= 0.0) print_line("wl initially <0", i, start, zmin_i);
    section_depths(sec, ny, levels(i));

    const double zwet = lowest_open_strip(sec, ny);
    double alpha = 0.0;
    double kappa = 0.0;
    if (sec.A > 0.0) coefficients(i, alpha, kappa);

    if (std::isfinite(zwet)) {
      int p = 0;
      double dwl = 0.0;
      bool converged = false;
      while (true) {
        ++p;
        if (p >= 1000) break;
        const double r = relaxation(p, r0);
        double wl_new;
        bool finite = true;
        if (sec.A > 0.0) {
          const double q = Q / sec.A;
          const double target = E + 0.5 * (Q * Q) * dx * kappa - alpha * (q * q) * inv_2g;
          wl_new = r * target + (1.0 - r) * levels(i);
          finite = std::isfinite(wl_new);
        } else {
          // No flow area at this level: the energy balance cannot be formed,
          // so wet the lowest open strip and try again from there.
          double d0 = 0.1 * depth_d;
          if (!(d0 > 0.0)) d0 = H_min;
          wl_new = zwet + d0;
          finite = false;
        }
        // Below the lowest node bed (or not a number): restart the section
        // shallow, one tenth of the downstream depth above its lowest node.
        if (!(wl_new >= zmin_i)) wl_new = zmin_i + 0.1 * depth_d;
        dwl = std::abs(wl_new - levels(i));
        levels(i) = wl_new;
        section_depths(sec, ny, levels(i));
        if (sec.A > 0.0) coefficients(i, alpha, kappa);
        if (finite && dwl <= 1e-8) {
          converged = true;
          break;
        }
      }
      if (!converged) {
        print_line("ita >=1000", i, p);
        levels(i) = start;
        section_depths(sec, ny, levels(i));
        print_line("ita>1000", i, sec.A, levels(i), "dwl=", dwl);
        if (sec.A > 0.0) coefficients(i, alpha, kappa);
      }

      // Hydraulic depth below critical: the flow is supercritical, which the
      // upstream march cannot follow; hold the section at critical depth.
      const double T = top_width_below(sec, ny, levels(i));
      if (T > 0.0 && sec.A > 0.0) {
        const double D = sec.A / T;
        const double hc = std::pow(Q / (T * sqrt_g), two_thirds);
        if (hc > D) {
          levels(i) = levels(i) + (hc / D - 1.0) * sec.A / T;
          section_depths(sec, ny, levels(i));
          print_line("super cri", i, levels(i), hc, hc);
          coefficients(i, alpha, kappa);
        }
      }
    }

    if (sec.A > 0.0 && std::isfinite(alpha) && std::isfinite(kappa)) {
      A_d = sec.A;
      alpha_d = alpha;
      kappa_d = kappa;
    } else {
      // A section without flow area passes the energy balance of the
      // section below it on unchanged.
      print_line("wl_std_step: section", i, "has no flow area at level", levels(i));
    }
    zmin_d = zmin_i;
  }

  for (int i = 1; i <= nx; ++i) print_line("wl sub", i, levels(i));
}

}  // namespace fluvia
