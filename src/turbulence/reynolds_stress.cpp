#include "turbulence/reynolds_stress.hpp"

#include <algorithm>
#include <cmath>

#include "boundary/ghost_fill.hpp"
#include "common/console.hpp"
#include "common/flat_view.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "grid/cell_centre.hpp"
#include "turbulence/edge_stress.hpp"
#include "turbulence/tensor_algebra.hpp"
#include "turbulence/velgrad.hpp"
#include "turbulence/work_arrays.hpp"
#include "fields/threads.hpp"

namespace fluvia {

namespace {

ClosureWeights closure_weights() {
  ClosureWeights w{};
  w.e = 0.25 * (C2 + C1 + C3);
  w.f = 0.25 * (C3 - C1);
  w.d = 0.25 * (C2 - C1 - C3);
  if (i_AHK == 1) {
    w.a1 = 0.005;
    w.a2 = 0.0068;
    w.b1 = 0.008;
    w.b2 = 0.004;
    w.b3 = -0.003;
    w.b4 = 0.00025;
    w.b5 = 5e-5;
    w.h1 = 0.01;
    w.h2 = 0.003;
  } else if (i_AHK == 0) {
    w.a1 = 0.0028;
    w.a2 = 0.007;
    w.b1 = 0.0085;
    w.b2 = 0.004;
    w.b3 = -0.003;
    w.b4 = 0.00025;
    w.b5 = 5e-5;
    w.h1 = 0.01;
    w.h2 = 0.003;
  } else {
    // No eddy-viscosity function: R_mu = 1 and F = 1 for this call.
    print_line("i_AHK SELECTION ERROR IN REYNOL4 !!!!!!");
    pause_enter();
  }
  return w;
}

[[gnu::cold, gnu::noinline]] void report_lcb() {
  print_line("reynol_3rd LCB error !!!!!!!!!!");
  pause_enter();
}

[[gnu::cold, gnu::noinline]] void report_non_l() {
  print_line("i_Non_L selection error REYNOL_3rd !!!!!");
  pause_enter();
}

inline double mean4(double a, double b, double c, double d) { return (a + b + c + d) * 0.25; }

// Eddy viscosity, strain and rotation parameters and normal stresses of
// every cell 1..ni x 1..nj x 1..nl; run by the team of the caller (no
// barrier at the end).
void centre_loop(const ClosureWeights& w) {
  const FlagView L = LCB.view();
  const FlatView K_ = k_c.view(), E_ = eps_c.view();
  const FlatView nt = Nt_c.view(), sr = SR_c.view(), fnl = fNL_c.view();
  // The strain and rotation parameters exist only with the non-linear closure.
  const bool nonlin = Sstr_c.allocated();
  const FlatView<double> sst = nonlin ? FlatView<double>(Sstr_c.view()) : FlatView<double>();
  const FlatView<double> srt = nonlin ? FlatView<double>(Srot_c.view()) : FlatView<double>();
  const FlatView tg = RSGG.view(), ty = RSYY.view(), tt = RSTT.view();
  const auto zp = ZP.view();
  const auto zs = zpc.view();
  const auto zbed = zb.view();
  const FlatView s11 = S11_c.view(), s22 = S22_c.view(), s33 = S33_c.view();
  const FlatView s12 = S12_uv.view(), s23 = S23_vw.view(), s31 = S31_wu.view();
  const FlatView o11 = Om11_c.view(), o22 = Om22_c.view(), o33 = Om33_c.view();
  const FlatView o12 = Om12_uv.view(), o23 = Om23_vw.view(), o31 = Om31_wu.view();
  const FlatView c11 = g11_c.view(), c12 = g12_c.view(), c13 = g13_c.view();
  const FlatView c21 = g21_c.view(), c22 = g22_c.view(), c23 = g23_c.view();
  const FlatView c31 = g31_c.view(), c32 = g32_c.view(), c33 = g33_c.view();
  const FlatView gi11 = gi11_c.view(), gi22 = gi22_c.view(), gi33 = gi33_c.view();

  const double cU = (i_Non_L != 1) ? 1.0 : 0.0;
  const double C1_ = C1, C3_ = C3, C4_ = C4, C5_ = C5;

  // SR_c and fNL_c are cleared first (the loop writes only their open
  // cells).
  {
  clear_team({SR_c.view(), fNL_c.view()});
#pragma omp for collapse(2) schedule(guided) nowait
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) {
        const int flag = L(i, j, k);
        if (flag == 1) {
          tg(i, j, k) = 0.0;
          ty(i, j, k) = 0.0;
          tt(i, j, k) = 0.0;
          continue;
        }
        if (flag != 0) {
          report_lcb();
          continue;
        }
        const double K = K_(i, j, k);
        const double E = E_(i, j, k);

        // Free-surface damping from the depth of the centre below zpc.
        const double ds = zs(i, j) - cell_centre_z(zp, i, j, k);
        const double k_top = K_(i, j, nl);
        const double e_top = E_(i, j, nl);
        double fs = 1.0;
        if (k_top > 1e-8) {
          const double r = 1.0 / std::sqrt(k_top);
          const double x = ds * 10.0 * e_top * r * (r * r);
          // Deeper than a few surface length scales exp(-x) is below half
          // the spacing of the doubles under 1 (e^-38 = 3.1e-17 < 2^-54), so
          // 1 - exp(-x) rounds to exactly 1: the exponential is not needed.
          fs = (x >= 38.0) ? 1.0 : 1.0 - std::exp(-x);
        }
        fs = std::max(0.0, fs);

        // Time scale k/eps bounded by the depth of the column.
        const double T = bounded_time_scale(K, E, zs(i, j) - zbed(i, j));

        // Tensors at the centre (non-linear closure only).
        // Formed and read only by the non-linear closure.
        Mat9 g, S, Om;
        Off6 om6;
        double IS = 0.0, IOm = 0.0, F = 1.0;
        if (i_Non_L == 1) {
          nt(i, j, k) = 0.09 * K * fs * T;
        } else if (i_Non_L >= 2) {
          const double S12 = mean4(s12(i, j, k), s12(i + 1, j, k), s12(i, j + 1, k), s12(i + 1, j + 1, k));
          const double S23 = mean4(s23(i, j, k), s23(i, j + 1, k), s23(i, j, k + 1), s23(i, j + 1, k + 1));
          const double S13 = mean4(s31(i, j, k), s31(i + 1, j, k), s31(i, j, k + 1), s31(i + 1, j, k + 1));
          const double O12 = mean4(o12(i, j, k), o12(i + 1, j, k), o12(i, j + 1, k), o12(i + 1, j + 1, k));
          const double O23 = mean4(o23(i, j, k), o23(i, j + 1, k), o23(i, j, k + 1), o23(i, j + 1, k + 1));
          const double O31 = mean4(o31(i, j, k), o31(i + 1, j, k), o31(i, j, k + 1), o31(i + 1, j, k + 1));
          S = {s11(i, j, k), S12, S13, S12, s22(i, j, k), S23, S13, S23, s33(i, j, k)};
          Om = {o11(i, j, k), O12, -O31, -O12, o22(i, j, k), O23, O31, -O23, o33(i, j, k)};
          om6 = {O12, -O31, -O12, O23, O31, -O23};
          g = {c11(i, j, k), c12(i, j, k), c13(i, j, k), c21(i, j, k), c22(i, j, k),
               c23(i, j, k), c31(i, j, k), c32(i, j, k), c33(i, j, k)};
          TENS_INV(g, S, Om, IS, IOm);
          IS = std::max(0.0, std::min(1e5, IS));
          IOm = std::min(0.0, std::max(-1e5, IOm));
          const double St = std::sqrt(0.5 * IS) * T;
          const double Ot = std::sqrt(-0.5 * IOm) * T;
          sr(i, j, k) = std::max(St, Ot);
          F = 1.0 / (w.h1 * St * St + 1.0 + w.h2 * Ot * Ot);
          fnl(i, j, k) = F;
          srt(i, j, k) = Ot;
          sst(i, j, k) = St;
          const double Rmu = (1.0 + w.a1 * St * St + w.a2 * Ot * Ot) /
                             (1.0 + w.b1 * St * St + w.b3 * St * Ot + w.b2 * Ot * Ot + w.b4 * St * St * Ot * Ot +
                              w.b5 * (St * St * St * St + Ot * Ot * Ot * Ot));
          nt(i, j, k) = 0.09 * fs * T * std::min(Rmu, 1.0) * K;
        }

        // Normal stresses: fixed near-wall anisotropy next to closed cells.
        const double g11 = c11(i, j, k), g22 = c22(i, j, k), g33 = c33(i, j, k);
        if (L(i, j, k + 1) + L(i, j, k - 1) != 0) {
          tg(i, j, k) = ((2.0 * C1_ - C3_) * cU + 2.0) * K / 3.0 / (-g11);
          ty(i, j, k) = ((-C1_ - C3_) * cU + 2.0) * K / 3.0 / (-g22);
          tt(i, j, k) = ((2.0 * C3_ - C1_) * cU + 2.0) * K / 3.0 / (-g33);
        } else if (L(i + 1, j, k) + L(i - 1, j, k) != 0) {
          const double a = -((2.0 * C3_ - C1_) * cU + 2.0) * K / 3.0 / g11;
          tg(i, j, k) = a;
          const double m = (-2.0 * K - a * g11) * 0.5;
          ty(i, j, k) = m / g22;
          tt(i, j, k) = m / g33;
        } else if (L(i, j + 1, k) + L(i, j - 1, k) != 0) {
          tg(i, j, k) = ((2.0 * C1_ - C3_) * cU + 2.0) * K / 3.0 / (-g11);
          ty(i, j, k) = ((2.0 * C3_ - C1_) * cU + 2.0) * K / 3.0 / (-g22);
          tt(i, j, k) = ((-C1_ - C3_) * cU + 2.0) * K / 3.0 / (-g33);
        } else if (i_Non_L == 1) {
          const double nu = nt(i, j, k);
          tg(i, j, k) = s11(i, j, k) * nu - gi11(i, j, k) * 0.66666667 * K;
          ty(i, j, k) = s22(i, j, k) * nu - gi22(i, j, k) * 0.66666667 * K;
          tt(i, j, k) = s33(i, j, k) * nu - gi33(i, j, k) * 0.66666667 * K;
        } else if (i_Non_L >= 2) {
          const double nu = nt(i, j, k);
          Mat9 SgS, SgOm, OmgOm;
          double tr1, tr2;
          TENS_PROD2(g, S, om6, SgS, SgOm, OmgOm, tr1, tr2);
          const double gii[3] = {gi11(i, j, k), gi22(i, j, k), gi33(i, j, k)};
          double tau[3];
          for (int a = 0; a < 3; ++a) {
            const int aa = 4 * a;  // diagonal entry (a, a) in row-major order
            tau[a] = (S[aa] - cU * F * T *
                                  (2.0 * w.f * SgOm[aa] + w.e * (SgS[aa] - gii[a] * IS * 0.33333333) +
                                   w.d * (OmgOm[aa] - gii[a] * IOm * 0.33333333))) *
                         nu -
                     gii[a] * 0.66666667 * K;
          }
          if (i_Non_L == 3 && cU != 0.0) {
            Mat9 AgOm, OmgA, BgOm, BgOmT;
            double trB;
            TENS_PROD3(g, om6, SgS, SgOm, AgOm, OmgA, BgOm, BgOmT, trB);
            for (int a = 0; a < 3; ++a) {
              const int aa = 4 * a;
              tau[a] = tau[a] - (C4_ * (OmgA[aa] - AgOm[aa]) +
                                 C5_ * (BgOmT[aa] + BgOm[aa] - gii[a] * 0.66666667 * trB)) *
                                    T * (cU * F * T) * nu;
            }
          }
          tg(i, j, k) = tau[0];
          ty(i, j, k) = tau[1];
          tt(i, j, k) = tau[2];
        } else {
          report_non_l();
        }
      }
  }
}

// Slip side walls: a cell with exactly one closed lateral neighbour takes
// RSGG and RSYY of its open lateral neighbour (in place, in loop order:
// a copy may read a cell of its own level it has just written, so the
// levels go to the threads whole).
void side_wall_copy() {
  const FlagView L = LCB.view();
  const FlatView tg = RSGG.view(), ty = RSYY.view();
#pragma omp for schedule(guided)
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) {
        const int lm = L(i, j - 1, k), lp = L(i, j + 1, k);
        if (lm + lp != 1) continue;
        tg(i, j, k) = tg(i, j - 1, k) * lp + tg(i, j + 1, k) * lm;
        ty(i, j, k) = ty(i, j - 1, k) * lp + ty(i, j + 1, k) * lm;
      }
}

}  // namespace

void REYNOL4(std::int32_t /*KT*/) {
  ensure_standard(fNL_c, "fNL_c");
  const bool nonlin = Sstr_c.allocated();
  // The whole closure in one team: gradients, centre values, edge stresses
  // and production, each stage after the barrier that ends the ghost fill
  // of what it reads.
  ClosureWeights w{};
  FlatStrides::take(U_up.view());
#pragma omp parallel if (grid_threads())
  {
    velgrad_team();
#pragma omp single
    w = closure_weights();

    centre_loop(w);
#pragma omp barrier
    if (i_WALLSLIP == 0) side_wall_copy();

    cBCn_set_team({{RSGG.view(), "b", "cen", "+++"},
                   {RSYY.view(), "b", "cen", "+++"},
                   {RSTT.view(), "b", "cen", "+++"},
                   {Nt_c.view(), "b", "cen", "+++"},
                   {SR_c.view(), "b", "cen", "+++"},
                   {fNL_c.view(), "b", "cen", "+++"}});
    if (nonlin) {
      cBCn_set_team({{Sstr_c.view(), "b", "cen", "+++"},
                     {Srot_c.view(), "b", "cen", "+++"}});
    }

    edge_shear_stresses_team(w);
    production_of_k_team();
  }
}

}  // namespace fluvia
