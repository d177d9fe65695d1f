// Reading the case back through the solver's entry points: conditions,
// grid, attributes and tables, and what a failed read leaves behind.
#include <cmath>
#include <cstring>
#include <string>

#include "host_fixture.hpp"

using namespace fluvia;
using namespace fluvia::test;

namespace {

// Writes a small project file for each test, opens it through the solver's entry points and
// compares what the reads deliver with the values put into the file. The fixture keeps the handle
// in fid, which its tests pass to the calls, and resets the library before the file is opened and
// again before the temporary directory goes. Output variables start from marker values such as -7,
// '#' or 42, so a failed read that still writes something shows up. The last test opens its own
// file in mode 1 instead of using the fixture.
struct OpenCase : ::testing::Test {
  TempDir dir;
  std::string path;
  std::int32_t fid = -1;
  void SetUp() override {
    dezedav_reset();
    path = build(dir);
    // A fatal failure here makes GoogleTest skip the test body, so no test runs on a handle that
    // was not opened.
    ASSERT_EQ(open_run(path, fid), 0) << dezedav_last_error();
  }
  void TearDown() override { dezedav_reset(); }
};

std::int32_t read_int(std::int32_t fid, const std::string& key, std::int32_t& v) {
  // Starting at -1 makes a call that never sets its status count as a failure.
  std::int32_t s = -1;
  CG_KOVA_READ_INTEGER_F2C(fid, key.data(), v, s, static_cast<std::int64_t>(key.size()));
  return s;
}
std::int32_t read_real(std::int32_t fid, const std::string& key, double& v) {
  std::int32_t s = -1;
  CG_KOVA_READ_REAL_F2C(fid, key.data(), v, s, static_cast<std::int64_t>(key.size()));
  return s;
}
// The current size of v is the buffer length handed to the library, so the caller must size v
// first; the text is written in place and v is never resized.
std::int32_t read_text(std::int32_t fid, const std::string& key, std::string& v) {
  std::int32_t s = -1;
  CG_KOVA_READ_STRING_F2C(fid, key.data(), v.data(), s, static_cast<std::int64_t>(key.size()),
                          static_cast<std::int64_t>(v.size()));
  return s;
}

}  // namespace

TEST_F(OpenCase, ConditionsOfEachTypeAndTheirFailures) {
  // Integer and real reads: good keys, an integer stored for a real key,
  // wrong types and missing keys (which must leave the value alone).
  struct Num {
    const char* key;
    bool as_real;
    bool good;
    // The failing rows hold -7, the value v starts with, so the same comparison proves that a
    // refused read left v alone.
    double expect;
  } nums[] = {
      {"i_layer", false, true, 5},   {"dt", true, true, 0.125},     {"ftime", true, true, 10.0},
      {"dt", false, false, -7},      {"fname", false, false, -7},   {"fname", true, false, -7},
      {"i_layerX", false, false, -7}, {"no_such", true, false, -7},  {"", false, false, -7},
  };
  for (const auto& c : nums) {
    SCOPED_TRACE(c.key);
    if (c.as_real) {
      double v = -7;
      EXPECT_EQ(read_real(fid, c.key, v) == 0, c.good);
      EXPECT_EQ(v, c.expect);
    } else {
      std::int32_t v = -7;
      EXPECT_EQ(read_int(fid, c.key, v) == 0, c.good);
      EXPECT_EQ(v, static_cast<std::int32_t>(c.expect));
    }
  }
  // A key passed with trailing blanks (a fixed-length name) is the same key.
  std::int32_t v = 0;
  // Seven letters and three blanks, passed with the full length of 10.
  const char padded[] = "i_layer   ";
  std::int32_t s = -1;
  CG_KOVA_READ_INTEGER_F2C(fid, padded, v, s, 10);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(v, 5);
}

TEST_F(OpenCase, TextsComeBackBlankPaddedAndAreNeverCut) {
  struct Txt {
    const char* key;
    // Length of the caller's buffer: "result" has 6 characters, so 6 is the smallest that takes it
    // and 5 is refused.
    std::size_t len;
    bool good;
    std::string expect;  // without padding
  } cases[] = {
      {"fname", 256, true, "result"},
      {"fname", 6, true, "result"},  // exactly fits
      {"fname", 5, false, "#####"},  // would be cut: refused, untouched
      {"out_path", 256, true, ""},   // empty text
      {"CREAD", 256, true, "restart/run 1/hot.0003"},
      {"i_layer", 256, false, std::string(256, '#')},
      {"missing", 8, false, "########"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    std::string v(c.len, '#');
    EXPECT_EQ(read_text(fid, c.key, v) == 0, c.good);
    std::string expect = c.expect;
    // Only a good read pads. The empty out_path must therefore come back as 256 blanks, while a
    // refused read keeps its '#' characters.
    if (c.good) expect.resize(c.len, ' ');
    EXPECT_EQ(v, expect);
  }
}

TEST_F(OpenCase, GridAndAttributesIFastest) {
  std::int32_t nx = 0, ny = 0, s = -1;
  CG_KOVA_READ_GRID2D_STR_SIZE_F2C(fid, nx, ny, s);
  ASSERT_EQ(s, 0);
  EXPECT_EQ(nx, 4);
  EXPECT_EQ(ny, 3);
  std::vector<double> x(12), y(12), z(12);
  CG_KOVA_READ_GRID2D_COORDS_F2C(fid, x.data(), y.data(), s);
  ASSERT_EQ(s, 0);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(x[static_cast<std::size_t>(i + 4 * j)], 10.0 * i);
      EXPECT_EQ(y[static_cast<std::size_t>(i + 4 * j)], 2.0 * j);
    }
  CG_KOVA_READ_GRID_REAL_NODE_F2C(fid, "Elevation", z.data(), s, 9);
  ASSERT_EQ(s, 0);
  // Index 7 is 3 + 4 * 1. The file's value was formed from x = 30 and y = 2 with other roundings
  // than this sum, hence the comparison within a few units in the last place.
  EXPECT_DOUBLE_EQ(z[7], 100.0 - 0.3 + 0.002);  // node i=3, j=1

  // A grid of 4 x 3 nodes has 3 x 2 = 6 cells.
  std::vector<std::int32_t> obst(6, -1);
  std::vector<double> h(6, -1);
  CG_KOVA_READ_GRID_INTEGER_CELL_F2C(fid, "Obstacle", obst.data(), s, 8);
  ASSERT_EQ(s, 0);
  // Each value is 10 j + i, so a read with j running fastest would give 0, 10, 1, ... and fail.
  EXPECT_EQ(obst, (std::vector<std::int32_t>{0, 1, 2, 10, 11, 12}));
  CG_KOVA_READ_GRID_REAL_CELL_F2C(fid, "Obstacle_Height", h.data(), s, 15);
  ASSERT_EQ(s, 0);
  EXPECT_EQ(h, (std::vector<double>{0.0, 0.5, 1.0, -0.25, 0.25, 0.75}));
  // A real read of an integer attribute converts; the reverse is refused.
  CG_KOVA_READ_GRID_REAL_CELL_F2C(fid, "Roughness", h.data(), s, 9);
  EXPECT_EQ(s, 0);
  // Cell i=1, j=0. The Obstacle_Height read left 0.5 here, so 2.0 can only come from the Roughness
  // read.
  EXPECT_EQ(h[1], 2.0);

  // Failures leave the caller's defaults: the solver relies on them.
  struct Miss {
    const char* name;
    int kind;  // 0 node real, 1 cell integer, 2 cell real
  } misses[] = {{"Pump", 1},      {"Underpass_Top_Height", 2}, {"Obstacle_Height", 1},
                {"Obstacle", 0},  {"Roughness/x", 1},          {"", 2}};
  for (const auto& m : misses) {
    SCOPED_TRACE(m.name);
    // Twelve values suffice for nodes and exceed the 6 cells; both arrays are compared whole, so a
    // write past the cells would show too.
    std::vector<std::int32_t> iv(12, 42);
    std::vector<double> rv(12, -99999999.0);
    const auto len = static_cast<std::int64_t>(std::strlen(m.name));
    if (m.kind == 0) CG_KOVA_READ_GRID_REAL_NODE_F2C(fid, m.name, rv.data(), s, len);
    if (m.kind == 1) CG_KOVA_READ_GRID_INTEGER_CELL_F2C(fid, m.name, iv.data(), s, len);
    if (m.kind == 2) CG_KOVA_READ_GRID_REAL_CELL_F2C(fid, m.name, rv.data(), s, len);
    EXPECT_NE(s, 0);
    EXPECT_EQ(iv, std::vector<std::int32_t>(12, 42));
    EXPECT_EQ(rv, std::vector<double>(12, -99999999.0));
  }
}

TEST_F(OpenCase, TablesByNameAndColumn) {
  std::int32_t n = -1, s = -1;
  CG_KOVA_READ_FUNCTIONALSIZE_F2C(fid, "Q_and_WL", n, s, 8);
  ASSERT_EQ(s, 0);
  EXPECT_EQ(n, 3);
  std::vector<double> v(3);
  // The two trailing lengths belong to the table name and the column name, in that order: 8 and 9
  // here, 8 and 11 for water_level.
  CG_KOVA_READ_FUNCTIONALWITHNAME_F2C(fid, "Q_and_WL", "discharge", v.data(), s, 8, 9);
  ASSERT_EQ(s, 0);
  EXPECT_EQ(v, (std::vector<double>{1.0, 2.5, 2.0}));
  CG_KOVA_READ_FUNCTIONALWITHNAME_F2C(fid, "Q_and_WL", "water_level", v.data(), s, 8, 11);
  ASSERT_EQ(s, 0);
  EXPECT_EQ(v[1], 100.4);

  n = 77;
  CG_KOVA_READ_FUNCTIONALSIZE_F2C(fid, "Q_only", n, s, 6);
  EXPECT_NE(s, 0);
  EXPECT_EQ(n, 77);
  std::vector<double> untouched(3, 5.0);
  // First an unknown column of an existing table, then a table that does not exist; neither may
  // touch the values.
  CG_KOVA_READ_FUNCTIONALWITHNAME_F2C(fid, "Q_and_WL", "x", untouched.data(), s, 8, 1);
  EXPECT_NE(s, 0);
  CG_KOVA_READ_FUNCTIONALWITHNAME_F2C(fid, "shape_arbit", "x", untouched.data(), s, 11, 1);
  EXPECT_NE(s, 0);
  EXPECT_EQ(untouched, std::vector<double>(3, 5.0));
}

TEST_F(OpenCase, ReadsNeedTheOpenFile) {
  std::int32_t v = 9, s = -1;
  CG_KOVA_CHECK_UPDATE_F2C(fid, s);
  EXPECT_EQ(s, 0);
  CG_KOVA_CHECK_UPDATE_F2C(fid + 1, s);
  EXPECT_NE(s, 0);
  CG_KOVA_READ_INTEGER_F2C(fid + 1, "i_layer", v, s, 7);
  EXPECT_NE(s, 0);
  CG_KOVA_CLOSE_F2C(fid, s);
  EXPECT_EQ(s, 0);
  CG_KOVA_READ_INTEGER_F2C(fid, "i_layer", v, s, 7);
  EXPECT_NE(s, 0);
  // Still the starting value after both refused reads, the one with a wrong handle and the one
  // after closing.
  EXPECT_EQ(v, 9);
  CG_KOVA_CLOSE_F2C(fid, s);  // a second close reports the misuse
  EXPECT_NE(s, 0);
}

TEST(ReadOnly, ModeOneReadsButNeverWrites) {
  dezedav_reset();
  TempDir dir;
  const std::string p = build(dir);
  // Taken before opening and compared after closing, so a write put off until the close would be
  // noticed as well.
  const auto before = std::filesystem::last_write_time(p);
  std::int32_t fid = -1, s = -1;
  CG_KOVA_OPEN_F2C(p.data(), 1, fid, s, static_cast<std::int64_t>(p.size()));
  ASSERT_EQ(s, 0);
  std::int32_t v = 0;
  CG_KOVA_READ_INTEGER_F2C(fid, "i_layer", v, s, 7);
  EXPECT_EQ(v, 5);
  // 4 x 3 x 2 values match the file's own 4 x 3 nodes, so the sizes give no reason for the
  // refusal.
  const std::vector<double> g(4 * 3 * 2, 1.0);
  CG_KOVA_WRITE_GRID3D_COORDS_F2C(fid, 4, 3, 2, g.data(), g.data(), g.data(), s);
  EXPECT_NE(s, 0);
  CG_KOVA_WRITE_SOL_START_F2C(fid, s);
  EXPECT_NE(s, 0);
  CG_KOVA_CLOSE_F2C(fid, s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(std::filesystem::last_write_time(p), before);
  EXPECT_FALSE(exists(p + ".results"));
}
