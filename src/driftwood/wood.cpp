// Driftwood storage: sphere capacity, allocation, reset and record copy;
// the rotation matrix of a log's orientation.
#include "driftwood/wood.hpp"

#include <cmath>

namespace fluvia {

std::int32_t drift3d_chain_count() {
  const double ratio = dn_len / dn_diam;
  // Clamp in double before converting: a zero diameter or NaN gives no sphere.
  if (!(ratio >= 0.0) || std::isinf(ratio)) return 0;
  if (ratio >= 2147483647.0) return 2147483647;
  return static_cast<std::int32_t>(ratio);
}

std::int32_t drift3d_capacity() {
  std::int32_t cap = 0;
  if (i_DRIFT == 3) {
    if (i_nsp == 0) {
      cap = m_nsp;
    } else {
      // A chain of int(dn_len/dn_diam) spheres must fit in its record.
      cap = 100;
      if (i_nsp == 1) cap = std::max(cap, drift3d_chain_count());
    }
  } else if (i_DRIFT == 4) {
    cap = m_nsp;
  }
  return std::max<std::int32_t>(cap, 0);
}

namespace {

void alloc_record(wood_type& w, int cap) {
  for (SphereArray<double>* a :
       {&w.xs, &w.ys, &w.zs, &w.xs1, &w.ys1, &w.zs1, &w.us, &w.vs, &w.ws, &w.fcx, &w.fcy, &w.fcz,
        &w.mcx, &w.mcy, &w.mcz, &w.acx, &w.acy, &w.acz, &w.xs0, &w.ys0, &w.zs0, &w.rbx, &w.rby,
        &w.rbz, &w.aux_x, &w.aux_y, &w.aux_z, &w.aux0_x, &w.aux0_y, &w.aux0_z, &w.xsp, &w.ysp,
        &w.zsp, &w.a_lambda, &w.v_lambda})
    a->allocate(cap);
  for (SphereArray<std::int32_t>* a : {&w.ipt, &w.jpt, &w.kpt, &w.i_out_dom}) a->allocate(cap);
}

}  // namespace

void wood_copy(wood_type& dst, const wood_type& src) {
  if (&dst == &src) return;
  // Every sphere array has the common capacity, so the vector assignments
  // copy into the existing storage.
  dst = src;
}

void drift3d_alloc() {
  nsp_cap = drift3d_capacity();
  wood.rec.clear();
  // The log table, the cell maps, the full-size fields of the logs, their
  // exchange with the flow and the random walk only when driftwood is
  // switched on: without it nothing reads them, and a restart file carries
  // the maps as zeros.
  if (i_DRIFT > 0) {
    wood.rec.resize(std::size_t(max_drift));
    for (wood_type& w : wood.rec) alloc_record(w, nsp_cap);
    drift_maps_alloc();  // LDR, LCB_dri
    const Box<2> cell = plan_flag_box();
    LDR_pend.allocate("LDR_pend", cell);
    LDR_exist.allocate("LDR_exist", cell);
    drift_fields_alloc();    // Gdrift, drift_obst, Gfence
    drift_exchange_alloc();  // Fdri_up .. Fdri_wp, dUdt_up .. dWdt_wp
    const Box<3> field = standard_box();
    rw_us.allocate("rw_us", field);
    rw_u.allocate("rw_u", field);
    rw_v.allocate("rw_v", field);
    rw_w.allocate("rw_w", field);
  } else {
    wood.rec.shrink_to_fit();
  }
  // Arrays that existed before (restart maps, exchange fields) start from
  // zero as well.
  Gdrift.fill(0.0);
  drift_obst.fill(0.0);
  Gfence.fill(0.0);
  LDR.fill(0);
  LCB_dri.fill(0);
  Fdri_up.fill(0.0);
  Fdri_vp.fill(0.0);
  Fdri_wp.fill(0.0);
  dUdt_up.fill(0.0);
  dVdt_vp.fill(0.0);
  dWdt_wp.fill(0.0);
}

void drift3d_reset() {
  n_dri = 0;
  n_dri_supply = 0;
  LDR.fill(0);
  dUdt_up.fill(0.0);
  dVdt_vp.fill(0.0);
  dWdt_wp.fill(0.0);
  Fdri_up.fill(0.0);
  Fdri_vp.fill(0.0);
  Fdri_wp.fill(0.0);
  LCB_dri.fill(0);
  rw_us.fill(0.0);
  rw_u.fill(0.0);
  rw_v.fill(0.0);
  rw_w.fill(0.0);
}

void quat_to_matrix(double q0, double q1, double q2, double q3, Mat3& R) {
  m3(R, 1, 1) = 1.0 - 2.0 * (q2 * q2 + q3 * q3);
  m3(R, 1, 2) = 2.0 * (q1 * q2 - q0 * q3);
  m3(R, 1, 3) = 2.0 * (q1 * q3 + q0 * q2);
  m3(R, 2, 1) = 2.0 * (q1 * q2 + q0 * q3);
  m3(R, 2, 2) = 1.0 - 2.0 * (q1 * q1 + q3 * q3);
  m3(R, 2, 3) = 2.0 * (q2 * q3 - q0 * q1);
  m3(R, 3, 1) = 2.0 * (q1 * q3 - q0 * q2);
  m3(R, 3, 2) = 2.0 * (q2 * q3 + q0 * q1);
  m3(R, 3, 3) = 1.0 - 2.0 * (q1 * q1 + q2 * q2);
}

void quat_to_matrix(const wood_type& w, Mat3& R) { quat_to_matrix(w.q0, w.q1, w.q2, w.q3, R); }

}  // namespace fluvia
