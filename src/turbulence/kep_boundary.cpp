#include "turbulence/kep_boundary.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

#include "boundary/wall_law.hpp"
#include "common/console.hpp"
#include "common/flat_view.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/wide_loops.hpp"
#include "turbulence/work_arrays.hpp"

namespace fluvia {

namespace {

// All bits set where c holds, none where it does not.
[[gnu::always_inline]] inline std::uint64_t mask_if(bool c) { return std::uint64_t(0) - std::uint64_t(c); }

// x1 where the mask m has every bit set, x0 where it has none: a select on
// the bits, which keeps the arithmetic of both sides in a vectorised loop.
[[gnu::always_inline]] inline double pick(std::uint64_t m, double x1, double x0) {
  return std::bit_cast<double>((std::bit_cast<std::uint64_t>(x1) & m) | (std::bit_cast<std::uint64_t>(x0) & ~m));
}

[[noreturn, gnu::cold, gnu::noinline]] void stop_line_close(const char* text) {
  print_line(text);
  stop_with_status(1);
}

// Cell-centre contravariant velocity (cells per second).
struct CentreVelocity {
  double u, v, w;
};

inline CentreVelocity centre_velocity(const KepWallFields& f, int i, int j, int k) {
  return {0.5 * (f.U(i, j, k) + f.U(i + 1, j, k)), 0.5 * (f.V(i, j, k) + f.V(i, j + 1, k)),
          0.5 * (f.W(i, j, k) + f.W(i, j, k + 1))};
}

// Speed (m/s) of the contravariant components a, b along two grid
// directions with the covariant metric ga, gb and gab between them.
[[gnu::always_inline]] inline double speed_of(double ga, double gb, double gab, double a, double b) {
  return std::sqrt(ga * a * a + gb * b * b + 2.0 * gab * a * b);
}

// Speed (m/s) parallel to a bed or ceiling.
inline double speed_vertical(const KepWallFields& f, int i, int j, int k, const CentreVelocity& c) {
  return speed_of(f.g11(i, j, k), f.g22(i, j, k), f.g12(i, j, k), c.u, c.v);
}

// Wall values of a cell of volume factor r (sqrt(g)) from its friction
// velocity us: k = u*^2/sqrt(c_mu) and the equilibrium dissipation
// |u*|^3/(kappa ye) at the wall distance ye, both weighted by r.
[[gnu::always_inline]] inline double wall_k(double r, double us) { return r * (us * us) / 0.3; }
[[gnu::always_inline]] inline double wall_eps(double r, double us, double ye) {
  const double a = std::fabs(us);
  return r * (a * a * a) / (0.4 * ye);
}

// Friction velocity at a side wall (lateral, in j) or an obstacle face in i
// (streamwise): the neighbours (i1,j1) and (i2,j2) are the two cells across.
// ye: the wall distance of the dissipation (see rough_wall_distance).
double ustar_side(const KepWallFields& f, double S, double y, int i1, int j1, int i2, int j2, int k, double& ye) {
  const FrictionLaw law = wall_law();
  if (!known_law(law)) stop_line_close("!!!!! i_WFRI ERROR !!!!!");
  // The roughness height is the mean of the closed cells across (LCB 1); a
  // structure among them gives the wall the structures' Manning coefficient.
  const double l1 = f.L(i1, j1, k), l2 = f.L(i2, j2, k);
  const WallRoughness w{(l1 * ks(i1, j1) + l2 * ks(i2, j2)) / (l1 + l2),
                        (f.L_art(i1, j1, k) + f.L_art(i2, j2, k) == 0) ? AN_wll : AN_art};
  ye = dissipation_distance(law, y, w);
  return ustar_layered(law, S, y, w);
}

}  // namespace

KepWallFields KepWallFields::take() {
  return {LCB.view(),   LCB_art.view(), U_up.view(),  V_vp.view(),  W_wp.view(),   g11_c.view(),
          g22_c.view(), g33_c.view(),   g12_c.view(), g13_c.view(), g23_c.view(),  gi11_c.view(),
          gi22_c.view(), gi33_c.view(), rgd_c.view(),  qk_new.view(), qe_new.view()};
}

void kep_background(const KepWallFields& f, int i, int j, int k) {
  f.qk(i, j, k) = AK_bg * f.rc(i, j, k);
  f.qe(i, j, k) = EP_bg * f.rc(i, j, k);
}

namespace {

[[gnu::always_inline]] inline void wall_values(const KepWallFields& f, int i, int j, int k) {
  const CentreVelocity c = centre_velocity(f, i, j, k);
  // y: half the cell size across the wall, where the speed is taken; ye: the
  // distance of the equilibrium dissipation u*^3/(kappa ye), which inside the
  // roughness layer of a rough wall follows the velocity law there.
  double us = 0.0, y = 0.0, ye = 0.0;
  const int lb = f.L(i, j, k - 1), lt = f.L(i, j, k + 1);
  if (lb + lt != 0) {
    const double S = speed_vertical(f, i, j, k, c);
    y = 0.5 / std::sqrt(f.gi33(i, j, k));
    if (lb == 1) {
      // Bed (or blocked layer) below; a structure there has the structures'
      // Manning coefficient.
      const FrictionLaw law = bed_law();
      if (!known_law(law)) stop_line_close("!!!!! i_UFRI ERROR !!!!!");
      const WallRoughness w{ks(i, j), (f.L_art(i, j, k - 1) != 0) ? AN_art : RMAN(i, j)};
      us = ustar_layered(law, S, y, w);
      ye = dissipation_distance(law, y, w);
    } else if (lt == 1) {
      // Ceiling above: a structure.
      const FrictionLaw law = wall_law();
      if (!known_law(law)) stop_line_close("!!!!! i_WFRI ERROR !!!!!");
      const WallRoughness w{ks(i, j), AN_art};
      us = ustar_layered(law, S, y, w);
      ye = dissipation_distance(law, y, w);
    } else {
      stop_line_close("!!!!! LCB check error in TKEPHY !!!!!");
    }
  } else if (f.L(i, j - 1, k) + f.L(i, j + 1, k) != 0) {
    const double S = speed_of(f.g11(i, j, k), f.g33(i, j, k), f.g13(i, j, k), c.u, c.w);
    y = 0.5 / std::sqrt(f.gi22(i, j, k));
    us = ustar_side(f, S, y, i, j - 1, i, j + 1, k, ye);
  } else {
    // Closed neighbour in i (the caller found at least one closed face).
    const double S = speed_of(f.g22(i, j, k), f.g33(i, j, k), f.g23(i, j, k), c.v, c.w);
    y = 0.5 / std::sqrt(f.gi11(i, j, k));
    us = ustar_side(f, S, y, i - 1, j, i + 1, j, k, ye);
  }
  const double r = f.rc(i, j, k);
  f.qk(i, j, k) = wall_k(r, us);
  f.qe(i, j, k) = wall_eps(r, us, ye);
}

}  // namespace

void kep_wall(const KepWallFields& f, int i, int j, int k) { wall_values(f, i, j, k); }

namespace {

// A cell of wall_values' bed branch: open, with the flags below (lb) and
// above (lt) not summing to 0 and a closed cell (1) below.
[[gnu::always_inline]] inline bool bed_cell(std::int32_t lc, std::int32_t lb, std::int32_t lt) {
  return (lc == 0) & (lb + lt != 0) & (lb == 1);
}

// The bed cells of row (j, k), i = i0..i1 (open cells with a closed cell
// below), under the Manning law of the bed: the friction velocity and the
// wall values in three passes over the row, the logarithm of the law alone
// per cell and the rest of each cell's arithmetic in vectors. Every value is
// formed by the pieces of wall_values and of the law (ustar_rough_n,
// rough_wall_distance): inside the roughness layer the divisor
// 8.5 ln(1 + 30 y/ks)/ln 31 and the distance (ks + 30 y)/31, above it
// 8.5 + ln(y/ks)/0.41 floored at 8.5 and y itself. The row s holds five
// rows of len values: speed, y, ks, the logarithm and the cell's kind (0 not
// a bed cell, 1 a bed cell above the roughness layer, 2 one inside it).
// Returns whether the row has other cells than bed cells.
[[gnu::always_inline]] inline bool manning_bed_cells(const KepWallFields& f, int j, int k, int i0, int i1,
                                                     double* s, std::size_t len) {
  double* const sp = s;
  double* const yy = s + len;
  double* const kr = s + 2 * len;
  double* const lg = s + 3 * len;
  double* const kind = s + 4 * len;
  const std::int32_t* const lc = &LCB(0, j, k);
  const std::int32_t* const lb = &LCB(0, j, k - 1);
  const std::int32_t* const lt = &LCB(0, j, k + 1);
  const std::int32_t* const la = &LCB_art(0, j, k - 1);
  const double* const n_bed = &RMAN(0, j);
  const double n_art = AN_art;
  // The row's own entries of the fields, as plain pointers: the loops then
  // read them as vectors.
  const double *const u = &f.U(0, j, k), *const vs = &f.V(0, j, k), *const vn = &f.V(0, j + 1, k);
  const double *const g11 = &f.g11(0, j, k), *const g22 = &f.g22(0, j, k), *const g12 = &f.g12(0, j, k);
  const double* const gi33 = &f.gi33(0, j, k);
  std::int32_t others = 0;
#pragma omp simd reduction(| : others)
  for (int i = i0; i <= i1; ++i) {
    // The centre velocity along the bed and its speed, as centre_velocity
    // and speed_vertical form them.
    const double cu = 0.5 * (u[i] + u[i + 1]), cv = 0.5 * (vs[i] + vn[i]);
    const double S = speed_of(g11[i], g22[i], g12[i], cu, cv);
    const double y = 0.5 / std::sqrt(gi33[i]);
    const double ks = manning_ks(pick(mask_if(la[i] != 0), n_art, n_bed[i]));
    sp[i] = S;
    yy[i] = y;
    kr[i] = ks;
    const bool inr = in_roughness(y, ks), bed = bed_cell(lc[i], lb[i], lt[i]);
    lg[i] = pick(mask_if(inr), roughness_log_arg(y, ks), y / ks);
    kind[i] = pick(mask_if(bed), pick(mask_if(inr), 2.0, 1.0), 0.0);
    others |= std::int32_t(!bed);
  }
  for (int i = i0; i <= i1; ++i) {
    if (kind[i] == 2.0)
      lg[i] = std::log1p(lg[i]);
    else if (kind[i] == 1.0)
      lg[i] = std::log(lg[i]);
  }
  const double* const rc = &f.rc(0, j, k);
  double *const qk = &f.qk(0, j, k), *const qe = &f.qe(0, j, k);
#pragma omp simd
  for (int i = i0; i <= i1; ++i) {
    const double y = yy[i], ks = kr[i], L = lg[i];
    const std::uint64_t inr = mask_if(kind[i] == 2.0);
    const double us = pick(inr, sp[i] / divisor_in_roughness_of(L), sp[i] / manning_divisor_of(L));
    const double ye = pick(inr, roughness_layer_distance(y, ks), y);
    const double r = rc[i];
    const std::uint64_t bed = mask_if(kind[i] != 0.0);
    qk[i] = pick(bed, wall_k(r, us), qk[i]);
    qe[i] = pick(bed, wall_eps(r, us, ye), qe[i]);
  }
  return others != 0;
}

}  // namespace

FLUVIA_WIDE_LOOPS
void kep_closed_or_wall_row(const KepWallFields& f, int j, int k, int i0, int i1, double* scratch,
                            std::size_t len) {
  if (bed_law() == FrictionLaw::manning) {
    // The bed cells first, all at once; then the others in i order.
    if (!manning_bed_cells(f, j, k, i0, i1, scratch, len)) return;
    for (int i = i0; i <= i1; ++i) {
      if (f.L(i, j, k) != 0) {
        kep_background(f, i, j, k);
      } else if (!bed_cell(0, f.L(i, j, k - 1), f.L(i, j, k + 1)) &&
                 (f.L(i + 1, j, k) != 0 || f.L(i - 1, j, k) != 0 || f.L(i, j + 1, k) != 0 ||
                  f.L(i, j - 1, k) != 0 || f.L(i, j, k + 1) != 0 || f.L(i, j, k - 1) != 0)) {
        wall_values(f, i, j, k);
      }
    }
    return;
  }
  for (int i = i0; i <= i1; ++i) {
    if (f.L(i, j, k) != 0) {
      kep_background(f, i, j, k);
    } else if (f.L(i + 1, j, k) != 0 || f.L(i - 1, j, k) != 0 || f.L(i, j + 1, k) != 0 || f.L(i, j - 1, k) != 0 ||
               f.L(i, j, k + 1) != 0 || f.L(i, j, k - 1) != 0) {
      wall_values(f, i, j, k);
    }
  }
}

FLUVIA_WIDE_LOOPS
void kep_surface_row(int j) {
  const FlatView qk = qk_new.view(), qe = qe_new.view(), rc = rgd_c.view(), g33 = gi33_c.view();
  const double *const kb = &qk(0, j, nl - 1), *const eb = &qe(0, j, nl - 1);
  double *const kt = &qk(0, j, nl), *const et = &qe(0, j, nl);
  const double *const r = &rc(0, j, nl), *const gt = &g33(0, j, nl);
  // Both values of each choice are formed and the choice is made on the
  // bits, so the row has no branch per cell; a negative k forms a square
  // root that is not a number and is discarded.
#pragma omp simd
  for (int i = 1; i <= ni; ++i) {
    const double q = kb[i];
    kt[i] = q;
    const double rr = r[i];
    // A cell without volume carries no turbulence (k would be 0/0).
    const double ks_ = pick(mask_if(std::fabs(rr) < 1e-8), 0.0, q / rr);
    const double ys = 0.5 / std::sqrt(gt[i]);
    const double e = rr * 0.410791918 * std::sqrt(ks_) * ks_ / ys;
    et[i] = pick(mask_if(q >= 0.0), e, eb[i]);
  }
}

void kep_1layer(const KepWallFields& f, int i, int j) {
  if (f.L(i, j, 1) != 0) {
    kep_background(f, i, j, 1);
    return;
  }
  const CentreVelocity c = centre_velocity(f, i, j, 1);
  const double S = speed_vertical(f, i, j, 1, c);
  const double h = 1.0 / std::sqrt(f.gi33(i, j, 1));
  const FrictionLaw law = bed_law();
  if (!known_law(law)) stop_line_close("!!!!! i_UFRI ERROR !!!!!");
  const double us = ustar_one_layer(law, S, h, {ks(i, j), RMAN(i, j)});
  const double r = f.rc(i, j, 1);
  const double qk = 2.07 * r * (us * us);
  f.qk(i, j, 1) = qk;
  // Without friction (water at rest) there is no turbulence: k = 0 and
  // epsilon = 0 instead of 0/0.
  f.qe(i, j, 1) = (us > 0.0) ? 0.09 * (qk * qk) / 0.2 / h / us / r : 0.0;
}

void kep_wallslip_level(int k) {
  const FlagView L = LCB.view();
  const auto qk = qk_new.view(), qe = qe_new.view();
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) {
      const int lm = L(i, j - 1, k), lp = L(i, j + 1, k);
      if (lm + lp != 1) continue;
      qk(i, j, k) = lp * qk(i, j - 1, k) + lm * qk(i, j + 1, k);
      qe(i, j, k) = lp * qe(i, j - 1, k) + lm * qe(i, j + 1, k);
    }
}

}  // namespace fluvia
