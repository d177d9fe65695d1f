/*
 * Forms the matrix products and traces of the closure at one position. Every product X g Y goes in
 * two steps: the first factor is multiplied by the metric once, then entries are taken from that
 * result and Y. TENS_PROD2 yields the quadratic products, which serve as A and B of TENS_PROD3 for
 * the cubic ones, while TENS_INV yields the invariants without forming a full product.
 */
#include "turbulence/tensor_algebra.hpp"

namespace fluvia {

namespace {

// Row-major index of entry (a, b), a and b counted from 1.
constexpr int at(int a, int b) { return 3 * (a - 1) + (b - 1); }

// (X g)_ac = sum_b X_ab g_bc.
inline Mat9 times_g(const Mat9& X, const Mat9& g) {
  Mat9 r{};
  for (int a = 1; a <= 3; ++a)
    for (int c = 1; c <= 3; ++c)
      r[at(a, c)] = X[at(a, 1)] * g[at(1, c)] + X[at(a, 2)] * g[at(2, c)] + X[at(a, 3)] * g[at(3, c)];
  return r;
}

// Entry (a, b) of P Y, P = X g already formed.
inline double entry(const Mat9& P, const Mat9& Y, int a, int b) {
  return P[at(a, 1)] * Y[at(1, b)] + P[at(a, 2)] * Y[at(2, b)] + P[at(a, 3)] * Y[at(3, b)];
}

// tr(X g) = sum_a sum_b X_ab g_ba.
inline double trace_g(const Mat9& X, const Mat9& g) {
  double t = 0.0;
  for (int a = 1; a <= 3; ++a)
    for (int b = 1; b <= 3; ++b) t += X[at(a, b)] * g[at(b, a)];
  return t;
}

inline Mat9 full_rotation(const Off6& o) { return Mat9{0.0, o[0], o[1], o[2], 0.0, o[3], o[4], o[5], 0.0}; }

}  // namespace

void TENS_INV(const Mat9& g, const Mat9& S, const Mat9& Om, double& I_S, double& I_Om) {
  const Mat9 Sg = times_g(S, g);
  Mat9 O = Om;
  O[at(1, 1)] = O[at(2, 2)] = O[at(3, 3)] = 0.0;
  const Mat9 Og = times_g(O, g);
  // tr(X g X g) = sum_a sum_c (X g)_ac (X g)_ca
  double s = 0.0, o = 0.0;
  // With g the unit matrix, Om12 = 1 and Om21 = -1, the pairs (1,2) and (2,1) each add -1, so I_Om
  // = -2.
  for (int a = 1; a <= 3; ++a)
    for (int c = 1; c <= 3; ++c) {
      s += Sg[at(a, c)] * Sg[at(c, a)];
      o += Og[at(a, c)] * Og[at(c, a)];
    }
  I_S = s;
  I_Om = o;
}

void TENS_PROD2(const Mat9& g, const Mat9& S, const Off6& Om, Mat9& SgS, Mat9& SgOm, Mat9& OmgOm,
                double& trSgSg, double& trOmgOmg) {
  const Mat9 O = full_rotation(Om);
  const Mat9 Sg = times_g(S, g);
  const Mat9 Og = times_g(O, g);

  // S is still read while SgS is filled, so the two must be different arrays.
  SgS[at(1, 1)] = entry(Sg, S, 1, 1);
  SgS[at(1, 2)] = entry(Sg, S, 1, 2);
  SgS[at(1, 3)] = entry(Sg, S, 3, 1);
  SgS[at(2, 2)] = entry(Sg, S, 2, 2);
  SgS[at(2, 3)] = entry(Sg, S, 2, 3);
  SgS[at(3, 3)] = entry(Sg, S, 3, 3);
  SgS[at(2, 1)] = SgS[at(1, 2)];
  SgS[at(3, 1)] = SgS[at(1, 3)];
  SgS[at(3, 2)] = SgS[at(2, 3)];

  for (int a = 1; a <= 3; ++a)
    for (int b = 1; b <= 3; ++b) SgOm[at(a, b)] = entry(Sg, O, a, b);

  OmgOm[at(1, 1)] = entry(Og, O, 1, 1);
  OmgOm[at(1, 2)] = entry(Og, O, 1, 2);
  OmgOm[at(2, 2)] = entry(Og, O, 2, 2);
  OmgOm[at(2, 3)] = entry(Og, O, 2, 3);
  OmgOm[at(3, 3)] = entry(Og, O, 3, 3);
  OmgOm[at(3, 1)] = entry(Og, O, 3, 1);
  // Mirroring holds because two sign changes cancel: with Om antisymmetric and g symmetric, the
  // transpose of Om g Om is itself.
  OmgOm[at(2, 1)] = OmgOm[at(1, 2)];
  OmgOm[at(1, 3)] = OmgOm[at(3, 1)];
  OmgOm[at(3, 2)] = OmgOm[at(2, 3)];

  // The traces read all nine entries, so the mirrored ones must be set first.
  trSgSg = trace_g(SgS, g);
  trOmgOmg = trace_g(OmgOm, g);
}

void TENS_PROD3(const Mat9& g, const Off6& Om, const Mat9& A, const Mat9& B, Mat9& AgOm, Mat9& OmgA,
                Mat9& BgOm, Mat9& BgOmT, double& trBgOmg) {
  const Mat9 O = full_rotation(Om);
  const Mat9 Ag = times_g(A, g);
  const Mat9 Bg = times_g(B, g);
  for (int a = 1; a <= 3; ++a)
    for (int b = 1; b <= 3; ++b) {
      AgOm[at(a, b)] = entry(Ag, O, a, b);
      BgOm[at(a, b)] = entry(Bg, O, a, b);
    }
  // A separate loop, since entry (1,2) needs AgOm and BgOm at (2,1), formed later in the loop
  // above. The negated transpose equals Om g A only for symmetric A and g and antisymmetric Om.
  for (int a = 1; a <= 3; ++a)
    for (int b = 1; b <= 3; ++b) {
      OmgA[at(a, b)] = -AgOm[at(b, a)];
      BgOmT[at(a, b)] = BgOm[at(b, a)];
    }
  trBgOmg = trace_g(BgOm, g);
}

}  // namespace fluvia
