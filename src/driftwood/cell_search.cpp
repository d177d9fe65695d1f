#include "driftwood/cell_search.hpp"

#include <algorithm>

#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"

namespace fluvia {

namespace {

// Line function of the line through (xa, ya) and (xb, yb) at (x, y).
inline double side(double xa, double ya, double xb, double yb, double x, double y) {
  return (ya - yb) * x + (xb - xa) * y + xa * yb - xb * ya;
}

// True when the point p and the reference r lie strictly on opposite sides
// of the line through a and b.
inline bool apart(double xa, double ya, double xb, double yb, double xr, double yr, double xp,
                  double yp) {
  return side(xa, ya, xb, yb, xr, yr) * side(xa, ya, xb, yb, xp, yp) < 0.0;
}

// True when no edge of cell (i, j) separates the point from the middle of
// the cell's diagonal.
bool holds(int i, int j, double x, double y) {
  const auto X = XP.view().level(1);
  const auto Y = YP.view().level(1);
  const double x1 = X(i, j), y1 = Y(i, j);
  const double x2 = X(i + 1, j), y2 = Y(i + 1, j);
  const double x3 = X(i + 1, j + 1), y3 = Y(i + 1, j + 1);
  const double x4 = X(i, j + 1), y4 = Y(i, j + 1);
  const double xm = 0.5 * (x1 + x3), ym = 0.5 * (y1 + y3);
  return !apart(x1, y1, x2, y2, xm, ym, x, y) && !apart(x2, y2, x3, y3, xm, ym, x, y) &&
         !apart(x3, y3, x4, y4, xm, ym, x, y) && !apart(x4, y4, x1, y1, xm, ym, x, y);
}

inline bool in_scan(int i, int j) { return i >= -1 && i <= nx && j >= -1 && j <= ny; }

// Squared distance from (x, y) to the segment from (xa, ya) to (xb, yb).
double segment_dist2(double xa, double ya, double xb, double yb, double x, double y) {
  const double ex = xb - xa, ey = yb - ya;
  const double l2 = ex * ex + ey * ey;
  double t = l2 > 0.0 ? ((x - xa) * ex + (y - ya) * ey) / l2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  const double dx = x - (xa + t * ex), dy = y - (ya + t * ey);
  return dx * dx + dy * dy;
}

// Row j = -1 .. ny whose segment of node column c lies nearest to the point
// (the first of equally near ones): the row beside which a point beyond an
// end lies.
int row_beside(int c, double x, double y) {
  const auto X = XP.view().level(1);
  const auto Y = YP.view().level(1);
  int best = -1;
  double dmin = 0.0;
  for (int j = -1; j <= ny; ++j) {
    const double d = segment_dist2(X(c, j), Y(c, j), X(c, j + 1), Y(c, j + 1), x, y);
    if (j == -1 || d < dmin) {
      dmin = d;
      best = j;
    }
  }
  return best;
}

// Column i = -1 .. nx whose segment of node row r lies nearest to the point.
int column_beside(int r, double x, double y) {
  const auto X = XP.view().level(1);
  const auto Y = YP.view().level(1);
  int best = -1;
  double dmin = 0.0;
  for (int i = -1; i <= nx; ++i) {
    const double d = segment_dist2(X(i, r), Y(i, r), X(i + 1, r), Y(i + 1, r), x, y);
    if (i == -1 || d < dmin) {
      dmin = d;
      best = i;
    }
  }
  return best;
}

}  // namespace

void drift3d_find_cell_near(double x, double y, std::int32_t hi, std::int32_t hj,
                            std::int32_t& ipt, std::int32_t& jpt, std::int32_t& i_out_dom) {
  if (in_scan(hi, hj)) {
    for (int r = 0; r <= 2; ++r) {
      for (int j = hj - r; j <= hj + r; ++j)
        for (int i = hi - r; i <= hi + r; ++i) {
          // Only the ring at distance r.
          if (j != hj - r && j != hj + r && i != hi - r && i != hi + r) continue;
          if (!in_scan(i, j) || !holds(i, j, x, y)) continue;
          // Earlier neighbours in the scan order may hold it too (edges and
          // corners they share with this cell).
          const int ci[4] = {i - 1, i, i + 1, i - 1}, cj[4] = {j - 1, j - 1, j - 1, j};
          ipt = i;
          jpt = j;
          for (int n = 0; n < 4; ++n)
            if (in_scan(ci[n], cj[n]) && holds(ci[n], cj[n], x, y)) {
              ipt = ci[n];
              jpt = cj[n];
              break;
            }
          i_out_dom = 0;
          return;
        }
    }
  }
  drift3d_find_cell(x, y, ipt, jpt, i_out_dom);
}

void drift3d_find_cell(double x, double y, std::int32_t& ipt, std::int32_t& jpt,
                       std::int32_t& i_out_dom) {
  const auto X = XP.view().level(1);
  const auto Y = YP.view().level(1);

  // Scan of the interior and ghost cells.
  for (int j = -1; j <= ny; ++j) {
    for (int i = -1; i <= nx; ++i) {
      const double x1 = X(i, j), y1 = Y(i, j);
      const double x2 = X(i + 1, j), y2 = Y(i + 1, j);
      const double x3 = X(i + 1, j + 1), y3 = Y(i + 1, j + 1);
      const double x4 = X(i, j + 1), y4 = Y(i, j + 1);
      const double xm = 0.5 * (x1 + x3), ym = 0.5 * (y1 + y3);
      if (apart(x1, y1, x2, y2, xm, ym, x, y)) continue;
      if (apart(x2, y2, x3, y3, xm, ym, x, y)) continue;
      if (apart(x3, y3, x4, y4, xm, ym, x, y)) continue;
      if (apart(x4, y4, x1, y1, xm, ym, x, y)) continue;
      ipt = i;
      jpt = j;
      i_out_dom = 0;
      return;
    }
  }

  // Beyond the upstream end: the line of node column 1.
  for (int j = -1; j <= ny; ++j) {
    const double xr = 0.5 * (X(1, j) + X(2, j + 1)), yr = 0.5 * (Y(1, j) + Y(2, j + 1));
    if (apart(X(1, j), Y(1, j), X(1, j + 1), Y(1, j + 1), xr, yr, x, y)) {
      i_out_dom = 1;
      ipt = 0;
      jpt = row_beside(1, x, y);
      return;
    }
  }
  // Beyond the downstream end: the line of node column nx.
  for (int j = -1; j <= ny; ++j) {
    const double xr = 0.5 * (X(ni, j) + X(nx, j + 1)), yr = 0.5 * (Y(ni, j) + Y(nx, j + 1));
    if (apart(X(nx, j + 1), Y(nx, j + 1), X(nx, j), Y(nx, j), xr, yr, x, y)) {
      i_out_dom = 2;
      ipt = nx;
      jpt = row_beside(nx, x, y);
      return;
    }
  }
  // Beyond the side of node row 1.
  for (int i = -1; i <= nx; ++i) {
    const double xr = 0.5 * (X(i, 1) + X(i + 1, 2)), yr = 0.5 * (Y(i, 1) + Y(i + 1, 2));
    if (apart(X(i, 1), Y(i, 1), X(i + 1, 1), Y(i + 1, 1), xr, yr, x, y)) {
      i_out_dom = 3;
      ipt = column_beside(1, x, y);
      jpt = 0;
      return;
    }
  }
  // Beyond the side of node row ny.
  for (int i = -1; i <= nx; ++i) {
    const double xr = 0.5 * (X(i, nj) + X(i + 1, ny)), yr = 0.5 * (Y(i, nj) + Y(i + 1, ny));
    if (apart(X(i, ny), Y(i, ny), X(i + 1, ny), Y(i + 1, ny), xr, yr, x, y)) {
      i_out_dom = 4;
      ipt = column_beside(ny, x, y);
      jpt = ny;
      return;
    }
  }

  print_line("we cannot find cell inside particle !!!!!");
  print_line("xpt,ypt=", x, y);
  stop_with_status(1);
}

}  // namespace fluvia
