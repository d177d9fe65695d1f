// Hand-placed logs for the motion, obstacle, exit and output tests: a
// straight chain of ns spheres of diameter d along x (spacing `gap`) around
// a centre, zero orientation, fully submerged, located on the grid.
#pragma once

#include <cstdint>
#include <numbers>

#include "driftwood/cell_search.hpp"
#include "driftwood/log_motion.hpp"
#include "driftwood/wood.hpp"
#include "fields/conditions.hpp"

namespace fluvia::dtest {

inline wood_type& place_log(int n, int ns, double d, double rho, double xc, double yc, double zc,
                            double gap) {
  constexpr double pi = std::numbers::pi;
  wood_type& w = wood(n);
  w.nsp = ns;
  w.dsp = d;
  w.dlog = d;
  w.len = ns * gap;
  w.rho = rho;
  w.msp = rho * pi / 6.0 * d * d * d;
  w.isp = 0.4 * w.msp * (d / 2) * (d / 2);
  w.q0 = 1.0;
  w.q1 = w.q2 = w.q3 = 0.0;
  w.xc = xc;
  w.yc = yc;
  w.zc = zc;
  w.uc = w.vc = w.wc = 0.0;
  w.omx = w.omy = w.omz = 0.0;
  for (int s = 1; s <= ns; ++s) {
    w.rbx(s) = (s - 1 + 0.5) * gap - w.len / 2;
    w.rby(s) = w.rbz(s) = 0.0;
    w.xs(s) = w.xs0(s) = w.xs1(s) = w.xsp(s) = xc + w.rbx(s);
    w.ys(s) = w.ys0(s) = w.ys1(s) = w.ysp(s) = yc;
    w.zs(s) = w.zs0(s) = w.zs1(s) = w.zsp(s) = zc;
    w.us(s) = w.vs(s) = w.ws(s) = 0.0;
    w.fcx(s) = w.fcy(s) = w.fcz(s) = 0.0;
    w.mcx(s) = w.mcy(s) = w.mcz(s) = 0.0;
    w.acx(s) = w.acy(s) = w.acz(s) = 0.0;
    w.a_lambda(s) = w.v_lambda(s) = 1.0;
    drift3d_find_cell(w.xs(s), w.ys(s), w.ipt(s), w.jpt(s), w.i_out_dom(s));
    w.kpt(s) = drift3d_layer(w.ipt(s), w.jpt(s), zc);
  }
  if (n > n_dri) n_dri = n;
  return w;
}

// Driftwood conditions of a plain log: no options, fixed drag coefficient.
inline void plain_motion_conditions() {
  i_DRIFT = 3;
  i_DRI_2d = 0;
  i_DRI_imp = 0;
  i_CD = 1;
  CD_drft = 1.0;
  i_projection = 0;
  i_skin_fric = 0;
  coef_skin_fric = 0.0;
  i_bed_friction = 0;
  i_bed_roll = 0;
  bed_fric_static = bed_fric_kinematic = bed_fric_roll = 0.0;
  i_dri_slope = 0;
  i_random_walk = 0;
  i_OBST_previous_velo0 = 0;
  repul_natural = repul_artificial = 0.5;
  repul_dump = 1.0;
  dri_draft = 0.0;
}

}  // namespace fluvia::dtest
