// Vegetation drag on the horizontal face velocities.
#include "flow/veg_drag.hpp"

#include <cmath>

#include "fields/conditions.hpp"
#include "fields/fields.hpp"

namespace fluvia {

// Two independent sweeps, over the u-faces and then the v-faces, share the cell flags and
// velocities but write separate arrays. Each averages the cross velocity from four surrounding
// faces, so the ghost velocities must be filled first.
void VEG_DRAG() {
  // The quarter is the drag law's half times a half per vegetated cell: n = 2 gives 0.5 Cd lambda,
  // n = 1 half that.
  const double cv = 0.25 * Cd_veg * aLambda_veg;
  const auto L = LCB.view();
  const auto veg = VEG_c.view();
  const auto U = U_up.view();
  const auto V = V_vp.view();

  {
    const auto F = Fveg_up.view();
    const auto g11 = g11_up.view(), g12 = g12_up.view(), g22 = g22_up.view();
    for (int k = 1; k <= nl; ++k)
      for (int j = 1; j <= nj; ++j)
        for (int i = 2 - i_REP; i <= ni - i_REP + 1; ++i) {
          const int n = veg(i - 1, j, k) + veg(i, j, k);
          // Zero is stored, not skipped, or the face would keep an earlier call's drag.
          if (L(i - 1, j, k) + L(i, j, k) != 0 || n == 0) {
            F(i, j, k) = 0.0;
            continue;
          }
          const double u = U(i, j, k);
          const double vb = (V(i - 1, j, k) + V(i, j, k) + V(i - 1, j + 1, k) + V(i, j + 1, k)) / 4.0;
          const double s = std::sqrt(g11(i, j, k) * u * u + 2.0 * g12(i, j, k) * u * vb +
                                     g22(i, j, k) * vb * vb);
          F(i, j, k) = -cv * n * u * s;
        }
  }
  {
    const auto F = Fveg_vp.view();
    const auto g11 = g11_vp.view(), g21 = g21_vp.view(), g22 = g22_vp.view();
    // With j_REP = 0 the faces j = 1 and nj + 1 stay unwritten, whereas the u sweep reaches ni +
    // 1.
    for (int k = 1; k <= nl; ++k)
      for (int j = 2 - j_REP; j <= nj; ++j)
        for (int i = 1; i <= ni; ++i) {
          const int n = veg(i, j - 1, k) + veg(i, j, k);
          if (L(i, j - 1, k) + L(i, j, k) != 0 || n == 0) {
            F(i, j, k) = 0.0;
            continue;
          }
          const double v = V(i, j, k);
          const double ub = (U(i, j - 1, k) + U(i, j, k) + U(i + 1, j - 1, k) + U(i + 1, j, k)) / 4.0;
          const double s = std::sqrt(g22(i, j, k) * v * v + 2.0 * g21(i, j, k) * v * ub +
                                     g11(i, j, k) * ub * ub);
          F(i, j, k) = -cv * n * v * s;
        }
  }
}

}  // namespace fluvia
