// Closure tensor products against plain matrix products.
#include <gtest/gtest.h>

#include <random>

#include "turbulence/tensor_algebra.hpp"

namespace fluvia {
namespace {

using M = std::array<std::array<double, 3>, 3>;

M mul(const M& a, const M& b) {
  // Starts from zeros because the loop below accumulates with +=.
  M r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
  return r;
}
M tr(const M& a) {
  M r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = a[j][i];
  return r;
}
double trace(const M& a) { return a[0][0] + a[1][1] + a[2][2]; }
// Row-major order: entry (1, 2) lands at 3 * 1 + 2 = 5, which expect_mat undoes with n / 3 and n %
// 3.
Mat9 flat(const M& a) {
  Mat9 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[3 * i + j] = a[i][j];
  return r;
}
// Off-diagonal entries row by row; the diagonal is dropped, and both signs of each antisymmetric
// pair are kept.
Off6 off(const M& o) { return {o[0][1], o[0][2], o[1][0], o[1][2], o[2][0], o[2][1]}; }

void expect_mat(const Mat9& got, const M& want, const char* what) {
  for (int n = 0; n < 9; ++n) EXPECT_NEAR(got[n], want[n / 3][n % 3], 1e-12) << what << " entry " << n;
}

TEST(TensorAlgebra, DiagonalStrainWithOneRotationPair) {
  const Mat9 g{1, 0, 0, 0, 1, 0, 0, 0, 1};
  const Mat9 S{1, 0, 0, 0, 2, 0, 0, 0, 3};
  const Mat9 Om{0, 1, 0, -1, 0, 0, 0, 0, 0};
  double IS, IOm;
  TENS_INV(g, S, Om, IS, IOm);
  // With g the identity, IS is the trace of S S, 1 + 4 + 9 = 14, and IOm is 1 * (-1) taken twice.
  // Small integers are exact in double, so equality can be tested.
  EXPECT_EQ(IS, 14.0);
  EXPECT_EQ(IOm, -2.0);
  Mat9 SgS, SgOm, OmgOm;
  double t1, t2;
  // The Off6 holds the same rotation as Om: 1 at (0, 1) and -1 at (1, 0).
  TENS_PROD2(g, S, Off6{1, 0, -1, 0, 0, 0}, SgS, SgOm, OmgOm, t1, t2);
  EXPECT_EQ(SgS, (Mat9{1, 0, 0, 0, 4, 0, 0, 0, 9}));
  // S scales the rows of Om: 1 * 1 here, and 2 * (-1) in row 1 below.
  EXPECT_EQ(SgOm[1], 1.0);
  EXPECT_EQ(SgOm[3], -2.0);
  EXPECT_EQ(OmgOm, (Mat9{-1, 0, 0, 0, -1, 0, 0, 0, 0}));
  EXPECT_EQ(t1, 14.0);
  EXPECT_EQ(t2, -2.0);
}

// Random symmetric positive metric and strain, antisymmetric rotation: every
// output equals the product formed directly, the mirrored entries included.
TEST(TensorAlgebra, ProductsOfGeneralSymmetricInputs) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int trial = 0; trial < 20; ++trial) {
    M a{}, s{}, o{};
    for (auto& r : a)
      for (double& v : r) v = u(gen);
    M g = mul(a, tr(a));
    // a a^T alone can be nearly singular; the shift keeps every eigenvalue of g at 0.5 or more, up
    // to rounding.
    for (int i = 0; i < 3; ++i) g[i][i] += 0.5;
    for (int i = 0; i < 3; ++i)
      for (int j = i; j < 3; ++j) {
        s[i][j] = s[j][i] = u(gen);
        if (j > i) {
          o[i][j] = u(gen);
          o[j][i] = -o[i][j];
        }
      }
    const M SgS = mul(mul(s, g), s), SgO = mul(mul(s, g), o), OgO = mul(mul(o, g), o);
    const M AgO = mul(mul(SgS, g), o), OgA = mul(mul(o, g), SgS), BgO = mul(mul(SgO, g), o);

    // The rotation's diagonal is ignored by the invariants.
    M o_diag = o;
    o_diag[0][0] = 5.0;
    o_diag[2][2] = -3.0;
    double IS, IOm;
    TENS_INV(flat(g), flat(s), flat(o_diag), IS, IOm);
    EXPECT_NEAR(IS, trace(mul(SgS, g)), 1e-12);
    EXPECT_NEAR(IOm, trace(mul(OgO, g)), 1e-12);
    // With g = L L^T, IS is the sum of squares of L^T S L; the antisymmetric L^T Om L gives minus
    // such a sum.
    EXPECT_GE(IS, 0.0);
    EXPECT_LE(IOm, 0.0);

    Mat9 r1, r2, r3;
    double t1, t2, t3;
    TENS_PROD2(flat(g), flat(s), off(o), r1, r2, r3, t1, t2);
    expect_mat(r1, SgS, "SgS");
    expect_mat(r2, SgO, "SgOm");
    expect_mat(r3, OgO, "OmgOm");
    EXPECT_NEAR(t1, IS, 1e-12);
    EXPECT_NEAR(t2, IOm, 1e-12);

    Mat9 p1, p2, p3, p4;
    // r1 and r2 come from TENS_PROD2, so that call must run first.
    TENS_PROD3(flat(g), off(o), r1, r2, p1, p2, p3, p4, t3);
    expect_mat(p1, AgO, "AgOm");
    expect_mat(p2, OgA, "OmgA");
    expect_mat(p3, BgO, "BgOm");
    // Transposing S g Om g Om reverses the factors, and the two sign changes of Om cancel.
    expect_mat(p4, mul(mul(mul(mul(o, g), o), g), s), "(BgOm)^T = Om g Om g S");
    EXPECT_NEAR(t3, trace(mul(BgO, g)), 1e-12);
  }
}

}  // namespace
}  // namespace fluvia
