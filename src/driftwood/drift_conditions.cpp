// Driftwood calculation conditions, cell attributes and cluster shape.
#include "driftwood/drift_conditions.hpp"

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "common/console.hpp"
#include "driftwood/wood.hpp"
#include "host/dezedav.hpp"

namespace fluvia {

namespace {

// One key: reads it into its scalar and reports a failed read by its message.
void read_key(std::string_view key, std::int32_t& value, std::string_view message) {
  std::int32_t status = 0;
  // The key goes over as pointer plus length, because a string_view does not promise a terminating
  // zero.
  CG_KOVA_READ_INTEGER_F2C(icgns, key.data(), value, status, static_cast<std::int64_t>(key.size()));
  if (status != 0) print_line(message);
}
// The type of the scalar picks the overload: a 32-bit integer goes through the integer reader, a
// double through the real one. Changing the declared type of a condition therefore changes the
// call that fetches it.
void read_key(std::string_view key, double& value, std::string_view message) {
  std::int32_t status = 0;
  CG_KOVA_READ_REAL_F2C(icgns, key.data(), value, status, static_cast<std::int64_t>(key.size()));
  if (status != 0) print_line(message);
}

// Reads an integer cell attribute of the project grid into a (1:ni, 1:nj)
// array of the solver grid. With the approach reach the project grid lacks
// the n_app added columns: project cell (i, j) lands at (i + n_app, j) and
// the added cells of row j take `fill_added` (0), or the row's first project
// cell when `copy_first` is set.
void read_cell_attribute(std::string_view name, Array2<std::int32_t>& a, bool copy_first,
                         std::int32_t& status) {
  // A negative n_app counts as no shift. With ni = 120 and n_app = 20 the project grid has ni0 =
  // 100 columns: its column 1 lands at 21 and its column 100 at 120.
  const int shift = (i_APP == 1) ? std::max<std::int32_t>(n_app, 0) : 0;
  const int ni0 = ni - shift;
  // Without added columns the project grid and the array have the same layout, so the read goes
  // straight into the array's storage. The size tests ensure that below this branch every row has
  // a first project cell to copy from.
  if (shift == 0 || ni0 < 1 || nj < 1) {
    CG_KOVA_READ_GRID_INTEGER_CELL_F2C(icgns, name.data(), a.data(), status,
                                       static_cast<std::int64_t>(name.size()));
    return;
  }
  std::vector<std::int32_t> buf(std::size_t(ni0) * std::size_t(nj), 0);
  CG_KOVA_READ_GRID_INTEGER_CELL_F2C(icgns, name.data(), buf.data(), status,
                                     static_cast<std::int64_t>(name.size()));
  // A failed read leaves the array as the caller allocated it; the caller learns of it only
  // through status.
  if (status != 0) return;
  for (int j = 1; j <= nj; ++j) {
    // The buffer runs with i fastest, ni0 values to a row, so row j starts (j - 1) * ni0 values
    // in.
    const std::int32_t* row = buf.data() + std::size_t(j - 1) * std::size_t(ni0);
    for (int i = 1; i <= ni0; ++i) a(i + shift, j) = row[i - 1];
    for (int i = 1; i <= shift; ++i) a(i, j) = copy_first ? row[0] : 0;
  }
}

}  // namespace

// ni, nj, i_APP and n_app must be final before this call, since they size the cell arrays and set
// the column shift. Keys that depend on a switch are read after that switch.
void drift3d_read_para() {
  read_key("i_DRIFT", i_DRIFT, "i_DRIFT   could not be read !");
  read_key("i_DRI_CYC", i_DRI_CYC, "i_DRI_CYC could not be read !");
  read_key("i_DRI_STOP", i_DRI_STOP, "i_DRI_STOP could not be read !");
  read_key("i_DRI_imp", i_DRI_imp, "i_DRI_imp could not be read !");
  read_key("time_dri_start", time_dri_start, "time_dri_start could not be read !");
  read_key("time_dri_intvl", time_dri_intvl, "time_dri_intvl could not be read !");
  read_key("time_dri_stop", time_dri_stop, "time_dri_stop could not be read !");
  read_key("i_DRI_2d", i_DRI_2d, "i_DRI_2d could not be read !");
  read_key("i_DRI_set", i_DRI_set, "i_DRI_set could not be read !");
  read_key("dn_len", dn_len, "dn_len  could not be read !");
  read_key("dn_diam", dn_diam, "dn_diam could not be read !");
  read_key("rho_dn", rho_dn, "rho_dn  could not be read !");
  read_key("i_nsp", i_nsp, "i_nsp   could not be read !");
  // For any other i_nsp the key is not consulted and m_nsp keeps the value it held.
  if (i_nsp == 0) read_key("m_nsp", m_nsp, "m_nsp   could not be read !");
  read_key("i_drag_drft", i_drag_drft, "i_drag_drft could not be read !");
  read_key("CD_drft", CD_drft, "CD_drft  could not be read !");
  // The contact stiffness grows in proportion to this value, so the sub-step limit in
  // drift3d_dt_dem falls with its square root: four times the value halves the limit.
  read_key("young", young, "young could not be read !");
  // Stored without a range check; normal_damping handles values at or below 0 and above 1 itself.
  read_key("e_coe", e_coe, "e_coe could not be read !");
  read_key("repul_natural", repul_natural, "repul_natural could not be read !");
  read_key("repul_artificial", repul_artificial, "repul_artificial could not be read !");
  read_key("i_DRI_set_random", i_DRI_set_random, "i_DRI_set_random cannot be read!");
  read_key("i_DRI_att", i_DRI_att, "i_DRI_att   could not be read !");
  if (i_DRI_att == 1) {
    read_key("coe_ATT_dis", coe_ATT_dis, "coe. of attraction range could no read!");
    read_key("coe_ATT_max", coe_ATT_max, "coe. of max attraction force could no read!");
    read_key("ATT_lambda", ATT_lambda, "ATT_lambda could no read!");
  } else {
    // A zero range makes X zero in drift3d_contact, so no gap of 0 or more passes its range test.
    // ATT_lambda keeps its old value, which then has no effect there.
    coe_ATT_dis = 0.0;
    coe_ATT_max = 0.0;
  }
  // This block must stay after the reads of rho_dn and dn_diam, which fill the same scalars;
  // placed earlier, the general values would overwrite the cluster ones.
  if (i_DRIFT == 4) {
    // Cluster logs carry their own density and sphere diameter.
    read_key("rho_dn2", rho_dn, "rho_dn2  could not be read !");
    read_key("dn_diam2", dn_diam, "dn_diam2 could not be read !");
  }
  // Caps the elastic contact force at the overlap h * ratio_overlap: with h = 0.3 m and a ratio of
  // 0.1 the force stops growing beyond 0.03 m.
  read_key("ratio_overlap", ratio_overlap, "ratio_overlap could not be read !");
  read_key("i_bed_friction", i_bed_friction, "i_bed_friction cannot be read !");
  read_key("i_bed_roll", i_bed_roll, "i_bed_roll cannot be read !");
  read_key("bed_fric_static", bed_fric_static, "bed_fric_static could not be read !");
  read_key("bed_fric_kinematic", bed_fric_kinematic, "bed_fric_kinematic cannot be read !");
  read_key("bed_fric_roll", bed_fric_roll, "bed_fric_roll  could not be read !");
  read_key("repul_dump", repul_dump, "repul_dump   could not be read !");
  read_key("i_projection", i_projection, "i_projection could not be read!");
  read_key("i_skin_fric", i_skin_fric, "i_skin_fric could not be read !");
  read_key("coef_skin_fric", coef_skin_fric, "coef_skin_fric could not be read !");
  // With 0, drift3d_drag_flow computes the coefficient from the Reynolds number; any other value
  // makes it use CD_drft.
  read_key("i_CD", i_CD, "i_CD could not be read !");
  read_key("i_DEM_rot", i_DEM_rot, "i_DEM_rot could not be read !");
  read_key("i_OBST_previous_velo0", i_OBST_previous_velo0, "i_OBST_previous_velo0 No!");
  read_key("i_DRI_file", i_DRI_file, "i_DRI_file couldnt be read!");
  read_key("i_random_walk", i_random_walk, "i_random_walk couldnt be read!");
  read_key("dri_ini_angle", dri_ini_angle, "dri_ini_angle cannot be read !");
  read_key("i_DRI_set_area", i_DRI_set_area, "i_DRI_set_area couldnt be read!");
  read_key("i_DRI_ini_number", i_DRI_ini_number, "i_DRI_ini_number couldnt be read!");
  read_key("i_dri_slope", i_dri_slope, "i_dri_slope      couldnt be read");

  // Cell attributes on the cells of the solver grid; an allocation that
  // cannot be satisfied ends the process, so the status printed is 0.
  const Box<2> cells = box2(1, std::max(ni, 0), 1, std::max(nj, 0));
  // All three arrays are allocated although only one of the two supply attributes is read, so both
  // exist whatever i_DRI_set_area says.
  DriftWood.allocate("DriftWood", cells);
  print_line("allocate drift ier0=", 0);
  Fence.allocate("Fence", cells);
  print_line("allocate drift ier1=", 0);
  Driftwood_supply_cell.allocate("Driftwood_supply_cell", cells);
  print_line("allocate drift ier2=", 0);

  std::int32_t status = 0;
  if (i_DRI_set_area == 0) {
    read_cell_attribute("DriftWood", DriftWood, false, status);
  } else if (i_DRI_set_area == 1) {
    read_cell_attribute("Driftwood_supply_cell", Driftwood_supply_cell, false, status);
  } else {
    fatal_stop("i_DRI_set_area error in \"drift3d_read_para !!!!!");
  }
  // A fence value in a row's first project cell is carried through all n_app added cells, so it
  // continues to the upstream end of the approach reach.
  read_cell_attribute("Fence", Fence, true, status);
  if (status != 0) print_line("cg_kova_read_grid_integer_node_f error !");
}

// Asks for the row count first, sizes the buffers by it, then reads the columns. It replaces m_nsp
// and dn_len, so for cluster logs it has to run after drift3d_read_para, which would otherwise
// overwrite dn_len with the key's value.
void drift3d_read_shape() {
  static constexpr std::string_view table = "shape_arbit";
  std::int32_t status = 0;
  std::int32_t n = 0;
  CG_KOVA_READ_FUNCTIONALSIZE_F2C(icgns, table.data(), n, status,
                                  static_cast<std::int64_t>(table.size()));
  // Cluster logs cannot be built without their shape.
  if (status != 0) fatal_stop("shape_arbit could not be read !");
  m_nsp = n;
  print_line("nsp_arbit=", m_nsp);

  const int m = std::max<std::int32_t>(m_nsp, 0);
  std::vector<double> x(std::size_t(m), 0.0), y(std::size_t(m), 0.0), z(std::size_t(m), 0.0);
  x_arbit.allocate("x_arbit", box1(1, m));
  y_arbit.allocate("y_arbit", box1(1, m));
  z_arbit.allocate("z_arbit", box1(1, m));
  // An empty table ends here, before the mean would divide by zero.
  if (m < 1) {
    dn_len = 0.0;
    return;
  }
  const std::string_view cols[3] = {"x", "y", "z"};
  std::vector<double>* dst[3] = {&x, &y, &z};
  for (int c = 0; c < 3; ++c) {
    CG_KOVA_READ_FUNCTIONALWITHNAME_F2C(icgns, table.data(), cols[c].data(), dst[c]->data(),
                                        status, static_cast<std::int64_t>(table.size()),
                                        static_cast<std::int64_t>(cols[c].size()));
    if (status != 0) fatal_stop("shape_arbit could not be read ! column " + std::string(cols[c]));
  }

  // Offsets from the plain mean (all spheres of a cluster are equal).
  double sx = 0.0, sy = 0.0, sz = 0.0;
  for (int k = 0; k < m; ++k) {
    sx += x[std::size_t(k)];
    sy += y[std::size_t(k)];
    sz += z[std::size_t(k)];
  }
  // At least one row exists here, so m_nsp equals m and is a valid divisor.
  const double mx = sx / m_nsp, my = sy / m_nsp, mz = sz / m_nsp;
  double rmax = 0.0;
  for (int k = 1; k <= m; ++k) {
    x_arbit(k) = x[std::size_t(k - 1)] - mx;
    y_arbit(k) = y[std::size_t(k - 1)] - my;
    z_arbit(k) = z[std::size_t(k - 1)] - mz;
    rmax = std::max(rmax, std::sqrt(x_arbit(k) * x_arbit(k) + y_arbit(k) * y_arbit(k) +
                                    z_arbit(k) * z_arbit(k)));
  }
  // Centres at x = 0, 1 and 5 have mean 2 and offsets -2, -1 and 3, giving a length of 6 although
  // they span only 5. A sphere of this diameter about the mean holds every centre in any
  // orientation; the spheres' own radius is not included.
  dn_len = 2.0 * rmax;
}

}  // namespace fluvia
