// Failed writes into the project file: the start-up grid write reports,
// waits for Enter and goes on; a result set reports every failed item, then
// stops.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/console.hpp"
#include "host/case_file.hpp"
#include "host/dezedav.hpp"
#include "host/dezedav_control.hpp"
#include "output/node_fields.hpp"
#include "output/output_fixture.hpp"
#include "output/write_cgns.hpp"

namespace fluvia {
namespace {

TEST(GridWrite, FailureWaitsForEnterAndGoesOn) {
  test::TempDir d;
  dezedav_reset();
  test::make_channel(4, 3, 2);
  CaseDescription c;
  c.nx = 4;
  c.ny = 3;
  std::vector<double> z;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 4; ++i) {
      c.x.push_back(2.0 * i);
      c.y.push_back(1.0 * j);
      z.push_back(0.0);
    }
  c.node_reals.emplace_back("Elevation", z);
  const std::string p = d.file("g.cgn");
  ASSERT_EQ(write_case_file(p, c), "");
  std::int32_t fid = -1, st = -1;
  CG_KOVA_OPEN_F2C(p.data(), 2, fid, st, std::int64_t(p.size()));
  ASSERT_EQ(st, 0) << dezedav_last_error();

  // The pause must not wait on a terminal.
  ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
  const Box<3> nb = box3(1, nx, 1, ny, 1, nz);
  const auto pauses = pause_count();
  writegridcoord3d(nx, ny, nz, XP.view().window(nb), YP.view().window(nb), ZP.view().window(nb), fid);
  EXPECT_EQ(pause_count(), pauses);  // written
  ::testing::internal::CaptureStdout();
  writegridcoord3d(nx, ny, nz, XP.view().window(nb), YP.view().window(nb), ZP.view().window(nb),
                   fid + 7);  // an id the library does not know
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(pause_count(), pauses + 1);
  EXPECT_EQ(out, "  writegridcoord3d is error !!!!!!\n");
  CG_KOVA_CLOSE_F2C(fid, st);
  dezedav_reset();
}

// Every write of the set fails (no project file is open): each item is
// reported once, in write order, the remaining items are still tried, then
// the closing message and exit status 1.
TEST(ResultSetWriteDeath, EveryFailedItemIsReportedThenStops) {
  test::make_channel(4, 3, 2);
  const Box<3> b = box3(1, nx, 1, ny, 1, nz);
  auto v = [&](Array3<double>& a) { return NodeBlock(a.view().window(b)); };
  auto child = [&]() {
    std::fflush(stdout);
    ::dup2(2, 1);
    dezedav_reset();
    WRITE_CGNS(1.0, 2.0, nx, ny, nz, v(XP), v(YP), v(ZP), v(up), v(vp), v(wp), v(up), v(vp), v(wp),
               v(Dynamic_P), v(turb_k), column_nodes(Suii3D), column_nodes(Dep3D), column_nodes(Bed3D), column_nodes(Elg3D), obstacle_nodes(), vegetation_nodes(),
               v(vorg), v(vory), v(vort), v(vora), v(weiss), v(eddy_vis), NodeBlock(normal_stress_nodes().uu.window(b)), NodeBlock(normal_stress_nodes().vv.window(b)), NodeBlock(normal_stress_nodes().ww.window(b)),
               v(uv), v(vw), v(wu), column_nodes(Bss), v(Css), v(Vave_g), v(Gdrift), v(drift_obst), v(Gfence),
               1, 1, 2, 999);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(1),
              "CG_KOVA_WRITE_SOL_TIME_F ERROR\n gridcoor3d write ERROR\n VelocityX write ERROR\n"
              ".* DynamicZ write ERROR\n.* Suii3D write ERROR\n.* Elg3D write ERROR\n"
              " GLCB write ERROR\n GVEG write ERROR\n.* Bed shear stress write ERROR\n"
              " Bed shear stress write ERROR\n Bed shear stress write ERROR\n"
              " DriftWood        write ERROR\n drift.obst       write ERROR\n"
              " Driftwood fence  write ERROR\n Velocity_stream   write ERROR\n"
              " Velocity_lateral  write ERROR\n Velocity_vertical write ERROR\n Q write ERROR\n"
              " sub WRITE_CGNS data write to CGNS error happens!!!");
}

}  // namespace
}  // namespace fluvia
