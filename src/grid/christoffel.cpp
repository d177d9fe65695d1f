#include "grid/christoffel.hpp"

#include <cstddef>

#include "boundary/ghost_fill.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/step_work.hpp"
#include "fields/threads.hpp"
#include "grid/transfers.hpp"

namespace fluvia {

namespace {

// Sign codes of Gamma^m_ab by (m, a, b): the first and third sign are minus
// when the digit 2 occurs an odd number of times, the second when the digit
// 1 does.
const char* const gam_sign[3][3][3] = {
    {{"+-+", "-+-", "+++"}, {"-+-", "+-+", "---"}, {"+++", "---", "+-+"}},
    {{"-+-", "+-+", "---"}, {"+-+", "-+-", "+++"}, {"---", "+++", "-+-"}},
    {{"+++", "---", "+-+"}, {"---", "+++", "-+-"}, {"+-+", "-+-", "+++"}},
};

Array3<double>* gam_c(int m, int a, int b) {
  static Array3<double>* const t[3][3][3] = {
      {{&gam111_c, &gam112_c, &gam113_c}, {&gam121_c, &gam122_c, &gam123_c}, {&gam131_c, &gam132_c, &gam133_c}},
      {{&gam211_c, &gam212_c, &gam213_c}, {&gam221_c, &gam222_c, &gam223_c}, {&gam231_c, &gam232_c, &gam233_c}},
      {{&gam311_c, &gam312_c, &gam313_c}, {&gam321_c, &gam322_c, &gam323_c}, {&gam331_c, &gam332_c, &gam333_c}},
  };
  return t[m - 1][a - 1][b - 1];
}

// Index of the symmetric pair (a, b), 0-based directions, into 11 12 13 22 23 33.
constexpr int pair_index[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};

}  // namespace

FLUVIA_WIDE_LOOPS
void christoffel_symbols_team() {
  const auto v = gam111_c.view();
  const std::ptrdiff_t sj = v.stride()[1], sk = v.stride()[2];
  const int ilo = v.lo(0), jl0 = v.lo(1), kl0 = v.lo(2);

  // Face covariant metric per direction of differencing, by component pair
  // (the named member: d_2 g_31 reads g31_vp, which equals g13_vp).
  const double* const fu[6] = {g11_up.data(), g12_up.data(), g13_up.data(),
                               g22_up.data(), g23_up.data(), g33_up.data()};
  const double* const fv[6] = {g11_vp.data(), g12_vp.data(), g13_vp.data(),
                               g22_vp.data(), g23_vp.data(), g33_vp.data()};
  const double* const fw[6] = {g11_wp.data(), g12_wp.data(), g13_wp.data(),
                               g22_wp.data(), g23_wp.data(), g33_wp.data()};
  const double* const gi[3][3] = {{gi11_c.data(), gi12_c.data(), gi13_c.data()},
                                  {gi21_c.data(), gi22_c.data(), gi23_c.data()},
                                  {gi31_c.data(), gi32_c.data(), gi33_c.data()}};
  double* out[3][3][3];
  for (int m = 0; m < 3; ++m)
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) out[m][a][b] = gam_c(m + 1, a + 1, b + 1)->data();

  const std::ptrdiff_t step[3] = {1, sj, sk};
  const double* const* face[3] = {fu, fv, fw};

  // The rows of cells (j, k) are shared out among the threads (rows, not
  // layers: a few layers over many threads leave some threads a layer more
  // than others); every symbol is formed from its own cell's values alone,
  // so the result does not depend on the threads. Only the interior cells
  // are formed: the ghost fill below gives the ghost cells in i and j that
  // the readers take (ends, side walls, periodic rows). The layers below the
  // bed and above the top, and the rows beyond a bank without side wall,
  // are never read: the face and edge means hold their layers to 1..nl and
  // take the first (last) interior row twice there.
  //
  // A row is done in pieces of kPiece cells. The eighteen differences
  // D[d][p] of a piece go to a buffer on the thread's stack whose rows lie
  // a fixed distance apart, so that the sweeps of the symbols address every
  // difference from one register; the symbols are then formed two lower
  // pairs at a time (three sweeps over the piece, each with the six members
  // of the contravariant metric and six outputs), which keeps every array
  // of a sweep in a register instead of reloading addresses from the stack.
  constexpr int kPiece = 128;

  {
    const TeamRows rows(1, nl, 1, nj);
    int first = 0, end = 0;
    rows.mine(first, end);
    ShareClock clock;
    for (int r = first; r < end; ++r) {
      const int k = rows.k_of(r), j = rows.j_of(r);
      alignas(16) double D[18 * kPiece];
      const std::ptrdiff_t orow = std::ptrdiff_t(0 - ilo) + std::ptrdiff_t(j - jl0) * sj +
                                  std::ptrdiff_t(k - kl0) * sk;
      for (int i0 = 1; i0 <= ni; i0 += kPiece) {
        const int n = ni - i0 + 1 < kPiece ? ni - i0 + 1 : kPiece;
        const std::ptrdiff_t o0 = orow + i0;
        // D[d][p]: difference of component pair p across the cell in
        // direction d, at D[(6 d + p) kPiece + q] for the cell i0 + q.
        for (int d = 0; d < 3; ++d)
          for (int p = 0; p < 6; ++p) {
            const double* __restrict f0 = face[d][p] + o0;
            const double* __restrict f1 = face[d][p] + o0 + step[d];
            double* __restrict r = D + (d * 6 + p) * kPiece;
#pragma omp simd
            for (int q = 0; q < n; ++q) r[q] = f1[q] - f0[q];
          }
        const double* __restrict const Dq = D;
        const double* __restrict const gi11 = gi[0][0] + o0;
        const double* __restrict const gi12 = gi[0][1] + o0;
        const double* __restrict const gi13 = gi[0][2] + o0;
        const double* __restrict const gi22 = gi[1][1] + o0;
        const double* __restrict const gi23 = gi[1][2] + o0;
        const double* __restrict const gi33 = gi[2][2] + o0;
        // For each lower pair ab (a <= b): the brackets E_l = d_a g_lb + d_b
        // g_la - d_l g_ab (l = 1..3), shared by the three symbols
        // Gamma^m_ab = 1/2 (g^m1 E_1 + g^m2 E_2 + g^m3 E_3), summed in that
        // order; Gamma^m_ba shares the storage of Gamma^m_ab. Dd_p(q) is the
        // difference of pair p in direction d of the cell i0 + q.
#define FLUVIA_D(d, p) Dq[((d - 1) * 6 + p) * kPiece + q]
#define FLUVIA_PAIR(o1, o2, o3, E0, E1, E2)  \
  {                                          \
    const double e0 = E0, e1 = E1, e2 = E2;  \
    double s1 = m11 * e0;                    \
    s1 = s1 + m12 * e1;                      \
    s1 = s1 + m13 * e2;                      \
    o1[q] = 0.5 * s1;                        \
    double s2 = m12 * e0;                    \
    s2 = s2 + m22 * e1;                      \
    s2 = s2 + m23 * e2;                      \
    o2[q] = 0.5 * s2;                        \
    double s3 = m13 * e0;                    \
    s3 = s3 + m23 * e1;                      \
    s3 = s3 + m33 * e2;                      \
    o3[q] = 0.5 * s3;                        \
  }
        // Pair index p: 0 11, 1 12, 2 13, 3 22, 4 23, 5 33.
        {
          double* __restrict const o1_11 = out[0][0][0] + o0;
          double* __restrict const o2_11 = out[1][0][0] + o0;
          double* __restrict const o3_11 = out[2][0][0] + o0;
          double* __restrict const o1_12 = out[0][0][1] + o0;
          double* __restrict const o2_12 = out[1][0][1] + o0;
          double* __restrict const o3_12 = out[2][0][1] + o0;
#pragma omp simd
          for (int q = 0; q < n; ++q) {
            const double m11 = gi11[q], m12 = gi12[q], m13 = gi13[q];
            const double m22 = gi22[q], m23 = gi23[q], m33 = gi33[q];
            FLUVIA_PAIR(o1_11, o2_11, o3_11, FLUVIA_D(1, 0) + FLUVIA_D(1, 0) - FLUVIA_D(1, 0),
                        FLUVIA_D(1, 1) + FLUVIA_D(1, 1) - FLUVIA_D(2, 0),
                        FLUVIA_D(1, 2) + FLUVIA_D(1, 2) - FLUVIA_D(3, 0))
            FLUVIA_PAIR(o1_12, o2_12, o3_12, FLUVIA_D(1, 1) + FLUVIA_D(2, 0) - FLUVIA_D(1, 1),
                        FLUVIA_D(1, 3) + FLUVIA_D(2, 1) - FLUVIA_D(2, 1),
                        FLUVIA_D(1, 4) + FLUVIA_D(2, 2) - FLUVIA_D(3, 1))
          }
        }
        {
          double* __restrict const o1_13 = out[0][0][2] + o0;
          double* __restrict const o2_13 = out[1][0][2] + o0;
          double* __restrict const o3_13 = out[2][0][2] + o0;
          double* __restrict const o1_22 = out[0][1][1] + o0;
          double* __restrict const o2_22 = out[1][1][1] + o0;
          double* __restrict const o3_22 = out[2][1][1] + o0;
#pragma omp simd
          for (int q = 0; q < n; ++q) {
            const double m11 = gi11[q], m12 = gi12[q], m13 = gi13[q];
            const double m22 = gi22[q], m23 = gi23[q], m33 = gi33[q];
            FLUVIA_PAIR(o1_13, o2_13, o3_13, FLUVIA_D(1, 2) + FLUVIA_D(3, 0) - FLUVIA_D(1, 2),
                        FLUVIA_D(1, 4) + FLUVIA_D(3, 1) - FLUVIA_D(2, 2),
                        FLUVIA_D(1, 5) + FLUVIA_D(3, 2) - FLUVIA_D(3, 2))
            FLUVIA_PAIR(o1_22, o2_22, o3_22, FLUVIA_D(2, 1) + FLUVIA_D(2, 1) - FLUVIA_D(1, 3),
                        FLUVIA_D(2, 3) + FLUVIA_D(2, 3) - FLUVIA_D(2, 3),
                        FLUVIA_D(2, 4) + FLUVIA_D(2, 4) - FLUVIA_D(3, 3))
          }
        }
        {
          double* __restrict const o1_23 = out[0][1][2] + o0;
          double* __restrict const o2_23 = out[1][1][2] + o0;
          double* __restrict const o3_23 = out[2][1][2] + o0;
          double* __restrict const o1_33 = out[0][2][2] + o0;
          double* __restrict const o2_33 = out[1][2][2] + o0;
          double* __restrict const o3_33 = out[2][2][2] + o0;
#pragma omp simd
          for (int q = 0; q < n; ++q) {
            const double m11 = gi11[q], m12 = gi12[q], m13 = gi13[q];
            const double m22 = gi22[q], m23 = gi23[q], m33 = gi33[q];
            FLUVIA_PAIR(o1_23, o2_23, o3_23, FLUVIA_D(2, 2) + FLUVIA_D(3, 1) - FLUVIA_D(1, 4),
                        FLUVIA_D(2, 4) + FLUVIA_D(3, 3) - FLUVIA_D(2, 4),
                        FLUVIA_D(2, 5) + FLUVIA_D(3, 4) - FLUVIA_D(3, 4))
            FLUVIA_PAIR(o1_33, o2_33, o3_33, FLUVIA_D(3, 2) + FLUVIA_D(3, 2) - FLUVIA_D(1, 5),
                        FLUVIA_D(3, 4) + FLUVIA_D(3, 4) - FLUVIA_D(2, 5),
                        FLUVIA_D(3, 5) + FLUVIA_D(3, 5) - FLUVIA_D(3, 5))
          }
        }
#undef FLUVIA_PAIR
#undef FLUVIA_D
      }
    }
    clock.stop();
  }
#pragma omp barrier

  // The ghost cells of the 18 distinct members, in one pass of the team,
  // without a barrier of its own: the caller's next barrier completes them.
  // The velocity gradients form their edge values, and the momentum
  // equations the face values of the members they use, from these centre
  // values, ghosts included; both come after further barriers.
  GhostFill fills[18];
  int nf = 0;
  for (int m = 1; m <= 3; ++m)
    for (int a = 1; a <= 3; ++a)
      for (int b = a; b <= 3; ++b) fills[nf++] = GhostFill{*gam_c(m, a, b), "b", "cen", gam_sign[m - 1][a - 1][b - 1]};
  cBCn_set_team_nowait(fills, nf);
}

void christoffel_symbols() {
#pragma omp parallel if (grid_threads())
  christoffel_symbols_team();
}

}  // namespace fluvia
