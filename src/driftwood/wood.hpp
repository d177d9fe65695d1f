// Driftwood state: the log table, the driftwood scalars and cell arrays, and
// the driftwood calculation conditions.
//
// A log is a rigid body made of spheres: a straight chain of equal spheres
// along its axis (i_DRIFT = 3) or a cluster of spheres of one diameter at
// tabulated body-frame offsets (i_DRIFT = 4). The body carries its centre
// (xc, yc, zc), centre velocity, angular velocity, mass properties of one
// sphere and a unit orientation quaternion q = (q0, q1, q2, q3), scalar part
// first, whose rotation matrix R maps a body-frame offset rb to world axes:
// sphere centre = centre + R rb. Every sphere carries its own position,
// velocity, contact sums, submerged fractions and cell indices.
//
// Table: `wood(n)`, n = 1 .. max_drift. Live logs are 1 .. n_dri without
// gaps; a new log goes into n_dri + 1; a log leaving the domain is removed by
// moving the later records down (wood_copy) and decrementing n_dri. Records
// above n_dri hold stale contents.
//
// Every record's per-sphere arrays are sized once, at start-up, to the common
// sphere capacity `nsp_cap` (indices 1 .. nsp_cap): creating, moving or
// removing a log never allocates.
//
// Cell arrays (besides LCB_dri, LDR, Gfence, Gdrift, drift_obst in
// fields/driftwood_fields.hpp and the drag and acceleration exchange arrays
// Fdri_up .. dWdt_wp in flow/drift_exchange.hpp):
//   LDR_pend   int, plan flag box (-2:nx+2, -3:ny+2): logs still waiting to be
//              created per cell (pending supply mode)
//   LDR_exist  int, plan flag box: number of spheres whose centre lies in each
//              plan-view cell
//   rw_us      real, standard box: random-walk fluctuation along the first
//              grid direction, carried from sub-step to sub-step (m/s)
//   rw_u, rw_v, rw_w  real, standard box: random-walk velocity fluctuation of
//              the flow felt by the logs, Cartesian, at cell centres (m/s)
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "common/array.hpp"
#include "fields/conditions.hpp"
#include "fields/driftwood_fields.hpp"
#include "fields/fields.hpp"
#include "flow/drift_exchange.hpp"

namespace fluvia {

// ---- Per-sphere array: indices 1 .. capacity --------------------------------
// Copy assignment between arrays of one capacity copies the values into the
// existing storage (no allocation), which is what moving a record needs.
template <class T>
class SphereArray {
 public:
  void allocate(int capacity) { v_.assign(capacity > 0 ? std::size_t(capacity) : 0u, T{}); }
  int capacity() const { return int(v_.size()); }
  T& operator()(int s) {
#ifdef FLUVIA_BOUNDS_CHECK
    check(s);
#endif
    return v_[std::size_t(s - 1)];
  }
  const T& operator()(int s) const {
#ifdef FLUVIA_BOUNDS_CHECK
    check(s);
#endif
    return v_[std::size_t(s - 1)];
  }
  void fill(T x) { std::fill(v_.begin(), v_.end(), x); }
  T* data() { return v_.data(); }
  const T* data() const { return v_.data(); }

 private:
  void check(int s) const {
    if (s < 1 || s > int(v_.size())) {
      const int idx[1] = {s}, lo[1] = {1}, hi[1] = {int(v_.size())};
      detail::bounds_fail("wood sphere array", 1, idx, lo, hi);
    }
  }
  std::vector<T> v_;
};

// ---- The log record -------------------------------------------------------------
struct wood_type {
  double xc{}, yc{}, zc{};     // centre of the log (m)
  double uc{}, vc{}, wc{};     // velocity of the centre (m/s)
  double omx{}, omy{}, omz{};  // angular velocity (rad/s)
  double rho{};                // wood density (kg/m3)
  double len{};                // log length (m)
  double dsp{};                // diameter of one sphere (m)
  double dlog{};               // log diameter (m)
  double msp{};                // mass of one sphere (kg)
  double isp{};                // moment of inertia of one sphere (kg m2)
  double q0{1.0}, q1{}, q2{}, q3{};  // orientation quaternion, scalar first

  // Per-sphere arrays, elements 1 .. nsp in use.
  SphereArray<double> xs, ys, zs;           // sphere centre (m)
  SphereArray<double> xs1, ys1, zs1;        // centre advanced over the sub-step
  SphereArray<double> us, vs, ws;           // sphere velocity (m/s)
  SphereArray<double> fcx, fcy, fcz;        // sum of contact forces (N)
  SphereArray<double> mcx, mcy, mcz;        // sum of contact moment terms
  SphereArray<double> acx, acy, acz;        // moment terms summed over sub-steps
  SphereArray<double> xs0, ys0, zs0;        // centre at the end of the previous step
  SphereArray<double> rbx, rby, rbz;        // offset from the centre, body frame (m)
  SphereArray<double> aux_x, aux_y, aux_z;  // carried vector (always 0)
  SphereArray<double> aux0_x, aux0_y, aux0_z;
  SphereArray<double> xsp, ysp, zsp;        // last centre in an open cell
  SphereArray<double> a_lambda;             // submerged fraction of projected area
  SphereArray<double> v_lambda;             // submerged fraction of volume
  SphereArray<std::int32_t> ipt, jpt, kpt;  // cell indices of the sphere
  SphereArray<std::int32_t> i_out_dom;      // cell-search flag (0 inside the grid)

  std::int32_t nsp{};  // number of spheres of this log
};

inline constexpr int max_drift = 3000;

// The table: wood(n), n = 1 .. max_drift once drift3d_alloc has run with
// driftwood on (empty without it).
struct WoodTable {
  std::vector<wood_type> rec;
  wood_type& operator()(int n) {
#ifdef FLUVIA_BOUNDS_CHECK
    check(n);
#endif
    return rec[std::size_t(n - 1)];
  }
  const wood_type& operator()(int n) const {
#ifdef FLUVIA_BOUNDS_CHECK
    check(n);
#endif
    return rec[std::size_t(n - 1)];
  }
  int size() const { return int(rec.size()); }

 private:
  void check(int n) const {
    if (n < 1 || n > int(rec.size())) {
      const int idx[1] = {n}, lo[1] = {1}, hi[1] = {int(rec.size())};
      detail::bounds_fail("wood", 1, idx, lo, hi);
    }
  }
};
inline WoodTable wood;

// Copies record src into record dst (the whole capacity of every sphere
// array), without allocating: used to compact the table.
void wood_copy(wood_type& dst, const wood_type& src);

// ---- Driftwood scalars ----------------------------------------------------------
inline std::int32_t n_dri{};         // live logs, 0 .. max_drift
inline std::int32_t n_dri_supply{};  // supply events made so far
inline double t_dri_supply{};        // time since the last supply event (s)
inline double dt_dem{};              // discrete-element sub-step (s)
inline double dri_draft{};           // floating immersion depth of one sphere of dn_diam (m)
inline std::int32_t nsp_cap{};       // sphere capacity of every record

// ---- Driftwood cell arrays (see the header comment) -----------------------------
inline Array2<std::int32_t> LDR_pend;
inline Array2<std::int32_t> LDR_exist;
inline Array3<double> rw_us;
inline Array3<double> rw_u;
inline Array3<double> rw_v;
inline Array3<double> rw_w;

// ---- Start-up storage --------------------------------------------------------------
// Sphere capacity from the conditions (i_DRIFT, i_nsp, m_nsp, dn_len, dn_diam;
// for i_DRIFT = 4 the shape reader has set m_nsp): 3 chain logs take m_nsp
// when i_nsp = 0, otherwise 100 or the chain's sphere count if larger;
// 4 clusters take m_nsp; any other mode 0. Never negative.
std::int32_t drift3d_capacity();
// Spheres of one chain log when i_nsp = 1: int(dn_len/dn_diam), 0 when the
// ratio is not a finite non-negative number.
std::int32_t drift3d_chain_count();
// Sizes the table (max_drift records, every sphere array 1 .. nsp_cap) and
// allocates the driftwood cell arrays, all zero-filled. Called once, after the
// driftwood conditions (and, for clusters, the shape) are read.
void drift3d_alloc();
// Empty table: n_dri = n_dri_supply = 0, and LDR, dUdt_up, dVdt_vp, dWdt_wp,
// Fdri_up, Fdri_vp, Fdri_wp, LCB_dri, rw_us, rw_u, rw_v, rw_w all zero.
void drift3d_reset();

// ---- 3x3 matrices, stored by columns: element (i, j) at [i-1 + 3(j-1)] ----------
using Mat3 = std::array<double, 9>;
inline double& m3(Mat3& M, int i, int j) { return M[std::size_t(i - 1 + 3 * (j - 1))]; }
inline double m3(const Mat3& M, int i, int j) { return M[std::size_t(i - 1 + 3 * (j - 1))]; }
using Vec3 = std::array<double, 3>;

// Rotation matrix of the unit quaternion (q0, q1, q2, q3), q0 the scalar
// part: R maps body-frame offsets to world axes.
void quat_to_matrix(double q0, double q1, double q2, double q3, Mat3& R);
// The same for the orientation of log w.
void quat_to_matrix(const wood_type& w, Mat3& R);

// ---- Driftwood calculation conditions (one scalar per key) ----------------------
// i_DRIFT itself lives with the main conditions (fields/conditions.hpp).
inline std::int32_t i_DRI_CYC{};         // 1: supply again every time_dri_intvl
inline std::int32_t i_DRI_STOP{};        // non-zero: periodic supply ends at time_dri_stop
inline std::int32_t i_DRI_imp{};         // 1: sub-step from the contact stiffness, contacts move logs
inline double time_dri_start{};          // time of the first supply (s)
inline double time_dri_intvl{};          // interval of the periodic supply (s)
inline double time_dri_stop{};           // end of the periodic supply (s)
inline std::int32_t i_DRI_2d{};          // 1: logs float at the surface, no vertical motion
inline std::int32_t i_DRI_set{};         // 0: all logs of an event at once; 1: pending counts
inline double dn_len{};                  // log length (m)
inline double dn_diam{};                 // log diameter (m)
inline double rho_dn{};                  // wood density (kg/m3)
inline std::int32_t i_nsp{};             // chain spheres: 0 from m_nsp, 1 int(dn_len/dn_diam)
inline std::int32_t m_nsp{};             // spheres per chain log; rows of "shape_arbit"
inline std::int32_t i_drag_drft{};       // 1: the drag of the logs acts on the flow
inline double CD_drft{};                 // fixed sphere drag coefficient (i_CD != 0)
inline double young{};                   // Young modulus of the contact law (Pa)
inline double e_coe{};                   // restitution coefficient of log contacts
inline double repul_natural{};           // restitution at natural obstacle cells and the bed
inline double repul_artificial{};        // restitution at artificial structures
inline std::int32_t i_DRI_set_random{};  // 1: random position and orientation at supply
inline std::int32_t i_DRI_att{};         // 1: attraction between nearby floating logs
inline double coe_ATT_dis{};             // range factor of the attraction
inline double coe_ATT_max{};             // strength factor of the attraction
inline double ATT_lambda{};              // attraction acts below this submerged volume fraction
inline double ratio_overlap{};           // overlap (fraction of mean diameter) capping the forces
inline std::int32_t i_bed_friction{};    // 1: bed friction on spheres near the bed
inline std::int32_t i_bed_roll{};        // 1: rolling friction on the bed
inline double bed_fric_static{};
inline double bed_fric_kinematic{};
inline double bed_fric_roll{};
inline double repul_dump{};              // damping of the obstacle-hit position correction
inline std::int32_t i_projection{};      // 1: drag area projected along the log axis
inline std::int32_t i_skin_fric{};       // 1: skin friction along the log
inline double coef_skin_fric{};
inline std::int32_t i_CD{};              // 0: drag coefficient from the Reynolds number
inline std::int32_t i_DEM_rot{};         // non-zero: spin adds to the tangential displacement
inline std::int32_t i_OBST_previous_velo0{};  // 1: a sphere in a closed cell stops
// i_DRI_file (1: driftwood table file at every output) is declared with the
// driftwood fields (fields/driftwood_fields.hpp): the output-folder check reads it.
inline std::int32_t i_random_walk{};     // 1: random-walk fluctuation felt by the logs
inline double dri_ini_angle{};           // initial log angle (degrees) when not random
inline std::int32_t i_DRI_set_area{};    // supply map: 0 "DriftWood", 1 random "Driftwood_supply_cell"
inline std::int32_t i_DRI_ini_number{};  // number of supply cells drawn (i_DRI_set_area = 1)
inline std::int32_t i_dri_slope{};       // 1: bed slope acts on spheres near the bed

// Cell attributes, (1:ni, 1:nj), laid on the solver grid (approach reach
// included): logs per cell, candidate supply cells, fence height in layers.
inline Array2<std::int32_t> DriftWood;
inline Array2<std::int32_t> Driftwood_supply_cell;
inline Array2<std::int32_t> Fence;

// Cluster shape (i_DRIFT = 4): sphere offsets from the shape's centroid (m),
// body frame, (1:m_nsp).
inline Array1<double> x_arbit;
inline Array1<double> y_arbit;
inline Array1<double> z_arbit;

}  // namespace fluvia
