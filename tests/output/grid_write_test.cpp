// The start-up grid write: a failure is reported, waits for Enter and the
// run goes on.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/console.hpp"
#include "host/case_file.hpp"
#include "host/dezedav.hpp"
#include "host/dezedav_control.hpp"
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

}  // namespace
}  // namespace fluvia
