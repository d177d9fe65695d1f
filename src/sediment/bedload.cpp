#include "sediment/bedload.hpp"

#include <cmath>

#include "boundary/ghost_fill.hpp"
#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "sediment/sed_para.hpp"

namespace fluvia {

namespace {

// Work arrays on the plan box, kept between calls so that no bed step
// allocates; zeroed at the start of every call.
struct BedloadWork {
  Array2<double> qbGU_c, qbYI_c, qbm_c;
};

BedloadWork& work() {
  static BedloadWork w;
  const Box<2> b = plan_box();
  if (!w.qbGU_c.allocated() || !(w.qbGU_c.box() == b)) {
    w.qbGU_c.allocate("qbGU_c", b);
    w.qbYI_c.allocate("qbYI_c", b);
    w.qbm_c.allocate("qbm_c", b);
  }
  return w;
}

// Transport rate of the bottom cell (i,j) and the quantities the direction
// needs. q = 0 marks a cell that carries nothing.
struct CellRate {
  double q = 0.0;
  double Uc = 0.0, Vc = 0.0, speed = 0.0;
  double tau = 0.0;
};

CellRate cell_rate(int i, int j, double mu) {
  CellRate c;
  const double us = us_bed(i, j);
  if (LCB(i, j, 1) != 0 || us < 1e-9) return c;

  c.Uc = 0.5 * (U_up(i, j, 1) + U_up(i + 1, j, 1));
  c.Vc = 0.5 * (V_vp(i, j, 1) + V_vp(i, j + 1, 1));
  c.speed = std::sqrt((g22_c(i, j, 1) * c.Vc + 2.0 * c.Uc * g12_c(i, j, 1)) * c.Vc +
                      g11_c(i, j, 1) * c.Uc * c.Uc);
  const double gsd = s_sed * 9.81 * DM0;
  c.tau = us * us / gsd;
  const double r = (us < 1e-8) ? 0.0 : c.speed / us;
  if (c.tau < Tsc) return c;

  const double R = std::sqrt(gsd * DM0 * DM0);
  const double f = f_expo(i, j);
  switch (i_BEDL) {
    case 1: {
      const double e = c.tau - Tsc;
      c.q = 8.0 * f * R * std::sqrt(e) * e;
      break;
    }
    case 2:
      c.q = f * R * std::pow(c.tau, 1.5) * (r / mu) * (1.0 - Tsc / c.tau) * (1.0 - std::sqrt(Tsc / c.tau));
      break;
    case 3: {
      // Threshold raised on an uphill bed, lowered downhill.
      const double S = (c.Uc * DZDGUc(i, j, 1) + c.Vc * DZDYIc(i, j, 1)) / c.speed;
      const double tce = Tsc * (1.0 + S / mu);
      const double A = std::sqrt(Tsc) * (1.0 + S / (2.0 * mu));
      const double st = std::sqrt(c.tau);
      if (std::fmax(0.0, tce) > c.tau || std::fmax(0.0, A) > st) {
        c.q = 0.0;
      } else {
        // On a bed rising along the flow more steeply than the angle of
        // repose the last factor turns negative; the grains then do not
        // move, they are not carried uphill.
        c.q = std::fmax(0.0, f * R * (r / mu) * (c.tau - tce) * (st - A) * (1.0 - S / mu));
      }
      break;
    }
    default:
      fatal_stop("i_BEDL selection error in BEDLOAD_WTNB_KP_UP !!!");
  }
  return c;
}

// End copies of an open channel, once per row of faces.
void open_end_faces_u(int j) {
  qb_up(0, j) = qb_up(1, j);
  qb_up(-1, j) = qb_up(1, j);
  qb_up(nx + 1, j) = qb_up(nx, j);
}
void open_end_faces_v(int j) {
  qb_vp(-1, j) = 0.0;
  qb_vp(0, j) = 0.0;
  qb_vp(nx, j) = 0.0;
  qb_vp(nx + 1, j) = 0.0;
}

// Ghost faces from the periodic copies and side walls.
void ghost_faces() {
  const auto u = qb_up.view();
  const auto v = qb_vp.view();
  if (i_REP == 1) {
    PBCx3D(u, -1, nx + 1, -1, ny + 1, 1, 1, "nnC+");
    PBCx3D(v, -1, nx + 1, -1, ny + 1, 1, 1, "nnG-");
  }
  if (j_REP == 1) {
    PBCy3D(u, -1, nx + 1, -1, ny + 1, 1, 1, "nnG-");
    PBCy3D(v, -1, nx + 1, -1, ny + 1, 1, 1, "nnC+");
  }
  if (j_SBC == 1) {
    SBCy3D(u, -1, nx + 1, -1, ny + 1, 1, 1, "nC+");
    SBCy3D(v, -1, nx + 1, -1, ny + 1, 1, 1, "nG-");
  }
}

}  // namespace

void BEDLOAD_WTNB_KP_UP() {
  BedloadWork& w = work();
  const auto qG = w.qbGU_c.view();
  const auto qY = w.qbYI_c.view();
  w.qbGU_c.zero();
  w.qbYI_c.zero();
  qb_up.zero();
  qb_vp.zero();

  const double mu = std::tan(TH_REP);
  for (int j = 1; j <= nj; ++j) {
    for (int i = 1; i <= ni; ++i) {
      const CellRate c = cell_rate(i, j, mu);
      if (c.q == 0.0) continue;
      const double eU = c.Uc / c.speed;
      const double eV = c.Vc / c.speed;
      const double K = (us_bed(i, j) < 1e-8) ? 0.0 : std::sqrt(Tsc / c.tau) / mu;
      const double dzx = DZDGUc(i, j, 1), dzy = DZDYIc(i, j, 1);
      const double Gx = gi11_c(i, j, 1) * dzx + gi12_c(i, j, 1) * dzy;
      const double Gy = gi21_c(i, j, 1) * dzx + gi22_c(i, j, 1) * dzy;
      qG(i, j) = c.q * (eU - K * Gx);
      qY(i, j) = c.q * (eV - K * Gy);
    }
  }
  cBCn2D(qG, "b", "cen", "+-+");
  cBCn2D(qY, "b", "cen", "-+-");

  for (int j = 1; j <= nj; ++j) {
    for (int i = 1; i <= nx; ++i) {
      if (LCB(i - 1, j, 1) + LCB(i, j, 1) != 0) {
        qb_up(i, j) = 0.0;
      } else {
        qb_up(i, j) = (U_up(i, j, 1) >= 0.0) ? qG(i - 1, j) : qG(i, j);
      }
    }
    if (i_REP == 0) open_end_faces_u(j);
  }
  for (int j = 1; j <= ny; ++j) {
    for (int i = 1; i <= ni; ++i) {
      if (LCB(i, j - 1, 1) + LCB(i, j, 1) != 0) {
        qb_vp(i, j) = 0.0;
      } else {
        qb_vp(i, j) = (V_vp(i, j, 1) >= 0.0) ? qY(i, j - 1) : qY(i, j);
      }
    }
    if (i_REP == 0) open_end_faces_v(j);
  }
  ghost_faces();
}

void BEDLOAD_WTNB_KP_face() {
  BedloadWork& w = work();
  const auto qm = w.qbm_c.view();
  w.qbm_c.zero();
  qb_up.zero();
  qb_vp.zero();

  const double mu = std::tan(TH_REP);
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) qm(i, j) = cell_rate(i, j, mu).q;
  cBCn2D(qm, "b", "cen", "+-+");

  const double gsd = s_sed * 9.81 * DM0;
  // Slope factor of a face from the mean friction velocity of its two cells.
  const auto slope_factor = [&](double us_a, double us_b) {
    if (us_a + us_b < 2e-8) return 0.0;
    const double usf = 0.5 * (us_a + us_b);
    const double tauf = usf * usf / gsd;
    return std::sqrt(Tsc / tauf) / mu;
  };

  for (int j = 1; j <= nj; ++j) {
    for (int i = 1; i <= nx; ++i) {
      double q = 0.0;
      if (LCB(i - 1, j, 1) + LCB(i, j, 1) == 0) {
        const double Uf = U_up(i, j, 1);
        const double Vf = 0.25 * (V_vp(i - 1, j, 1) + V_vp(i, j, 1) + V_vp(i - 1, j + 1, 1) + V_vp(i, j + 1, 1));
        const double speed = std::sqrt((g22_up(i, j, 1) * Vf + 2.0 * Uf * g12_up(i, j, 1)) * Vf +
                                       g11_up(i, j, 1) * Uf * Uf);
        if (!(speed < 1e-8)) {
          const double Kf = slope_factor(us_bed(i - 1, j), us_bed(i, j));
          const double Gx = gi11_up(i, j, 1) * DZDGU_up(i, j, 1) + gi12_up(i, j, 1) * DZDYI_up(i, j, 1);
          q = 0.5 * (qm(i - 1, j) + qm(i, j)) * (Uf / speed - Kf * Gx);
          if (std::isnan(q)) {
            // The face, then what made its flux: the two cell rates, the
            // face velocity components and speed, the slope factor and the
            // bed gradient.
            print_line("qb_up nan in BEDLOAD_WTNB_KP_face", i, j, qm(i - 1, j), qm(i, j), Uf, Vf, speed, Kf, Gx);
            stop_with_status(1);
          }
        }
      }
      qb_up(i, j) = q;
    }
    if (i_REP == 0) open_end_faces_u(j);
  }
  for (int j = 1; j <= ny; ++j) {
    for (int i = 1; i <= ni; ++i) {
      double q = 0.0;
      if (LCB(i, j - 1, 1) + LCB(i, j, 1) == 0) {
        const double Vf = V_vp(i, j, 1);
        const double Uf = 0.25 * (U_up(i, j - 1, 1) + U_up(i + 1, j - 1, 1) + U_up(i, j, 1) + U_up(i + 1, j, 1));
        const double speed = std::sqrt((g22_vp(i, j, 1) * Vf + 2.0 * Uf * g12_vp(i, j, 1)) * Vf +
                                       g11_vp(i, j, 1) * Uf * Uf);
        if (!(speed < 1e-8)) {
          const double Kf = slope_factor(us_bed(i, j - 1), us_bed(i, j));
          const double Gy = gi21_vp(i, j, 1) * DZDGU_vp(i, j, 1) + gi22_vp(i, j, 1) * DZDYI_vp(i, j, 1);
          q = 0.5 * (qm(i, j - 1) + qm(i, j)) * (Vf / speed - Kf * Gy);
        }
      }
      qb_vp(i, j) = q;
    }
    if (i_REP == 0) open_end_faces_v(j);
  }
  ghost_faces();
}

}  // namespace fluvia
