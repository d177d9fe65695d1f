#include "driftwood/domain_exit.hpp"

#include <algorithm>
#include <cstdint>

#include "common/console.hpp"
#include "driftwood/cell_search.hpp"
#include "driftwood/log_motion.hpp"
#include "driftwood/wood.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"

namespace fluvia {

namespace {

// Moves log w in plan so that its centre lands on (x, y), and locates its
// spheres at their new places.
void translate(wood_type& w, double x, double y) {
  const double dx = x - w.xc, dy = y - w.yc;
  for (int s = 1; s <= w.nsp; ++s) {
    w.xs(s) += dx;
    w.ys(s) += dy;
    w.xs0(s) += dx;
    w.ys0(s) += dy;
    w.xsp(s) += dx;
    w.ysp(s) += dy;
    LDR_exist(w.ipt(s), w.jpt(s)) -= 1;
    drift3d_find_cell(w.xs(s), w.ys(s), w.ipt(s), w.jpt(s), w.i_out_dom(s));
    LDR_exist(w.ipt(s), w.jpt(s)) += 1;
    w.kpt(s) = i_DRI_2d == 1 ? nl : drift3d_layer(w.ipt(s), w.jpt(s), w.zs(s));
  }
  w.xc = x;
  w.yc = y;
}

// First sphere flag of the log that equals a or b, 0 when none does.
int first_flag(const wood_type& w, int a, int b) {
  for (int s = 1; s <= w.nsp; ++s)
    if (w.i_out_dom(s) == a || w.i_out_dom(s) == b) return w.i_out_dom(s);
  return 0;
}

}  // namespace

void drift3d_boundary() {
  // Removal of logs beyond either end of an open channel.
  if (i_REP == 0 && i_CLOSED == 0) {
    int j = 1;
    while (j <= n_dri) {
      wood_type& w = wood(j);
      // Beyond either end the log has left: no flow carries it back.
      bool out = false;
      for (int s = 1; s <= w.nsp; ++s)
        if (w.i_out_dom(s) == 1 || w.i_out_dom(s) == 2) {
          out = true;
          break;
        }
      if (!out) {
        ++j;
        continue;
      }
      n_dri -= 1;
      for (int s = 1; s <= w.nsp; ++s) {
        std::int32_t& c = LDR_exist(w.ipt(s), w.jpt(s));
        c -= 1;
        if (c < 0) {
          fatal_stop("LDR_exist < 0 in drift3d_boundary !!!!!!");
        }
      }
      for (int m = j; m <= n_dri; ++m) wood_copy(wood(m), wood(m + 1));
    }
  }

  // Wrapping across periodic ends and sides.
  for (int j = 1; j <= n_dri; ++j) {
    wood_type& w = wood(j);
    if (i_REP == 1) {
      const int flag = first_flag(w, 1, 2);
      if (flag != 0) {
        std::int32_t ii = 0, jj = 0, f = 0;
        drift3d_find_cell(w.xc, w.yc, ii, jj, f);
        // The log re-enters through the end face of an interior row.
        jj = std::clamp(jj, 1, std::max(nj, 1));
        const int c = flag == 2 ? 1 : ni;
        const double x = 0.5 * (XP(c, jj, 1) + XP(c, jj + 1, 1));
        double y = 0.5 * (YP(c, jj, 1) + YP(c, jj + 1, 1));
        if (i_MR == 1) {
          const int jm = ny - jj;  // the mirrored row
          y = 0.5 * (YP(c, jm, 1) + YP(c, jm + 1, 1));
        }
        translate(w, x, y);
      }
    }
    const int side = first_flag(w, 3, 4);
    if (side != 0 && j_REP == 1) {
      std::int32_t ii = 0, jj = 0, f = 0;
      drift3d_find_cell(w.xc, w.yc, ii, jj, f);
      ii = std::clamp(ii, 1, std::max(ni, 1));  // through the side face of an interior column
      const int r = side == 3 ? ny : 1;
      const double x = 0.5 * (XP(ii, r, 1) + XP(ii + 1, r, 1));
      const double y = 0.5 * (YP(ii, r, 1) + YP(ii + 1, r, 1));
      translate(w, x, y);
    }
  }
}

}  // namespace fluvia
