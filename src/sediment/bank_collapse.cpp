#include "sediment/bank_collapse.hpp"

#include <cmath>

#include "boundary/end_elevation.hpp"
#include "boundary/ghost_fill.hpp"
#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/grid_input.hpp"

namespace fluvia {

namespace {

bool interior(int i, int j) { return i >= 1 && i <= ni && j >= 1 && j <= nj; }

// Interior cell that a ghost cell beyond a periodic end images; the cell
// itself when it is interior or not a periodic image.
void periodic_image(int i, int j, int& ii, int& jj) {
  ii = i;
  jj = j;
  if (i_REP == 1 && (i < 1 || i > ni)) {
    ii = (i < 1) ? i + (nx - 1) : i - (nx - 1);
    if (i_MR == 1) jj = ny - j;
  } else if (j_REP == 1 && (j < 1 || j > nj)) {
    jj = (j < 1) ? j + (ny - 1) : j - (ny - 1);
  }
}

// Brings a ghost neighbour up to date with the interior cell it copies, so
// that slopes across periodic ends and side walls see the current bed.
void refresh_ghost(int i, int j) {
  if (interior(i, j)) return;
  if (i_REP == 1 && (i < 1 || i > ni)) {
    int ii, jj;
    periodic_image(i, j, ii, jj);
    zb(i, j) = zb(ii, jj) + ((i < 1) ? dz_x_pbc : -dz_x_pbc);
  } else if (j_REP == 1 && (j < 1 || j > nj)) {
    int ii, jj;
    periodic_image(i, j, ii, jj);
    zb(i, j) = zb(ii, jj);
  } else if (j_REP == 0 && j_SBC == 1) {
    if (j == 0 && j_SBCr == 1) zb(i, 0) = zb(i, 1);
    if (j == ny && j_SBCl == 1) zb(i, ny) = zb(i, ny - 1);
  }
}

// Adds dz to the bed of a cell and, for a periodic ghost, to its image.
void add_bed(int i, int j, double dz) {
  zb(i, j) += dz;
  int ii, jj;
  periodic_image(i, j, ii, jj);
  if (ii != i || jj != j) zb(ii, jj) += dz;
}

// Ghost bed after a sweep.
void bed_ghosts() {
  if (i_REP == 0) {
    EBCx_zb_dn();
  } else if (i_REP == 1) {
    PBCx3D(zb.view(), -1, nx + 1, -2, ny + 1, 1, 1, "ZnC+");
  } else {
    fatal_stop("i_REP error in cBANK !!!!!!");
  }
  if (j_REP == 0) {
    if (j_SBC == 1) {
      SBCy3D(zb.view(), -1, nx + 1, -2, ny + 1, 1, 1, "nC+");
    } else if (j_SBC != 0) {
      fatal_stop("j_SBC error in cBANK !!!!!!");
    }
  } else if (j_REP == 1) {
    PBCy3D(zb.view(), -1, nx + 1, -2, ny + 1, 1, 1, "nnC+");
  } else {
    fatal_stop("j_REP error in cBANK !!!!!!");
  }
}

}  // namespace

int cBANK(std::int32_t kt) {
  const double mu = std::tan(TH_REP);
  const double S_c = 1.001 * mu;
  const int i_in = (i_CLOSED == 1 || i_REP == 1) ? 1 : 2;
  const bool show = k_disp > 0 && kt % k_disp == 0;
  static constexpr int di[4] = {-1, 1, 0, 0};  // west, east, south, north
  static constexpr int dj[4] = {0, 0, -1, 1};

  int slumps = 0;
  for (int sweep = 1;; ++sweep) {
    int IBANK = 0;
    if (show) print_line("cBANK LOOP = ", sweep);
    if (sweep > i_cBANK_loop) break;

    double slpmax = 0.0;
    for (int j = 1; j <= nj; ++j) {
      for (int i = i_in; i <= ni; ++i) {
        if (LCB(i, j, 1) != 0) continue;
        // Steepest open neighbour; ties keep the earlier direction.
        int dir = -1;
        double smax = 0.0, s_dir = 0.0, d_dir = 0.0;
        for (int n = 0; n < 4; ++n) {
          const int in = i + di[n], jn = j + dj[n];
          if (LCB(in, jn, 1) != 0) continue;
          refresh_ghost(in, jn);
          const double dx = xpc(i, j) - xpc(in, jn), dy = ypc(i, j) - ypc(in, jn);
          const double d = std::sqrt(dx * dx + dy * dy);
          const double s = (zb(i, j) - zb(in, jn)) / d;
          if (std::fabs(s) > 0.0 && std::fabs(s) > smax) {
            smax = std::fabs(s);
            dir = n;
            s_dir = s;
            d_dir = d;
          }
        }
        slpmax = smax;
        if (!(smax > S_c)) continue;

        ++IBANK;
        const int in = i + di[dir], jn = j + dj[dir];
        const bool p_gives = s_dir >= 0.0;
        const int iD = p_gives ? i : in, jD = p_gives ? j : jn;
        const int iR = p_gives ? in : i, jR = p_gives ? jn : j;
        const double ratio = area2d(iD, jD) / area2d(iR, jR);
        double dz = (zb(iD, jD) - zb(iR, jR) - d_dir * mu) / (1.0 + ratio);
        // A non-erodible donor gives at most what is left above its
        // non-erodible level.
        int iDi, jDi;
        periodic_image(iD, jD, iDi, jDi);
        if (LUE(iDi, jDi) == 1) {
          const double left = zb(iDi, jDi) - zb0(iDi, jDi);
          if (left < dz) dz = (left > 0.0) ? left : 0.0;
        }
        add_bed(iD, jD, -dz);
        add_bed(iR, jR, dz * ratio);
      }
      if (i_REP == 0) {
        zb(0, j) = zb0(0, j);
        zb(-1, j) = zb0(-1, j);
      }
    }
    bed_ghosts();
    if (show) {
      print_line(" IBANK  = ", IBANK);
      print_line(" SLPMAX = ", slpmax);
    }
    slumps += IBANK;
    if (IBANK <= 0) break;
  }

  // Erodible layer of the new bed.
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) ELB(i, j) = zb(i, j) - zb0(i, j);
  if (i_REP == 0) {
    // Open channel: the upstream ghosts lie at the non-erodible level, the
    // downstream ones repeat the last cell. A closed channel repeats its
    // end cells at both ends.
    for (int j = 1; j <= nj; ++j) {
      const double up = (i_CLOSED == 0) ? 0.0 : ELB(1, j);
      ELB(-1, j) = up;
      ELB(0, j) = up;
      ELB(nx, j) = ELB(ni, j);
      ELB(nx + 1, j) = ELB(ni, j);
    }
  } else if (i_REP == 1) {
    PBCx3D(ELB.view(), -1, nx + 1, -2, ny + 1, 1, 1, "nnC+");
  } else {
    fatal_stop("i_REP error in cBANK !!!!!!");
  }
  if (j_REP == 1) {
    PBCy3D(ELB.view(), -1, nx + 1, -2, ny + 1, 1, 1, "nnC+");
  } else if (j_SBC == 1) {
    SBCy3D(ELB.view(), -1, nx + 1, -2, ny + 1, 1, 1, "nC+");
  }
  return slumps;
}

}  // namespace fluvia
