#include "driftwood/obstacle_contact.hpp"

#include <cmath>

#include "common/console.hpp"
#include "driftwood/cell_search.hpp"
#include "driftwood/wood.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"

namespace fluvia {

namespace {

inline double side(double xa, double ya, double xb, double yb, double x, double y) {
  return (ya - yb) * x + (xb - xa) * y + xa * yb - xb * ya;
}

// Mean elevation of node level k over the four corners of column (i, j).
inline double level_height(int i, int j, int k) {
  return 0.25 * (ZP(i, j, k) + ZP(i + 1, j, k) + ZP(i + 1, j + 1, k) + ZP(i, j + 1, k));
}

}  // namespace

void drift3d_obstacle(std::int32_t n, std::int32_t m, std::int32_t ipt, std::int32_t jpt,
                      std::int32_t kpt) {
  wood_type& w = wood(n);
  const double x0 = w.xsp(m), y0 = w.ysp(m), z0 = w.zsp(m);
  const double x1 = w.xs1(m), y1 = w.ys1(m), z1 = w.zs1(m);
  const double d = repul_dump;

  const double e = LCB_art(ipt, jpt, kpt) != 0 ? repul_artificial : repul_natural;

  bool done = false;

  // Below the bed nodes under an open first layer: bounce on the bed.
  if (kpt < 1 && LCB(ipt, jpt, 1) + LCB_dri(ipt, jpt, 1) == 0) {
    const double zbc = zb(ipt, jpt);
    w.zs1(m) = (1.0 - d) * z1 + d * (zbc + (zbc - z1) * repul_natural);
    w.ws(m) = -repul_natural * w.ws(m);
    done = true;
  }

  // Side faces: the first cell line that separates the two positions.
  if (!done) {
    const double cx[5] = {XP(ipt, jpt, 1), XP(ipt + 1, jpt, 1), XP(ipt + 1, jpt + 1, 1),
                          XP(ipt, jpt + 1, 1), XP(ipt, jpt, 1)};
    const double cy[5] = {YP(ipt, jpt, 1), YP(ipt + 1, jpt, 1), YP(ipt + 1, jpt + 1, 1),
                          YP(ipt, jpt + 1, 1), YP(ipt, jpt, 1)};
    for (int l = 0; l < 4 && !done; ++l) {
      const double Xa = cx[l], Ya = cy[l], Xb = cx[l + 1], Yb = cy[l + 1];
      if (!(side(Xa, Ya, Xb, Yb, x0, y0) * side(Xa, Ya, Xb, Yb, x1, y1) < 0.0)) continue;
      done = true;
      if (e < 0.0) {
        w.us(m) = 0.0;
        w.vs(m) = 0.0;
        w.ws(m) = 0.0;
        break;
      }
      if (Xa == Xb) {
        // Face along y at x = Xa.
        w.xs1(m) = (Xa - (x1 - Xa) * e) * d + x1 * (1.0 - d);
        w.us(m) = -e * w.us(m);
        break;
      }
      // Face line y = s x + t; crossing point of the path with it.
      const double s = (Yb - Ya) / (Xb - Xa);
      const double t = (Ya * Xb - Xa * Yb) / (Xb - Xa);
      double px, py;
      if (x1 == x0) {
        px = x0;
        py = s * x0 + t;
      } else {
        const double s2 = (y1 - y0) / (x1 - x0);
        const double t2 = (y0 * x1 - x0 * y1) / (x1 - x0);
        if (s2 == s) {
          w.xs1(m) = x0;
          w.ys1(m) = y0;
          w.zs1(m) = z0;
          w.us(m) = 0.0;
          w.vs(m) = 0.0;
          w.ws(m) = 0.0;
          print_line("hitting obstacle is something wrong !?!?!?!?!?!?!?");
          return;
        }
        px = (t2 - t) / (s - s2);
        py = (t2 * s - t * s2) / (s - s2);
      }
      // Overshoot mirrored across the face line.
      const double dx = x1 - px, dy = y1 - py;
      const double rx = (2.0 * s * dy - (s * s - 1.0) * dx) / (s * s + 1.0);
      const double ry = (2.0 * s * dx + (s * s - 1.0) * dy) / (s * s + 1.0);
      const double lam = std::sqrt(rx * rx + ry * ry);
      if (lam == 0.0) {
        w.xs1(m) = px;
        w.ys1(m) = py;
        w.us(m) = 0.0;
        w.vs(m) = 0.0;
      } else {
        w.xs1(m) = (px + e * rx) * d + x1 * (1.0 - d);
        w.ys1(m) = (py + e * ry) * d + y1 * (1.0 - d);
        const double vh = std::sqrt(w.us(m) * w.us(m) + w.vs(m) * w.vs(m));
        w.us(m) = e * rx * vh / lam;
        w.vs(m) = e * ry * vh / lam;
      }
    }
  }

  // No side line crossed: a vertical move within the column, or back.
  if (!done) {
    std::int32_t i0 = 0, j0 = 0, flag = 0;
    drift3d_find_cell(x0, y0, i0, j0, flag);
    bool back = true;
    if (i0 == ipt && j0 == jpt) {
      int k0 = nz1;
      double zn = level_height(i0, j0, nz1);
      bool fall_back = false;
      for (int kk = 1; kk <= nz1; ++kk) {
        const double h = level_height(i0, j0, kk);
        if (z0 <= h) {
          if (kk < nz1) {
            k0 = kk - 1;
            zn = h;
          } else {
            fall_back = true;
          }
          break;
        }
      }
      if (!fall_back && (LCB(i0, j0, k0) + LCB_dri(i0, j0, k0) == 0 || k0 >= nz)) {
        back = false;
        if (e < 0.0) {
          w.us(m) = 0.0;
          w.vs(m) = 0.0;
          w.ws(m) = 0.0;
        } else {
          // Mirror about the face actually crossed: the bottom of the last
          // open layer when the sphere sank, its top when it rose.
          if (z1 < z0 && k0 >= 1 && k0 < nz1) zn = level_height(i0, j0, k0);
          w.zs1(m) = (zn + (zn - z1) * e) * d + z1 * (1.0 - d);
          w.ws(m) = -e * w.ws(m);
        }
      }
    }
    if (back) {
      w.xs1(m) = x0;
      w.ys1(m) = y0;
      w.zs1(m) = z0;
      w.us(m) = 0.0;
      w.vs(m) = 0.0;
      w.ws(m) = 0.0;
    }
  }

  // Floating logs stay at the floating height of their recorded cell.
  if (i_DRI_2d == 1) {
    w.ws(m) = 0.0;
    const int i = w.ipt(m), j = w.jpt(m);
    w.zs1(m) = LCB(i, j, nl) == 1 ? w.zc : zpc(i, j) - dri_draft + 0.5 * w.dsp;
  }
}

}  // namespace fluvia
