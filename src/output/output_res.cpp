#include "output/output_res.hpp"

#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/driftwood_fields.hpp"
#include "fields/fields.hpp"
#include "grid/node_velocity.hpp"
#include "grid/transfers.hpp"
#include "host/dezedav.hpp"
#include "host/dezedav_control.hpp"
#include "inflow/q_monitor.hpp"
#include "output/avs_writer.hpp"
#include "output/csv_writer.hpp"
#include "output/node_fields.hpp"
#include "output/output_names.hpp"
#include "output/restart_file.hpp"
#include "output/tecplot_writer.hpp"
#include "output/vtk_writer.hpp"
#include "output/write_cgns.hpp"

namespace fluvia {

namespace {

template <class B>
void ensure(Array3<double>& a, const char* name, const B& box) {
  if (!a.allocated() || !(a.box() == box)) a.allocate(name, box);
}

// Work space of the driver: the contravariant components brought to the
// nodes, which the driver turns in place into the velocities along the grid
// directions. They use the storage of the centre strain rates, which the
// turbulence closure forms afresh in every step before anything reads them
// and which nothing reads between two steps; the driver clears them after
// the set (see clear_borrowed), so that the positions the closure never
// writes read 0 as before.
Array3<double>& U_g = S11_c;
Array3<double>& V_g = S22_c;
Array3<double>& W_g = S33_c;

void ensure_node_components() {
  ensure(U_g, "U_g", standard_box());
  ensure(V_g, "V_g", standard_box());
  ensure(W_g, "W_g", standard_box());
}

// The arrays of the step that the set borrowed as work space (the node
// components here, the Weiss function's centre values in vorticity_nodes,
// the node blocks of the obstacle indicator and the vegetation density, the
// node normal stresses of a run without driftwood) back to zero.
void clear_borrowed() {
  for (Array3<double>* a : {&U_g, &V_g, &W_g, &vorticity_work(), &SR_c}) a->zero();
  if (!uu.allocated())
    for (Array3<double>* a : {&S12_uv, &S23_vw, &S31_wu}) a->zero();
}

// Node block (1..nx, 1..ny, 1..nz) of an array, read-only.
// An array that a switched-off module never allocated gives an empty block
// (its writer skips it).
NodeBlock nodes(const Array3<double>& a) {
  if (!a.allocated()) return NodeBlock{};
  return a.view().window(box3(1, nx, 1, ny, 1, nz));
}
NodeBlock nodes(View<const double, 3> a) { return a.window(box3(1, nx, 1, ny, 1, nz)); }

}  // namespace

void OUTPUT_RES_node() {
  const CenTransfer items[] = {
      {DP_c.view(), Dynamic_P.view(), "+++"}, {k_c.view(), turb_k.view(), "+++"},
      {eps_c.view(), epsilon.view(), "+++"},  {Nt_c.view(), eddy_vis.view(), "+++"},
      {SR_c.view(), SR.view(), "+++"},        {Cs_c.view(), Css.view(), "+++"},
  };
  // The concentration only with suspended sediment (its arrays exist then).
  cen_to_many(Stag::grd, items, Cs_c.allocated() ? 6 : 5);

  // Node speed everywhere in the box, the two horizontal squares first.
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -1; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i)
        RVL(i, j, k) =
            std::sqrt((up(i, j, k) * up(i, j, k) + vp(i, j, k) * vp(i, j, k)) + wp(i, j, k) * wp(i, j, k));
}

void OUTPUT_RES_vel(View<double, 3> Vstr3D, View<double, 3> Vlat3D, View<double, 3> Vver3D) {
  ensure_node_components();
  upp_to_grd(U_up.view(), U_g.view());
  vpp_to_grd(V_vp.view(), V_g.view());
  wpp_to_grd(W_wp.view(), W_g.view());

  for (int k = 1; k <= nz; ++k)
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= nx; ++i) {
        std::int32_t s = 0;
        SOLID(1, i, j, k, s);
        if (s == 1) {
          Vstr3D(i, j, k) = 0.0;
          Vlat3D(i, j, k) = 0.0;
          Vver3D(i, j, k) = 0.0;
        } else {
          Vstr3D(i, j, k) = std::sqrt(g11_g(i, j, k)) * U_g(i, j, k);
          Vlat3D(i, j, k) = std::sqrt(g22_g(i, j, k)) * V_g(i, j, k);
          Vver3D(i, j, k) = std::sqrt(g33_g(i, j, k)) * W_g(i, j, k);
        }
      }
}

void OUTPUT_RES(std::int32_t iout) {
  // 1. Work space.
  ensure_node_components();

  // 2. Node velocities of the current face velocities.
  UGRID();

  // 3. Restart file, before any node field is formed.
  if (i_HOT == 1) write_hot(name_out(iout % 10));

  // 4.-11. Node fields.
  OUTPUT_RES_node();
  bed_node_fields();
  vorticity_nodes();
  PHYSICAL_REY();
  const Box<3> cells = box3(1, ni, 1, nj, 1, nl);
  const Box<3> nodes_box = box3(1, nx, 1, ny, 1, nz);
  const View<double, 3> GLCB = obstacle_nodes();
  const View<double, 3> GVEG = vegetation_nodes();
  node_indicator(LCB.view().window(cells), GLCB, ni, nj, nl);
  node_vegetation(VEG_c.view().window(cells), GVEG, ni, nj, nl, aLambda_veg);
  if (Gfence.allocated()) node_indicator(LCB_dri.view().window(cells), Gfence.view().window(nodes_box), ni, nj, nl);
  depth_average_speed(up.view().window(nodes_box), vp.view().window(nodes_box),
                      Vave_g.view().window(nodes_box), nx, ny, nz);

  // 12. Velocities along the grid directions.
  //     Each node's component is read before the velocity replaces it.
  OUTPUT_RES_vel(U_g.view(), V_g.view(), W_g.view());

  // 13. The result set in the project file.
  const auto [uu, vv, ww] = normal_stress_nodes();
  WRITE_CGNS(time, Q_hyd, nx, ny, nz, nodes(XP), nodes(YP), nodes(ZP), nodes(up), nodes(vp),
             nodes(wp), nodes(U_g), nodes(V_g), nodes(W_g), nodes(Dynamic_P),
             nodes(turb_k), column_nodes(Suii3D), column_nodes(Dep3D), column_nodes(Bed3D), column_nodes(Elg3D), GLCB,
             GVEG, nodes(vorg), nodes(vory), nodes(vort), nodes(vora), nodes(weiss),
             nodes(eddy_vis), nodes(uu), nodes(vv), nodes(ww), nodes(uv), nodes(vw), nodes(wu),
             column_nodes(Bss), nodes(Css), nodes(Vave_g), nodes(Gdrift), nodes(drift_obst),
             nodes(Gfence), i_DRIFT, m_bed, i_SED, icgns);
  // The volumes that crossed the inflow and outflow faces since the start
  // of the run, beside the discharge "Q" of the set: where no water enters
  // or leaves elsewhere, the water the grid holds changes from set to set by
  // the difference of their increments.
  for (const auto& [name, value] : {std::pair{"Vol_in", Vol_in}, std::pair{"Vol_out", Vol_out}}) {
    std::int32_t status = 0;
    CG_KOVA_WRITE_SOL_BASEITERATIVE_REAL_F2C(icgns, name, value, status, std::int64_t(std::strlen(name)));
    if (status != 0) fatal_stop(std::string(name) + " write ERROR", dezedav_last_error());
  }

  // 14. Optional files, in this order.
  if (i_MAVS == 1 && (i_MR == 0 || i_MR == 1)) {
    write_avs(name_out(iout));
  }
  if (i_VTK == 1) {
    write_vtk(name_out(iout));
  }
  if (i_TECP == 1) {
    write_tecplot();
  }
  if (i_POV_file == 1) {
    OUTPUT_RES_csv(name_out(iout));
  }

  // 15. The borrowed work space back to the state the next step expects.
  clear_borrowed();
}

}  // namespace fluvia
