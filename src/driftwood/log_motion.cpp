#include "driftwood/log_motion.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/console.hpp"
#include "driftwood/cell_search.hpp"
#include "driftwood/contacts.hpp"
#include "driftwood/obstacle_contact.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"

namespace fluvia {

namespace {

constexpr double g_acc = 9.81;
constexpr double pi6 = 0.5235987755983333;      // pi/6
constexpr double pi4 = 0.7853981633975;         // pi/4
constexpr double rho_pi6 = 523.5987755983333;   // 1000 pi/6

// Work matrices of one log: inertia tensor, its inverse, rotation.
Mat3 t_inertia{}, r_inertia{}, rot{};

void print_mat(const char* label, const Mat3& M) {
  print_line(label, M[0], M[1], M[2], M[3], M[4], M[5], M[6], M[7], M[8]);
}

// Sphere drag coefficient of the log motion: 0 below Re = 1.
double motion_cd(double d, double absU) {
  if (i_CD != 0) return CD_drft;
  double re = d * 1e6 * absU;
  if (re < 1e-8) re = 1e-8;
  if (re < 1.0) return 0.0;
  if (re < 1000.0) return (24.0 / re) * (1.0 + 0.15 * std::pow(re, 0.687));
  return 24.0 / re + 0.4;
}

// Velocity of sphere m of log n over the sub-step (free motion under the
// flow, gravity, buoyancy, the bed and, with i_DRI_imp = 1, the contacts).
void sphere_velocity(int n, wood_type& w, int m, const double e[3]) {
  const double dtm = dt_dem;
  const double d = w.dsp;
  const int ns = w.nsp;
  const int i = w.ipt(m), j = w.jpt(m), k = std::max(w.kpt(m), 1);
  const double xs = w.xs(m), ys = w.ys(m), zs = w.zs(m);
  const double us = w.us(m), vs = w.vs(m), ws = w.ws(m);

  // Fluid velocity: inverse squared distance weights of the cell's nodes.
  double sw = 0.0, su = 0.0, sv = 0.0, swz = 0.0;
  for (int kk = k; kk <= k + 1; ++kk)
    for (int jj = j; jj <= j + 1; ++jj)
      for (int ii = i; ii <= i + 1; ++ii) {
        const double dx = xs - XP(ii, jj, kk), dy = ys - YP(ii, jj, kk), dz = zs - ZP(ii, jj, kk);
        const double wt = 1.0 / std::max(dx * dx + dy * dy + dz * dz, 1e-8);
        sw += wt;
        su += wt * up(ii, jj, kk);
        sv += wt * vp(ii, jj, kk);
        swz += wt * wp(ii, jj, kk);
      }
  double uf = su / sw, vf = sv / sw, wf = swz / sw;
  if (i_random_walk == 1 && i >= 1 && i <= ni && j >= 1 && j <= nj && k >= 1 && k <= nl) {
    uf += rw_u(i, j, k);
    vf += rw_v(i, j, k);
    wf += rw_w(i, j, k);
  }
  if (std::isnan(uf)) {
    print_line("u_pt", uf, i, j, k);
    pause_enter();
  }

  // Flow acceleration at the cell centre, Cartesian.
  const double AU = dUdt_up(i, j, k) + dUdt_up(i + 1, j, k);
  const double AV = dVdt_vp(i, j, k) + dVdt_vp(i, j + 1, k);
  const double AW = dWdt_wp(i, j, k) + dWdt_wp(i, j, k + 1);
  const double ax = 0.5 * (DXDGUc(i, j, k) * AU + DXDYIc(i, j, k) * AV + DXDTUc(i, j, k) * AW);
  const double ay = 0.5 * (DYDGUc(i, j, k) * AU + DYDYIc(i, j, k) * AV + DYDTUc(i, j, k) * AW);
  const double az = 0.5 * (DZDGUc(i, j, k) * AU + DZDYIc(i, j, k) * AV + DZDTUc(i, j, k) * AW);

  // Relative velocity.
  const double ud = uf - us, vd = vf - vs;
  const double wd = i_DRI_2d == 1 ? 0.0 : wf - ws;
  const double absU = std::sqrt(ud * ud + vd * vd + wd * wd);
  if (std::isnan(ud)) {
    print_line("u_def nan", ud, uf, us);
    pause_enter();
  }
  if (std::isnan(absU)) {
    print_line("abs_U_d nan", absU, ud, vd, wd);
    pause_enter();
  }

  const double CD = motion_cd(d, absU);
  const double lv = w.v_lambda(m), la = w.a_lambda(m);
  const double rr = w.rho / 1000.0;
  const double D = rr + 0.5 * lv;
  double Kd = ((0.5 * la / D) * pi4) / pi6 / d;
  const double Ci = 1.5 * lv / D;
  const double Cg = (rr - lv) / D;
  const double Kc = (1.0 / (d * rho_pi6 * d * d)) / D;
  double Ks = 0.0;
  double Ua = 0.0;

  // Chain logs: drag projected across the axis, skin friction along it.
  if (i_DRIFT == 3 && ns > 1) {
    if (i_projection == 1) {
      Ua = ud * e[0] + vd * e[1] + wd * e[2];
      double c = absU >= 0.001 ? Ua / absU : 0.0;
      c = std::min(std::max(c, -1.0), 1.0);
      double s = std::sqrt(1.0 - c * c);
      if (m == 1) s += std::max(c, 0.0);
      if (m == ns) s += std::max(-c, 0.0);
      if (i_skin_fric == 1) Ks = Kd * std::fabs(c);
      Kd = Kd * s;
    } else if (i_skin_fric == 1) {
      Ua = ud * e[0] + vd * e[1] + wd * e[2];
      const double c = absU >= 0.001 ? Ua / absU : 0.0;
      Ks = Kd * std::fabs(c);
    }
  }

  // Bed friction on a sphere touching (or nearly touching) the bed.
  double fbx = 0.0, fby = 0.0;
  if (i_bed_friction != 0 && zs - zb(i, j) <= 0.6 * d) {
    const double Uh = std::sqrt(us * us + vs * vs);
    const double W = (w.rho * g_acc - lv * 9810.0) * d * pi6 * d * d;
    double dx = 0.0, dy = 0.0;
    if (Uh != 0.0) {
      dx = us / Uh;
      dy = vs / Uh;
    }
    double mu = std::fabs(Uh) >= 1e-10 ? bed_fric_kinematic : bed_fric_static;
    if (i_DRIFT == 3 && i_bed_roll != 0) {
      const double axl = w.xs(ns) - w.xs(1), ayl = w.ys(ns) - w.ys(1);
      const double La = std::max(std::sqrt(axl * axl + ayl * ayl), 0.01 * w.len);
      const double cc = (axl / La) * dx + (ayl / La) * dy;
      const double C2 = cc * cc;
      const double mur = bed_fric_roll;
      const double den = std::sqrt(mu * mu * (1.0 - C2) + C2 * mur * mur);
      // No friction at all when both coefficients vanish along the motion.
      mu = den > 0.0 ? mu * mur / den : 0.0;
    }
    fbx = -dx * W * mu;
    fby = -dy * W * mu;
  }

  // Explicit update from the velocities at the start of the sub-step.
  double ut = us + (Ci * ax + Kd * CD * absU * ud) * dtm;
  double vt = vs + (Ci * ay + Kd * CD * absU * vd) * dtm;
  double wt = ws + (Ci * az + Kd * CD * absU * wd - Cg * g_acc) * dtm;
  if (std::isnan(ut)) print_line("u1 nan 1");

  // Down the bed slope.
  if (i_dri_slope == 1 && zs - zb(i, j) < 0.6 * d) {
    const double Zxi = 0.5 * ((ZP(i + 1, j, 1) - ZP(i, j, 1)) + (ZP(i + 1, j + 1, 1) - ZP(i, j + 1, 1)));
    const double Zeta = 0.5 * ((ZP(i, j + 1, 1) - ZP(i, j, 1)) + (ZP(i + 1, j + 1, 1) - ZP(i + 1, j, 1)));
    ut += Cg * (-g_acc) * (DXDGUc(i, j, 1) * Zxi + DXDYIc(i, j, 1) * Zeta) * dtm;
    vt += Cg * (-g_acc) * (DYDGUc(i, j, 1) * Zxi + DYDYIc(i, j, 1) * Zeta) * dtm;
  }
  if (std::isnan(ut)) print_line("u1 nan 2");

  // Skin friction along the log axis.
  if (i_DRIFT == 3 && i_skin_fric == 1 && ns > 1) {
    const double f = Ua * std::fabs(Ua) * dtm * coef_skin_fric;
    ut += Ks * e[0] * f;
    vt += Ks * e[1] * f;
    wt += Ks * e[2] * f;
  }
  if (std::isnan(ut)) {
    print_line("u1 nan 3", Ks, coef_skin_fric, std::fabs(Ua), Ua, e[0]);
    print_line("udp nan1", n, m, Ci, Kd, ax, ud, absU);
    print_line("v_lambda,a_lambda", lv, la);
    print_line("u_def", ud, uf, us, ut, uf);
    print_line("ipt,jpt, kpt", i, j, k);
    print_line("d_FD_skin, u_turnc", Ks, Ua);
    print_line("d_FD2", Kd);
    pause_enter();
  }
  if (std::isnan(vt)) {
    print_line("vdp nan1", n, m, Ci, Kd, ay, vd, absU);
    pause_enter();
  }
  if (std::isnan(wt)) {
    print_line("wdp nan1", n, m, Ci, Kd, az, wd, absU);
    pause_enter();
  }

  // Contacts with other logs.
  if (i_DRI_imp == 1) {
    ut += w.fcx(m) * Kc * dtm;
    vt += w.fcy(m) * Kc * dtm;
    wt += w.fcz(m) * Kc * dtm;
    w.acx(m) += w.mcx(m) * dtm / w.isp;
    w.acy(m) += w.mcy(m) * dtm / w.isp;
    w.acz(m) += w.mcz(m) * dtm / w.isp;
  }

  // Bed friction never reverses a horizontal component: it stops the sphere.
  double un = ut + fbx * Kc * dtm;
  double vn = vt + fby * Kc * dtm;
  if (ut * un < 0.0 || vn * vt < 0.0) {
    un = 0.0;
    vn = 0.0;
  }
  if (ut == 0.0) un = 0.0;
  if (vt == 0.0) vn = 0.0;

  w.us(m) = un;
  w.vs(m) = vn;
  w.ws(m) = i_DRI_2d == 1 ? 0.0 : wt;
}

using Quat = std::array<double, 4>;

struct TurnInfo {
  double aw;    // |omega|
  double a[3];  // unit axis (omega itself when |omega| <= 1e-16)
  double norm;  // norm of the turned quaternion before normalising
};

// Quaternion of log w turned by the angle |omega| dt about the world axis
// omega/|omega| (increment applied on the left), normalised, into q.
TurnInfo turn_quaternion(const wood_type& w, double ox, double oy, double oz, double dt_, Quat& q) {
  TurnInfo t{};
  t.aw = std::sqrt(ox * ox + oy * oy + oz * oz);
  double ax = ox, ay = oy, az = oz;
  if (t.aw > 1e-16) {
    ax /= t.aw;
    ay /= t.aw;
    az /= t.aw;
  }
  t.a[0] = ax;
  t.a[1] = ay;
  t.a[2] = az;
  const double th = dt_ * t.aw * 0.5;
  const double c = std::cos(th), s = std::sin(th);
  const double q0 = w.q0, q1 = w.q1, q2 = w.q2, q3 = w.q3;
  const double p0 = c * q0 - (ax * q1 + ay * q2 + az * q3) * s;
  const double p1 = ax * s * q0 + c * q1 - az * s * q2 + ay * s * q3;
  const double p2 = ay * s * q0 + az * s * q1 + c * q2 - ax * s * q3;
  const double p3 = az * s * q0 - ay * s * q1 + ax * s * q2 + c * q3;
  t.norm = std::sqrt(p0 * p0 + p1 * p1 + p2 * p2 + p3 * p3);
  q = {p0 / t.norm, p1 / t.norm, p2 / t.norm, p3 / t.norm};
  return t;
}

// True when a sphere found beyond the edge of the grid's ghost band (search
// flag 1 .. 4) leaves the domain there: an open or periodic end, a periodic
// side. Any other edge (closed ends, side walls) is a wall.
bool leaves_through(std::int32_t flag) {
  if (flag == 1 || flag == 2) return i_REP == 1 || i_CLOSED == 0;
  if (flag == 3 || flag == 4) return j_REP == 1;
  return false;
}

// Sphere m of log w has crossed a wall beyond the ghost band: it is put back
// at its last position in an open cell and stopped there.
void wall_stop(wood_type& w, int m) {
  w.xs1(m) = w.xsp(m);
  w.ys1(m) = w.ysp(m);
  w.zs1(m) = w.zsp(m);
  w.us(m) = 0.0;
  w.vs(m) = 0.0;
  w.ws(m) = 0.0;
  drift3d_find_cell(w.xs1(m), w.ys1(m), w.ipt(m), w.jpt(m), w.i_out_dom(m));
}

// Floating height of a sphere of log w in cell (i, j): at the floating
// depth below the cell's surface, or the log centre's height under a
// closed top layer.
double floating_height(const wood_type& w, int i, int j, double zc_log) {
  return LCB(i, j, nl) == 1 ? zc_log : zpc(i, j) - dri_draft + 0.5 * w.dsp;
}

}  // namespace

std::int32_t drift3d_layer(int i, int j, double z) {
  for (int kk = 1; kk <= nz1; ++kk) {
    const double h = 0.25 * (ZP(i, j, kk) + ZP(i + 1, j, kk) + ZP(i + 1, j + 1, kk) + ZP(i, j + 1, kk));
    if (z <= h) {
      const int k = kk - 1;
      return k >= nz ? nl : k;
    }
  }
  return nl;
}

void drift3d_motion() {
  const double dtm = dt_dem;

  if (i_DRI_imp == 1) {
    for (int n = 1; n <= n_dri; ++n) {
      wood_type& w = wood(n);
      for (int m = 1; m <= w.nsp; ++m) {
        w.xs0(m) = w.xs(m);
        w.ys0(m) = w.ys(m);
        w.zs0(m) = w.zs(m);
        w.aux0_x(m) = w.aux_x(m);
        w.aux0_y(m) = w.aux_y(m);
        w.aux0_z(m) = w.aux_z(m);
      }
    }
  }
  LDR_exist.fill(0);
  if (n_dri < 1) return;

  for (int n = 1; n <= n_dri; ++n) {
    wood_type& w = wood(n);
    const int ns = w.nsp;
    // A log without spheres has nothing to move (its means are undefined).
    if (ns < 1) continue;
    // Unit log axis from the positions at the start of the sub-step.
    double e[3] = {0.0, 0.0, 0.0};
    if (i_DRIFT == 3 && ns > 1 && (i_projection == 1 || i_skin_fric == 1)) {
      const double ex = w.xs(ns) - w.xs(1), ey = w.ys(ns) - w.ys(1), ez = w.zs(ns) - w.zs(1);
      const double el = std::sqrt(ex * ex + ey * ey + ez * ez);
      if (el > 0.0) {
        e[0] = ex / el;
        e[1] = ey / el;
        e[2] = ez / el;
      }
    }

    // Each sphere on its own: velocity, advance, locate, obstacle.
    for (int m = 1; m <= ns; ++m) {
      {
        const int i = w.ipt(m), j = w.jpt(m), k = std::max(w.kpt(m), 1);
        // A sphere beyond the ghost band has no cell and feels no flow.
        if (w.i_out_dom(m) == 0 && LCB(i, j, k) == 0) {
          sphere_velocity(n, w, m, e);
        } else if (i_OBST_previous_velo0 == 1) {
          w.acx(m) = 0.0;
          w.acy(m) = 0.0;
          w.acz(m) = 0.0;
          w.us(m) = 0.0;
          w.vs(m) = 0.0;
          w.ws(m) = 0.0;
        }
        if (std::isnan(w.us(m))) {
          print_line("udp nan", n, m, i, j, k);
          pause_enter();
        }
      }

      w.xs1(m) = w.xs(m) + w.us(m) * dtm;
      w.ys1(m) = w.ys(m) + w.vs(m) * dtm;
      w.zs1(m) = w.zs(m) + w.ws(m) * dtm;
      drift3d_find_cell_near(w.xs1(m), w.ys1(m), w.ipt(m), w.jpt(m), w.ipt(m), w.jpt(m),
                             w.i_out_dom(m));
      // Beyond the ghost band: leaving through an open or periodic edge (the
      // domain exit removes or wraps the log), or stopped at a wall.
      const bool outside = w.i_out_dom(m) != 0;
      if (outside && !leaves_through(w.i_out_dom(m))) wall_stop(w, m);
      const int i = w.ipt(m), j = w.jpt(m);
      if (i_DRI_2d == 0) {
        w.kpt(m) = drift3d_layer(i, j, w.zs1(m));
      } else {
        w.kpt(m) = nl;
        w.zs1(m) = floating_height(w, i, j, w.zc);
        w.zs(m) = w.zs1(m);
      }
      const int k = w.kpt(m);
      if (!outside && LCB(i, j, k) + LCB_dri(i, j, k) > 0) drift3d_obstacle(n, m, i, j, k);
    }

    // Rigid body again: centre, centre velocity.
    const double N = double(ns);
    double sx = 0.0, sy = 0.0, sz = 0.0, su = 0.0, sv = 0.0, swz = 0.0;
    for (int m = 1; m <= ns; ++m) {
      sx += w.xs1(m);
      sy += w.ys1(m);
      sz += w.zs1(m);
      su += w.us(m);
      sv += w.vs(m);
      swz += w.ws(m);
    }
    w.xc = sx / N;
    w.yc = sy / N;
    w.zc = sz / N;
    w.uc = su / N;
    w.vc = sv / N;
    w.wc = i_DRI_2d == 1 ? 0.0 : swz / N;
    if (std::isnan(w.xc)) {
      print_line("xdg nan", n);
      pause_enter();
    }
    if (std::isnan(w.yc)) {
      print_line("ydg nan", n);
      pause_enter();
    }
    if (std::isnan(w.zc)) {
      print_line("zdg nan", n);
      pause_enter();
    }

    // Angular momentum about the centre: the motion of the sphere centres
    // plus the spheres' own spin, which they share with the log (the I0 term
    // of the inertia below), so that inertia and momentum count the same
    // bodies and a log free of torque keeps its spin.
    const double I0 = 2.0 * N * w.isp;
    double Lx = 0.0, Ly = 0.0, Lz = 0.0;
    for (int m = 1; m <= ns; ++m) {
      const double rx = w.xs1(m) - w.xc, ry = w.ys1(m) - w.yc, rz = w.zs1(m) - w.zc;
      if (i_DRI_2d != 1) {
        Lx += ry * w.ws(m) - rz * w.vs(m);
        Ly += rz * w.us(m) - rx * w.ws(m);
      }
      Lz += rx * w.vs(m) - ry * w.us(m);
      if (std::isnan(Lx)) {
        print_line("ang_mom_x=nan", n, m, w.vs(m), w.ws(m), w.zs1(m), w.ys1(m));
        pause_enter();
      }
      if (std::isnan(Ly)) {
        print_line("ang_mom_y=nan", n, m, w.ws(m), w.us(m), w.xs1(m), w.zs1(m));
        pause_enter();
      }
      if (std::isnan(Lz)) {
        print_line("ang_mom_z=nan", n, m, w.us(m), w.vs(m), w.ys1(m), w.xs1(m));
        pause_enter();
      }
    }
    Lx *= w.msp;
    Ly *= w.msp;
    Lz *= w.msp;
    if (i_DRI_2d != 1) {
      Lx += I0 * w.omx;
      Ly += I0 * w.omy;
    }
    Lz += I0 * w.omz;

    // Inertia tensor of the rigid log about its centre, at the orientation
    // the log reaches when it keeps its spin over the sub-step: the sphere
    // offsets R rb, not the advanced centres, which a spin stretches
    // radially by (omega dt)^2.
    Quat qp{};
    turn_quaternion(w, w.omx, w.omy, w.omz, dtm, qp);
    quat_to_matrix(qp[0], qp[1], qp[2], qp[3], rot);
    double Sxx = 0.0, Syy = 0.0, Szz = 0.0, Sxy = 0.0, Syz = 0.0, Szx = 0.0;
    for (int m = 1; m <= ns; ++m) {
      const double bx = w.rbx(m), by = w.rby(m), bz = w.rbz(m);
      const double rx = m3(rot, 1, 1) * bx + m3(rot, 1, 2) * by + m3(rot, 1, 3) * bz;
      const double ry = m3(rot, 2, 1) * bx + m3(rot, 2, 2) * by + m3(rot, 2, 3) * bz;
      const double rz = m3(rot, 3, 1) * bx + m3(rot, 3, 2) * by + m3(rot, 3, 3) * bz;
      Sxx += rx * rx;
      Syy += ry * ry;
      Sxy += rx * ry;
      if (i_DRI_2d != 1) {
        Szz += rz * rz;
        Syz += ry * rz;
        Szx += rz * rx;
      }
    }
    m3(t_inertia, 1, 1) = w.msp * (Syy + Szz) + I0;
    m3(t_inertia, 2, 2) = w.msp * (Szz + Sxx) + I0;
    m3(t_inertia, 3, 3) = w.msp * (Sxx + Syy) + I0;
    m3(t_inertia, 1, 2) = m3(t_inertia, 2, 1) = -w.msp * Sxy;
    m3(t_inertia, 1, 3) = m3(t_inertia, 3, 1) = -w.msp * Szx;
    m3(t_inertia, 2, 3) = m3(t_inertia, 3, 2) = -w.msp * Syz;
    mat3_inv(t_inertia, r_inertia);

    Vec3 om{};
    mat3_vec(r_inertia, Vec3{Lx, Ly, Lz}, om);
    w.omx = om[0];
    w.omy = om[1];
    w.omz = om[2];
    if (std::isnan(w.omx)) {
      const double aw = std::sqrt(om[0] * om[0] + om[1] * om[1] + om[2] * om[2]);
      print_line("t_omg_x", aw);
      print_mat("r_intertia", r_inertia);
      print_line("ang", Lx, Ly, Lz);
      pause_enter();
    }

    // Orientation turned by omega dt about the world axis a.
    Quat qn{};
    const TurnInfo ti = turn_quaternion(w, w.omx, w.omy, w.omz, dtm, qn);
    const double aw = ti.aw, qnorm = ti.norm;
    const double ax = ti.a[0], ay = ti.a[1], az = ti.a[2];
    w.q0 = qn[0];
    w.q1 = qn[1];
    w.q2 = qn[2];
    w.q3 = qn[3];
    const double qv[4] = {w.q0, w.q1, w.q2, w.q3};
    for (int l = 0; l < 4; ++l) {
      if (!std::isnan(qv[l])) continue;
      print_line("qtot!", n, l, qv[l], qnorm, aw);
      print_mat("t_inertia", t_inertia);
      print_mat("r_inertia", r_inertia);
      print_line("r_**", Sxx, Syy, Szz, Sxy, Syz, Szx);
      print_line("ang", Lx, Ly, Lz);
      print_line("omega", ax, ay, az);
      stop_with_status(1);
    }

    // Rebuild the spheres from their body offsets.
    quat_to_matrix(w, rot);
    for (int m = 1; m <= ns; ++m) {
      const double bx = w.rbx(m), by = w.rby(m), bz = w.rbz(m);
      const double px = w.xc + m3(rot, 1, 1) * bx + m3(rot, 1, 2) * by + m3(rot, 1, 3) * bz;
      const double py = w.yc + m3(rot, 2, 1) * bx + m3(rot, 2, 2) * by + m3(rot, 2, 3) * bz;
      double pz = w.zc + m3(rot, 3, 1) * bx + m3(rot, 3, 2) * by + m3(rot, 3, 3) * bz;
      if (i_DRI_2d == 1) pz = floating_height(w, w.ipt(m), w.jpt(m), w.zc);
      w.xs1(m) = px;
      w.ys1(m) = py;
      w.zs1(m) = pz;
      const double rx = px - w.xc, ry = py - w.yc, rz = pz - w.zc;
      w.us(m) = w.uc + w.omy * rz - w.omz * ry;
      w.vs(m) = w.vc + w.omz * rx - w.omx * rz;
      w.ws(m) = i_DRI_2d == 1 ? 0.0 : w.wc + w.omx * ry - w.omy * rx;
      if (std::isnan(w.us(m))) {
        print_line("udp re1", n, m, w.us(m), w.uc, w.omy, w.omz);
        print_line("udp re2", pz, w.zc);
        print_line("udp re3", py, w.yc);
        pause_enter();
      }
      w.xs(m) = px;
      w.ys(m) = py;
      w.zs(m) = pz;
      drift3d_find_cell_near(px, py, w.ipt(m), w.jpt(m), w.ipt(m), w.jpt(m), w.i_out_dom(m));
      const int i = w.ipt(m), j = w.jpt(m);
      LDR_exist(i, j) += 1;
      w.kpt(m) = i_DRI_2d == 1 ? nl : drift3d_layer(i, j, pz);
      if (w.i_out_dom(m) == 0 && LCB(i, j, w.kpt(m)) == 0) {
        w.xsp(m) = px;
        w.ysp(m) = py;
        w.zsp(m) = pz;
      }
    }
  }
}

}  // namespace fluvia
