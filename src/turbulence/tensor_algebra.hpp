// Tensor products and invariants of the non-linear k-epsilon closure.
//
// At one position (a cell centre or a cell edge) the closure combines the
// doubled strain rate S^ab and the rotation Om^ab, both with upper indices,
// through the covariant metric g_ab:
//
//   (X g Y)^ab = sum_c sum_d X^ac g_cd Y^db,   tr(X g Y g) = sum_ab (X g Y)^ab g_ba
//
//   invariants    I_S  = tr(S g S g)  >= 0,  I_Om = tr(Om g Om g) <= 0
//   quadratic     S g S,  S g Om,  Om g Om
//   cubic         with A = S g S and B = S g Om:  A g Om, Om g A, B g Om,
//                 (B g Om)^T and tr(B g Om g)
//
// Matrices are nine values in row-major order (11, 12, 13, 21, ..., 33). The
// rotation enters the products as its six off-diagonal values in the order
// Om12, Om13, Om21, Om23, Om31, Om32, its diagonal taken as 0. The symmetric
// results are evaluated on one triangle and mirrored. Pure functions: no
// state, no allocation, no test.
#pragma once

#include <array>

namespace fluvia {

using Mat9 = std::array<double, 9>;
using Off6 = std::array<double, 6>;

// I_S = tr(S g S g), I_Om = tr(Om g Om g); the diagonal of Om is ignored.
void TENS_INV(const Mat9& g, const Mat9& S, const Mat9& Om, double& I_S, double& I_Om);

// S g S (entries 21, 31, 32 mirrored from 12, 13, 23; the 13 entry is formed
// as row 3 of S g times column 1 of S), S g Om (all nine), Om g Om (11, 12,
// 22, 23, 33, 31 evaluated, the rest mirrored), and their two traces.
void TENS_PROD2(const Mat9& g, const Mat9& S, const Off6& Om, Mat9& SgS, Mat9& SgOm, Mat9& OmgOm,
                double& trSgSg, double& trOmgOmg);

// A g Om (all nine), Om g A as the negated transpose of A g Om, B g Om (all
// nine) and its transpose, and tr(B g Om g).
void TENS_PROD3(const Mat9& g, const Off6& Om, const Mat9& A, const Mat9& B, Mat9& AgOm, Mat9& OmgA,
                Mat9& BgOm, Mat9& BgOmT, double& trBgOmg);

}  // namespace fluvia
