// Soft-sphere contacts between the logs and the sub-step they allow.
#include "driftwood/contacts.hpp"

#include <cmath>

#include "driftwood/supply.hpp"
#include "fields/fields.hpp"

namespace fluvia {

void mat3_vec(const Mat3& M, const Vec3& v, Vec3& w) {
  for (int i = 1; i <= 3; ++i)
    w[std::size_t(i - 1)] = m3(M, i, 1) * v[0] + m3(M, i, 2) * v[1] + m3(M, i, 3) * v[2];
}

void mat3_inv(const Mat3& M, Mat3& Minv) {
  const double a11 = m3(M, 1, 1), a12 = m3(M, 1, 2), a13 = m3(M, 1, 3);
  const double a21 = m3(M, 2, 1), a22 = m3(M, 2, 2), a23 = m3(M, 2, 3);
  const double a31 = m3(M, 3, 1), a32 = m3(M, 3, 2), a33 = m3(M, 3, 3);
  const double det = a11 * (a22 * a33 - a32 * a23) + a12 * (a23 * a31 - a33 * a21) +
                     a13 * (a32 * a21 - a22 * a31);
  m3(Minv, 1, 1) = (a22 * a33 - a23 * a32) / det;
  m3(Minv, 1, 2) = (a13 * a32 - a12 * a33) / det;
  m3(Minv, 1, 3) = (a12 * a23 - a13 * a22) / det;
  m3(Minv, 2, 1) = (a23 * a31 - a21 * a33) / det;
  m3(Minv, 2, 2) = (a11 * a33 - a13 * a31) / det;
  m3(Minv, 2, 3) = (a13 * a21 - a11 * a23) / det;
  m3(Minv, 3, 1) = (a21 * a32 - a22 * a31) / det;
  m3(Minv, 3, 2) = (a12 * a31 - a11 * a32) / det;
  m3(Minv, 3, 3) = (a11 * a22 - a12 * a21) / det;
}

namespace {

// Normal stiffness of two spheres of diameters dp, dq (N/m).
double normal_stiffness(double dp, double dq) {
  const double rp = dp / 2.0, rq = dq / 2.0;
  const double Rs = rp * rq / (rp + rq);
  return 2.0 / 3.0 * young / 0.91 * std::sqrt(Rs);
}

// Normal damping from the restitution coefficient. A coefficient at or below
// 0 is taken as the fully damped limit (cn -> 2 sqrt(m kn) as e -> 0), one
// above 1 as 1 (no damping): the damper never feeds energy into a contact.
double normal_damping(double mbar, double kn) {
  if (!(e_coe > 0.0)) return 2.0 * std::sqrt(mbar * kn);
  const double e = std::min(e_coe, 1.0);
  const double le = std::log(e);
  return -2.0 * le * std::sqrt(mbar * kn / (le * le + 9.869604401090658));
}

// Rows e1 = n, e2, e3 of the local contact frame (right-handed, e3 = e1 x e2).
void contact_frame(const Vec3& n, Mat3& M) {
  const double I = std::sqrt(n[0] * n[0] + n[1] * n[1]);
  Vec3 e2, e3;
  if (I > 1e-8) {
    e2 = {-n[1] / I, n[0] / I, 0.0};
    e3 = {-n[0] * n[2] / I, -n[1] * n[2] / I, I};
  } else {
    // Vertical line of centres: e1 = (0, 0, +-1), e2 = y, e3 = e1 x e2.
    const double sz = n[2] < 0.0 ? -1.0 : 1.0;
    e2 = {0.0, 1.0, 0.0};
    e3 = {-sz, 0.0, 0.0};
  }
  for (int j = 1; j <= 3; ++j) {
    m3(M, 1, j) = n[std::size_t(j - 1)];
    m3(M, 2, j) = e2[std::size_t(j - 1)];
    m3(M, 3, j) = e3[std::size_t(j - 1)];
  }
}

// Tangential force for one tangential displacement dt (sticking spring and
// damper, or Coulomb sliding at 0.8 times the elastic normal force Fe).
double tangential_force(double delta, double ks, double ct, double h, double Fe) {
  double Fte = ks * delta;
  const double Ftmax = ks * h * ratio_overlap;
  if (std::abs(Fte) >= Ftmax) Fte = std::copysign(Ftmax, Fte);
  if (std::abs(Fte) > 0.8 * Fe) return Fte < 0.0 ? -0.8 * std::abs(Fe) : 0.8 * std::abs(Fe);
  const double damp = dt_dem > 0.0 ? ct * delta / dt_dem : 0.0;
  return Fte + damp;
}

}  // namespace

void drift3d_contact(std::int32_t p, std::int32_t q, std::int32_t r, std::int32_t s, double& fx,
                     double& fy, double& fz, double& mx, double& my, double& mz) {
  fx = fy = fz = mx = my = mz = 0.0;
  const wood_type& P = wood(p);
  const wood_type& Q = wood(q);

  const Vec3 d = {Q.xs(s) - P.xs(r), Q.ys(s) - P.ys(r), Q.zs(s) - P.zs(r)};
  const double D = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // Coincident centres have no line of centres: no force.
  if (!(D > 0.0)) return;
  const Vec3 n = {d[0] / D, d[1] / D, d[2] / D};
  const double h = (P.dsp + Q.dsp) / 2.0;
  const double gap = D - h;

  const double kn = normal_stiffness(P.dsp, Q.dsp);
  Mat3 M{}, Minv{};
  contact_frame(n, M);
  mat3_inv(M, Minv);

  if (gap < 0.0) {
    const double ks = kn / 2.6;
    const double mbar = (P.msp + Q.msp) / 2.0;
    const double cn = normal_damping(mbar, kn);
    const double ct = 0.6201736729460422 * cn;

    Vec3 wp, wq;
    mat3_vec(M, Vec3{P.omx * dt_dem, P.omy * dt_dem, P.omz * dt_dem}, wp);
    mat3_vec(M, Vec3{Q.omx * dt_dem, Q.omy * dt_dem, Q.omz * dt_dem}, wq);

    // Approach since the previous centres (first component) and the opposite
    // of the tangential motion of q relative to p.
    const Vec3 rel = {(Q.xs0(s) - P.xs0(r)) - (Q.xs(s) - P.xs(r)),
                      (Q.ys0(s) - P.ys0(r)) - (Q.ys(s) - P.ys(r)),
                      (Q.zs0(s) - P.zs0(r)) - (Q.zs(s) - P.zs(r))};
    Vec3 del;
    mat3_vec(M, rel, del);
    if (i_DEM_rot != 0) {
      del[1] += 0.5 * (P.dsp * wp[2] + Q.dsp * wq[2]);
      del[2] -= 0.5 * (P.dsp * wp[1] + Q.dsp * wq[1]);
    }

    double Fe = -kn * gap;
    const double Fmax = kn * h * ratio_overlap;
    double c = 1.0;
    if (Fe >= Fmax) {
      c = Fmax / Fe;
      Fe = Fmax;
    }
    double Fn = 0.0;
    if (Fe > 0.0) {
      const double damp = dt_dem > 0.0 ? cn * del[0] / dt_dem * c : 0.0;
      Fn = damp + Fe;
    }
    const double Ft2 = tangential_force(del[1], ks, ct, h, Fe);
    const double Ft3 = tangential_force(del[2], ks, ct, h, Fe);

    Vec3 f, m;
    mat3_vec(Minv, Vec3{Fn, Ft2, Ft3}, f);
    mat3_vec(Minv, Vec3{0.0, Ft3, -Ft2}, m);
    fx = -f[0];
    fy = -f[1];
    fz = -f[2];
    mx = -m[0];
    my = -m[1];
    mz = -m[2];
    return;
  }

  // Attraction between floating spheres within the range X.
  const double X = (P.len + Q.len) / 2.0 * coe_ATT_dis;
  if (gap < X && ATT_lambda > P.v_lambda(r) && ATT_lambda > Q.v_lambda(s) && i_DRI_att == 1) {
    const double g = gap / X;
    const double Fa = -4.0 * coe_ATT_max * h * kn * g * (1.0 - g);
    Vec3 f;
    mat3_vec(Minv, Vec3{Fa, 0.0, 0.0}, f);
    fx = -f[0];
    fy = -f[1];
    fz = -f[2];
  }
}

void drift3d_contact_all() {
  for (int a = 1; a <= n_dri - 1; ++a) {
    wood_type& A = wood(a);
    for (int b = a + 1; b <= n_dri; ++b) {
      wood_type& B = wood(b);
      const double dx = B.xc - A.xc, dy = B.yc - A.yc, dz = B.zc - A.zc;
      const double dist = std::sqrt(dx * dx + dy * dy + dz * dz);
      if (dist > (A.dsp + A.len + B.len + B.dsp) / 2.0) continue;
      for (int s = 1; s <= A.nsp; ++s) {
        const bool end_a = (s == 1 || s == A.nsp);
        const int la = LCB(A.ipt(s), A.jpt(s), A.kpt(s));
        for (int t = 1; t <= B.nsp; ++t) {
          if (i_DRI_2d == 1 && !(end_a || t == 1 || t == B.nsp)) continue;
          if (la + LCB(B.ipt(t), B.jpt(t), B.kpt(t)) != 0) continue;
          double fx, fy, fz, mx, my, mz;
          drift3d_contact(a, b, s, t, fx, fy, fz, mx, my, mz);
          A.fcx(s) += fx;
          A.fcy(s) += fy;
          A.fcz(s) += fz;
          B.fcx(t) -= fx;
          B.fcy(t) -= fy;
          B.fcz(t) -= fz;
          A.mcx(s) += A.dsp / 2.0 * mx;
          A.mcy(s) += A.dsp / 2.0 * my;
          A.mcz(s) += A.dsp / 2.0 * mz;
          B.mcx(t) += B.dsp / 2.0 * mx;
          B.mcy(t) += B.dsp / 2.0 * my;
          B.mcz(t) += B.dsp / 2.0 * mz;
        }
      }
    }
  }
}

double drift3d_dt_dem() {
  double res = dt;
  // The logs the conditions describe, whether or not any exists yet.
  double dm = 0.0, mm = 0.0;
  if (drift3d_model_sphere(dm, mm)) {
    const double cand = 6.28318530718 * std::sqrt(mm / (2.0 * normal_stiffness(dm, dm))) / 20.0;
    if (cand < res) res = cand;
  }
  for (int a = 1; a <= n_dri - 1; ++a) {
    const wood_type& A = wood(a);
    if (A.nsp <= 0) continue;
    for (int b = a + 1; b <= n_dri; ++b) {
      const wood_type& B = wood(b);
      if (B.nsp <= 0) continue;
      const double kn = normal_stiffness(A.dsp, B.dsp);
      const double cand = 6.28318530718 * std::sqrt(B.msp / (2.0 * kn)) / 20.0;
      if (cand < res) res = cand;
    }
  }
  return res;
}

}  // namespace fluvia
