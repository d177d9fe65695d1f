// Log supply: new logs placed in their supply cells at the water surface.
#include "driftwood/supply.hpp"

#include <cmath>

#include "common/console.hpp"
#include "common/runtime.hpp"
#include "driftwood/cell_search.hpp"
#include "driftwood/wood.hpp"
#include "fields/fields.hpp"

namespace fluvia {

double drift3d_draft(double d, double rho) {
  const double r = d / 2.0;
  const double target = rho / 1000.0;
  double lo = 0.0, hi = 2.0 * r;
  do {
    const double t = (lo + hi) / 2.0;
    const double f = t * t * (3.0 * r - t) / (4.0 * r * r * r);
    if (target > f) {
      lo = t;
    } else {
      hi = t;
    }
  } while (std::abs(hi - lo) > 1e-6);
  return (lo + hi) / 2.0;
}

namespace {

constexpr double pi4 = 0.7853981633975;       // pi/4
constexpr double pi6 = 0.5235987755983333;    // pi/6
constexpr double two_pi = 6.28318530718;

enum class Model { chain, cluster };

// Orientation of one trial: a turn about the vertical (chains), or turns
// about z, the turned y and the turned x axis (clusters).
void orient(Model model, wood_type& w) {
  if (model == Model::chain) {
    const double th = (i_DRI_set_random == 1) ? two_pi * random_uniform()
                                              : dri_ini_angle * two_pi / 360.0;
    w.q0 = std::cos(th / 2.0);
    w.q1 = 0.0;
    w.q2 = 0.0;
    w.q3 = std::sin(th / 2.0);
    return;
  }
  double th1 = dri_ini_angle * two_pi / 360.0, th2 = 0.0, th3 = 0.0;
  if (i_DRI_set_random != 0) {
    th1 = two_pi * random_uniform();
    th2 = two_pi * random_uniform();
    th3 = two_pi * random_uniform();
  }
  const double a = th1 / 2.0, b = th2 / 2.0, c = th3 / 2.0;
  const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
  const double cc = std::cos(c), sc = std::sin(c);
  w.q0 = ca * cb * cc + sa * sb * sc;
  w.q1 = ca * cb * sc - sa * sb * cc;
  w.q2 = ca * sb * cc + sa * cb * sc;
  w.q3 = sa * cb * cc - ca * sb * sc;
}

// Spheres per chain log: m_nsp, or as many log diameters as fit in the
// length; -1 for an unknown choice.
std::int32_t chain_spheres() {
  if (i_nsp == 0) return m_nsp;
  if (i_nsp == 1) return drift3d_chain_count();
  return -1;
}

// Sphere diameter of a chain of n spheres: the sphere of the log volume per
// sphere (a log without spheres has none).
double chain_sphere_diameter(std::int32_t n) {
  return (n >= 1) ? std::cbrt((pi4 * dn_diam * dn_diam * dn_len / n) / pi6) : 0.0;
}

// Body data of a new log of the given model.
void body(Model model, wood_type& w) {
  w.len = dn_len;
  w.rho = rho_dn;
  if (model == Model::chain) {
    w.dlog = dn_diam;
    w.nsp = chain_spheres();
    if (w.nsp < 0) fatal_stop("i_nsp selection error !!!");
    w.dsp = chain_sphere_diameter(w.nsp);
    w.msp = w.rho * pi6 * w.dsp * w.dsp * w.dsp;
    w.isp = w.msp * 0.4 * (w.dsp / 2.0) * (w.dsp / 2.0);
  } else {
    w.nsp = m_nsp;
    w.dsp = dn_diam;
    w.dlog = dn_diam;
    w.msp = rho_dn * pi6 * dn_diam * dn_diam * dn_diam;
    w.isp = w.msp * 0.4 * (dn_diam / 2.0) * (dn_diam / 2.0);
  }
  // The records were sized for this many spheres; never go past them.
  w.nsp = std::clamp<std::int32_t>(w.nsp, 0, nsp_cap);
  w.uc = w.vc = w.wc = 0.0;
  w.omx = w.omy = w.omz = 0.0;
}

// Sphere centres of one trial from the centre, orientation and offsets.
void place_spheres_offsets(Model model, wood_type& w) {
  for (int s = 1; s <= w.nsp; ++s) {
    if (model == Model::chain) {
      w.rbx(s) = ((s - 1) + 0.5) * dn_len / w.nsp - w.len / 2.0;
      w.rby(s) = 0.0;
      w.rbz(s) = 0.0;
    } else {
      w.rbx(s) = x_arbit(s);
      w.rby(s) = y_arbit(s);
      w.rbz(s) = z_arbit(s);
    }
  }
}

// New log n in cell (i, j): body, position, trials. Returns false when the
// log was given up for overlapping spheres (pending mode only).
bool place_log(Model model, bool pending, int n, int i, int j) {
  wood_type& w = wood(n);
  body(model, w);

  double b = 0.5, c = 0.5;
  if (i_DRI_set_random == 1) {
    b = random_uniform();
    c = random_uniform();
  }
  w.xc = XP(i, j, 1) + b * DXDGUc(i, j, 1) + c * DXDYIc(i, j, 1);
  w.yc = YP(i, j, 1) + b * DYDGUc(i, j, 1) + c * DYDYIc(i, j, 1);
  const double floating = zpc(i, j) - dri_draft + w.dsp / 2.0;
  if (model == Model::chain) {
    w.zc = (pending || i_DRI_2d != 0) ? floating : zpc(i, j) + (n - 1) * dn_diam;
  } else {
    w.zc = pending ? zpc(i, j) : zpc(i, j) + (n - 1) * 1.1 * dn_len;
  }
  place_spheres_offsets(model, w);

  Mat3 R{};
  for (int t = 1; t <= 100; ++t) {
    orient(model, w);
    quat_to_matrix(w, R);
    bool in_obstacle = false;
    bool retry = false;
    for (int s = 1; s <= w.nsp; ++s) {
      if (model == Model::chain) {
        w.xs(s) = w.xc + m3(R, 1, 1) * w.rbx(s);
        w.ys(s) = w.yc + m3(R, 2, 1) * w.rbx(s);
        w.zs(s) = (i_DRI_2d == 0) ? w.zc + m3(R, 3, 1) * w.rbx(s) : w.zc;
      } else {
        const double rx = w.rbx(s), ry = w.rby(s), rz = w.rbz(s);
        w.xs(s) = w.xc + m3(R, 1, 1) * rx + m3(R, 1, 2) * ry + m3(R, 1, 3) * rz;
        w.ys(s) = w.yc + m3(R, 2, 1) * rx + m3(R, 2, 2) * ry + m3(R, 2, 3) * rz;
        w.zs(s) = w.zc + m3(R, 3, 1) * rx + m3(R, 3, 2) * ry + m3(R, 3, 3) * rz;
      }
      std::int32_t ip = 0, jp = 0, flag = 0;
      drift3d_find_cell(w.xs(s), w.ys(s), ip, jp, flag);
      if (pending && LDR_exist(ip, jp) > 0) {
        if (t < 100) {
          retry = true;
          break;
        }
        print_line("driftwood was not able to be supplied due to overlapping !!!!");
        return false;
      }
      if (LCB(ip, jp, nl) == 1) {
        in_obstacle = true;
        if (t < 100) {
          retry = true;
          break;
        }
      }
    }
    if (retry) continue;
    if (!in_obstacle) {
      print_line("number of trial for set driftwood=", t, " n_dri=", n);
    } else if (model == Model::chain && pending) {
      print_line("part of wood initially inside obstacle! n_dri=", n);
    } else if (model == Model::cluster && pending) {
      print_line("part of wood initially inside obstacle!(continue)! n_dri=", n);
    } else {
      print_line("part of driftwood initially inside obstacle!! (continue)! n_dri=", n);
    }
    break;
  }
  return true;
}

// Sphere state of a placed log; counts its spheres per cell when pending.
void init_spheres(bool pending, wood_type& w) {
  for (int s = 1; s <= w.nsp; ++s) {
    w.xs0(s) = w.xsp(s) = w.xs1(s) = w.xs(s);
    w.ys0(s) = w.ysp(s) = w.ys1(s) = w.ys(s);
    w.zs0(s) = w.zsp(s) = w.zs1(s) = w.zs(s);
    std::int32_t ip = 0, jp = 0, flag = 0;
    drift3d_find_cell(w.xs1(s), w.ys1(s), ip, jp, flag);
    w.i_out_dom(s) = flag;
    w.ipt(s) = ip;
    w.jpt(s) = jp;
    w.kpt(s) = nl;
    if (pending) LDR_exist(ip, jp) += 1;
    w.us(s) = w.vs(s) = w.ws(s) = 0.0;
    w.fcx(s) = w.fcy(s) = w.fcz(s) = 0.0;
    w.mcx(s) = w.mcy(s) = w.mcz(s) = 0.0;
    w.acx(s) = w.acy(s) = w.acz(s) = 0.0;
    w.aux_x(s) = w.aux_y(s) = w.aux_z(s) = 0.0;
    w.aux0_x(s) = w.aux0_y(s) = w.aux0_z(s) = 0.0;
  }
}

void supply(Model model, bool pending) {
  if (drift_seed_from_clock) random_seed_clock();
  dri_draft = drift3d_draft(dn_diam, rho_dn);
  for (int j = 1; j <= nj; ++j) {
    for (int i = 1; i <= ni; ++i) {
      const int m = pending ? LDR_pend(i, j) : LDR(i, j);
      for (int l = 1; l <= m; ++l) {
        const int n = n_dri + 1;
        if (n > max_drift) {
          print_line("number of driftwodd exceeds \"max_drift\" !!!!!!");
          return;
        }
        if (!place_log(model, pending, n, i, j)) break;  // the cell waits
        if (pending) LDR_pend(i, j) -= 1;
        init_spheres(pending, wood(n));
        n_dri = n;
      }
    }
  }
}

}  // namespace

bool drift3d_model_sphere(double& dsp, double& msp) {
  dsp = msp = 0.0;
  std::int32_t n = 0;
  if (i_DRIFT == 3) {
    n = chain_spheres();
    dsp = chain_sphere_diameter(n);
  } else if (i_DRIFT == 4) {
    n = m_nsp;
    dsp = dn_diam;
  }
  if (n < 1 || !(dsp > 0.0)) return false;
  msp = rho_dn * pi6 * dsp * dsp * dsp;
  return true;
}

void drift3d_set_chain() { supply(Model::chain, false); }
void drift3d_set_chain_pend() { supply(Model::chain, true); }
void drift3d_set_arbit() { supply(Model::cluster, false); }
void drift3d_set_arbit_pend() { supply(Model::cluster, true); }

}  // namespace fluvia
