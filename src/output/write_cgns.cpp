#include "output/write_cgns.hpp"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/console.hpp"
#include "host/dezedav.hpp"
#include "host/dezedav_control.hpp"

namespace fluvia {

namespace {

// Contiguous copies of node blocks for the library. Released after each
// write: result sets are far apart, and between them the copies would only
// add to the memory of the steps.
std::vector<double> pack_x, pack_y, pack_z;

void release_packs() {
  for (std::vector<double>* b : {&pack_x, &pack_y, &pack_z}) std::vector<double>().swap(*b);
}

// Pointer to the node block (1..nx, 1..ny, 1..nz) of v as one contiguous
// block, i fastest: the view's own storage when it is exactly that block and
// contiguous, otherwise a copy in buf.
const double* node_block(NodeBlock v, int nx, int ny, int nz, std::vector<double>& buf) {
  const NodeBlock b = v.window(box3(1, nx, 1, ny, 1, nz));
  if (b.contiguous()) return b.base();
  buf.resize(std::size_t(nx) * std::size_t(ny) * std::size_t(nz));
  std::size_t n = 0;
  for (int k = 1; k <= nz; ++k)
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= nx; ++i) buf[n++] = b(i, j, k);
  return buf.data();
}

}  // namespace

void writegridcoord3d(int nx, int ny, int nz, NodeBlock x, NodeBlock y, NodeBlock z,
                      std::int32_t fid) {
  std::int32_t status = 0;
  const double* px = node_block(x, nx, ny, nz, pack_x);
  const double* py = node_block(y, nx, ny, nz, pack_y);
  const double* pz = node_block(z, nx, ny, nz, pack_z);
  CG_KOVA_WRITE_GRID3D_COORDS_F2C(fid, nx, ny, nz, px, py, pz, status);
  release_packs();
  if (status != 0) {
    print_line(" writegridcoord3d is error !!!!!!");
    pause_enter();
  }
}

void WRITE_CGNS(double time, double Q, int nx, int ny, int nz, NodeBlock x, NodeBlock y,
                NodeBlock z, NodeBlock up, NodeBlock vp, NodeBlock wp, NodeBlock Vstr3D,
                NodeBlock Vlat3D, NodeBlock Vver3D, NodeBlock Dynamic_P, NodeBlock turb_k,
                NodeBlock Suii3D, NodeBlock Dep3D, NodeBlock Bed3D, NodeBlock Elg3D,
                NodeBlock GLCB, NodeBlock GVEG, NodeBlock vorg, NodeBlock vory, NodeBlock vort,
                NodeBlock vora, NodeBlock weiss, NodeBlock eddy_vis, NodeBlock uu, NodeBlock vv,
                NodeBlock ww, NodeBlock uv, NodeBlock vw, NodeBlock wu, NodeBlock Bss,
                NodeBlock Css, NodeBlock Vave_g, NodeBlock Gdrift, NodeBlock drift_obst,
                NodeBlock Gfence, std::int32_t i_DRIFT, std::int32_t m_bed, std::int32_t i_SED,
                std::int32_t fid) {
  bool failed = false;

  // A NaN in the first velocity component: nothing of the set is written.
  // The scan runs with i outermost and k innermost, so the node reported is
  // the one with the smallest i, then j, then k.
  for (int i = 1; i <= nx; ++i)
    for (int j = 1; j <= ny; ++j)
      for (int k = 1; k <= nz; ++k)
        if (std::isnan(up(i, j, k))) {
          print_line("u_cg", i, j, k, up(i, j, k), GLCB(i, j, k));
          stop_with_status(1);
        }

  std::int32_t status = 0;
  // The first failure's reason (the file and why) closes the report.
  std::string reason;
  CG_KOVA_WRITE_SOL_TIME_F2C(fid, time, status);
  if (status != 0) {
    print_line("CG_KOVA_WRITE_SOL_TIME_F ERROR");
    reason = dezedav_last_error();
    failed = true;
  }

  {
    const double* px = node_block(x, nx, ny, nz, pack_x);
    const double* py = node_block(y, nx, ny, nz, pack_y);
    const double* pz = node_block(z, nx, ny, nz, pack_z);
    status = 0;
    CG_KOVA_WRITE_SOL_GRID3D_COORDS_F2C(fid, px, py, pz, status);
    if (status != 0) {
      print_line("gridcoor3d write ERROR");
      if (!failed) reason = dezedav_last_error();
      failed = true;
    }
  }

  auto field = [&](const char* name, NodeBlock v, const char* message) {
    const double* p = node_block(v, nx, ny, nz, pack_x);
    std::int32_t st = 0;
    CG_KOVA_WRITE_SOL_NODE_REAL_F2C(fid, name, p, st, std::int64_t(std::strlen(name)));
    if (st != 0) {
      print_line(message);
      if (!failed) reason = dezedav_last_error();
      failed = true;
    }
  };

  field("VelocityX", up, "VelocityX write ERROR");
  field("VelocityY", vp, "VelocityY write ERROR");
  field("VelocityZ", wp, "VelocityZ write ERROR");
  field("Dynamic_P", Dynamic_P, "DynamicZ write ERROR");
  field("turb_k", turb_k, "turb_k write ERROR");
  field("Water Elevation", Suii3D, "Suii3D write ERROR");
  field("Depth", Dep3D, "Dep3D write ERROR");
  field("Bed height", Bed3D, "Bed3D write ERROR");
  if (m_bed == 1) field("Elevation Change", Elg3D, "Elg3D write ERROR");
  field("Obstacle", GLCB, "GLCB write ERROR");
  field("Vegetation", GVEG, "GVEG write ERROR");
  field("Vor.stream", vorg, "vorg write ERROR");
  field("Vor.lateral", vory, "vory write ERROR");
  field("Vor.vertical", vort, "vort write ERROR");
  field("Vorticity all", vora, "vora write ERROR");
  field("Weiss F", weiss, "weiss write ERROR");
  field("Eddy vis.", eddy_vis, "eddy_vis write ERROR");
  field("uu", uu, "uu write ERROR");
  field("vv", vv, "vv write ERROR");
  field("ww", ww, "ww write ERROR");
  field("uv", uv, "uv write ERROR");
  field("vw", vw, "vw write ERROR");
  field("wu", wu, "wu write ERROR");
  field("Bed shear", Bss, "Bed shear stress write ERROR");
  if (m_bed == 1 && (i_SED == 2 || i_SED == 3))
    field("C sus.load", Css, "Bed shear stress write ERROR");
  field("Depth-ave velocity", Vave_g, "Bed shear stress write ERROR");
  if (i_DRIFT > 0) {
    field("DriftWood", Gdrift, "DriftWood        write ERROR");
    field("drift_obst", drift_obst, "drift+obst       write ERROR");
    field("driftwood fence", Gfence, "Driftwood fence  write ERROR");
  }
  field("Velocity_stream", Vstr3D, "Velocity_stream   write ERROR");
  field("Velocity_lateral", Vlat3D, "Velocity_lateral  write ERROR");
  field("Velocity_vertical", Vver3D, "Velocity_vertical write ERROR");

  status = 0;
  CG_KOVA_WRITE_SOL_BASEITERATIVE_REAL_F2C(fid, "Q", Q, status, 1);
  if (status != 0) {
    print_line("Q write ERROR");
    if (!failed) reason = dezedav_last_error();
    failed = true;
  }
  release_packs();
  if (failed) fatal_stop("sub WRITE_CGNS data write to CGNS error happens!!!", reason);
}

}  // namespace fluvia
