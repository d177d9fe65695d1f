// VTK, AVS, Tecplot and comma-separated result files of small grids.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/channel_fixture.hpp"
#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "output/avs_writer.hpp"
#include "output/csv_writer.hpp"
#include "output/tecplot_writer.hpp"
#include "output/vtk_writer.hpp"

using namespace fluvia;
namespace fs = std::filesystem;

namespace {

// Entries come without their line ends, so they compare directly with the expected text, trailing
// blanks included. A file that cannot be opened gives an empty list.
std::vector<std::string> read_lines(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> v;
  std::string s;
  while (std::getline(in, s)) v.push_back(s);
  return v;
}

// A grid of nx x ny nodes and nl layers with a gently curved bed, node
// fields filled with values that identify the node.
class OptionalFiles : public ::testing::Test {
 protected:
  // Sets the sizes, allocates, fills the nodes and points out_path at a fresh folder. Every test
  // calls it before a writer. There is one more node level than layers: 5 x 4 nodes with 3 layers
  // give 5 * 4 * 4 = 80 nodes.
  void make_grid(int nxn, int nyn, int layers) {
    set_grid_sizes(nxn, nyn, layers);
    test::with_every_module([] { alloc_all(); });
    for (int k = 1; k <= nz; ++k)
      for (int j = 1; j <= ny; ++j)
        for (int i = 1; i <= nx; ++i) {
          const double x = 2.0 * (i - 1), y = 1.5 * (j - 1);
          const double bed = 0.05 * x * x / nx - 0.1 * y;
          // The shift with y bends the grid lines, so x depends on j as well: 0 at node (1,1),
          // 0.225 at node (1,2). Rows with j = 1 keep plain multiples of 2.
          XP(i, j, k) = x + 0.1 * y * y;
          YP(i, j, k) = y;
          ZP(i, j, k) = bed + 0.4 * (k - 1);
          up(i, j, k) = 0.1 * i;
          vp(i, j, k) = -0.01 * j;
          wp(i, j, k) = 0.001 * k;
          // The digits spell k, j, i: node (1,1,1) holds 111 and node (2,1,1) holds 112, so a
          // value found in a file names its node as long as the indices stay below 10.
          RVL(i, j, k) = i + 10.0 * j + 100.0 * k;
          Css(i, j, k) = 1e-3 * i;
        }
    // The process id keeps test programs running at the same time out of each other's folder.
    dir = fs::path(testing::TempDir()) / ("fluvia_optional_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    out_path = dir.string();
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(OptionalFiles, VtkFileOpensInVtksLegacyReader) {
  make_grid(5, 4, 3);
  // The second cell with i running fastest, which is index 1 in the zero-based GetValue(1) of the
  // script. The vegetation cell (1,1,1) is index 0 and has to come back with the value of
  // aLambda_veg.
  LCB(2, 1, 1) = 1;
  VEG_c(1, 1, 1) = 1;
  aLambda_veg = 0.5;
  write_vtk("curved.0001");
  const fs::path file = dir / "curved.0001.vtk";
  ASSERT_TRUE(fs::exists(file));
  const auto lines = read_lines(file);
  EXPECT_EQ(lines[1], "curved.0001.vtk          ");  // title padded to 25
  EXPECT_EQ(lines[4], "POINTS     80     FLOAT");
  // The checks on the text above have run by now, so a machine without the VTK module loses only
  // the reader part.
  if (!fs::exists("/usr/bin/python3") ||
      std::system("/usr/bin/python3 -c 'import vtk' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3-vtk9 not installed: the VTK reader check is skipped";
  }
  const fs::path script = dir / "check.py";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // script before Python opens it. The script prints one line of ten blank-separated items; array
  // names are joined by commas so that each list is read back as one word.
  std::ofstream(script) << R"(import sys, vtk
r = vtk.vtkUnstructuredGridReader()
r.SetFileName(sys.argv[1]); r.ReadAllScalarsOn(); r.ReadAllVectorsOn(); r.Update()
g = r.GetOutput()
pd = g.GetPointData(); cd = g.GetCellData()
names = sorted(pd.GetArrayName(n) for n in range(pd.GetNumberOfArrays()))
cnames = sorted(cd.GetArrayName(n) for n in range(cd.GetNumberOfArrays()))
q = vtk.vtkMeshQuality(); q.SetInputData(g); q.SetHexQualityMeasureToVolume(); q.Update()
vol = q.GetOutput().GetCellData().GetArray('Quality')
vmin = min(vol.GetValue(n) for n in range(vol.GetNumberOfTuples()))
print(pd.GetArray('velocity').GetNumberOfComponents(), g.GetNumberOfPoints(), g.GetNumberOfCells(), len(names), len(cnames), vmin > 0,
      int(cd.GetArray('obstacle').GetValue(1)), cd.GetArray('Vegetation').GetValue(0),
      ','.join(names), ','.join(cnames))
)";
  // Python's error text is merged into the output, so a failing check below shows it through "<<
  // out".
  const std::string cmd = "/usr/bin/python3 " + script.string() + " " + file.string() + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  std::istringstream is(out);
  long vel_components = 0, npts = 0, ncells = 0, nscal = 0, ncell_arrays = 0, obst = 0;
  std::string positive, names, cnames;
  double veg = 0;
  is >> vel_components >> npts >> ncells >> nscal >> ncell_arrays >> positive >> obst >> veg >> names >> cnames;
  EXPECT_EQ(npts, 80) << out;
  // 4 * 3 * 3 cells between the 5 * 4 * 4 nodes.
  EXPECT_EQ(ncells, 36) << out;
  // Eighteen scalars and the velocity vector; the vector shares the name
  // "velocity" with the speed scalar, and the reader keeps the vector.
  EXPECT_EQ(nscal, 18) << out;
  EXPECT_EQ(vel_components, 3) << out;
  EXPECT_EQ(ncell_arrays, 2) << out;
  // Positive volume for the smallest cell means that the eight corners of each hexahedron are
  // listed in the order VTK expects; a swapped corner order would turn a cell inside out.
  EXPECT_EQ(positive, "True") << out;
  EXPECT_EQ(obst, 1) << out;
  EXPECT_EQ(veg, 0.5) << out;
  EXPECT_NE(cnames.find("obstacle"), std::string::npos) << out;
}

TEST_F(OptionalFiles, VtkConnectivityOfTheSmallestGrid) {
  make_grid(3, 2, 1);
  write_vtk("n");
  const auto lines = read_lines(dir / "n.vtk");
  // 4 header lines, POINTS, 12 points, CELLS, then the two cells.
  ASSERT_GT(lines.size(), 20u);
  // The second number counts the integers that follow: 2 cells, each with its corner count and 8
  // node numbers, make 18.
  EXPECT_EQ(lines[17], "CELLS       2      18");
  // Node numbers start at 0: (i - 1) + 3 (j - 1) + 6 (k - 1). Cell (1,1,1) goes round its lower
  // face as 0, 1, 4, 3, then round the upper face with 6 added: 6, 7, 10, 9.
  EXPECT_EQ(lines[18], "  8       0       1       4       3       6       7      10       9");
  EXPECT_EQ(lines[19], "  8       1       2       5       4       7       8      11      10");
  // 4 + 1 + N + 1 + C + 1 + C + 1 + 18 (N + 2) + 1 + N + 1 + 2 + C + 2 + C
  const size_t N = 12, C = 2;
  // In numbers: 24 lines up to the first scalar block, 18 blocks of 14 are 252, the vectors take
  // 13 and the cell data 9, together 298.
  EXPECT_EQ(lines.size(), 4 + 1 + N + 1 + C + 1 + C + 1 + 18 * (N + 2) + 1 + N + 1 + 2 + C + 2 + C);
  ASSERT_EQ(lines.size(), 298u);

  // Every fixed line of the file, character for character.
  EXPECT_EQ(lines[0], "# vtk DataFile Version 2.0");
  EXPECT_EQ(lines[1], "n.vtk                    ");
  EXPECT_EQ(lines[2], "ASCII");
  EXPECT_EQ(lines[3], "DATASET UNSTRUCTURED_GRID");
  EXPECT_EQ(lines[4], "POINTS     12     FLOAT");
  EXPECT_EQ(lines[20], "CELL_TYPES       2");
  // 12 is VTK's cell type for a hexahedron.
  EXPECT_EQ(lines[21], " 12");
  EXPECT_EQ(lines[22], " 12");
  EXPECT_EQ(lines[23], "POINT_DATA      12");
  const char* scalars[] = {"velocity", "D_pressure", "turb_k",   "VOR_x",  "VOR_y", "VOR_z",
                           "VOR_t",    "Weiss",      "epsilon",  "eddy_vis", "Re_uu", "Re_vv",
                           "Re_ww",    "Re_uv",      "Re_vw",    "Re_wu",  "Bed_SS", "C_sus"};
  for (size_t b = 0; b < 18; ++b) {
    // Each block is two header lines and 12 values, so block b starts at 24 + 14 b. The last one,
    // b = 17, starts at 262 and ends at 275, just before the vectors.
    EXPECT_EQ(lines[24 + 14 * b], std::string("SCALARS ") + scalars[b] + " FLOAT    1");
    EXPECT_EQ(lines[25 + 14 * b], "LOOKUP_TABLE DEFAULT");
  }
  EXPECT_EQ(lines[26], " 111");  // speed of node (1,1,1) as the fixture set it
  EXPECT_EQ(lines[276], "Vectors velocity FLOAT");
  EXPECT_EQ(lines[289], "CELL_DATA       2");
  EXPECT_EQ(lines[290], "SCALARS obstacle int    1");
  EXPECT_EQ(lines[291], "LOOKUP_TABLE DEFAULT");
  EXPECT_EQ(lines[292], " 0");
  EXPECT_EQ(lines[294], "SCALARS Vegetation FLOAT    1");
  EXPECT_EQ(lines[295], "LOOKUP_TABLE DEFAULT");
}

TEST_F(OptionalFiles, LongNamesKeepTheOutputNumber) {
  make_grid(3, 2, 1);
  const std::string base = std::string(60, 'a') + ".0012";
  write_vtk(base);
  EXPECT_TRUE(fs::exists(dir / (base + ".vtk")));
  const auto lines = read_lines(dir / (base + ".vtk"));
  // The title is cut to 25 characters and loses the number, so the file name is what must keep all
  // 65 characters of the base.
  EXPECT_EQ(lines[1], std::string(25, 'a'));
}

TEST_F(OptionalFiles, AvsLayoutAndSolidNodes) {
  make_grid(3, 2, 1);
  fluvia::time = 12.5;
  // Close every cell around node (1,1,1), ghosts included.
  for (int k = 0; k <= 1; ++k)
    for (int j = 0; j <= 1; ++j)
      for (int i = 0; i <= 1; ++i) LCB(i, j, k) = 1;
  // With seven decimals 1e8 needs 17 characters, two more than the column has.
  up(2, 1, 1) = 1e8;  // wider than fixed form allows
  ER_PRESS = 0.001;
  Q_hyd = 2.5;
  AK_bg = 3e-5;
  EP_bg = 4e-6;
  SLOPE = 0.0025;
  dt = 0.02;
  vel_ref = 1.25;
  WL_hyd = -12.75;
  write_avs("case.0003");
  const auto lines = read_lines(dir / "AvsD-case.0003");
  // Three header lines, then one line for each of the 3 * 2 * 2 nodes.
  ASSERT_EQ(lines.size(), 3u + 12u);
  EXPECT_EQ(lines[0], "       3       2       2     12.5000000");
  EXPECT_EQ(lines[1].size(), 18u * 15u);
  // The run parameters in their order, each in 15 columns.
  const double params[18] = {1000000.0, ER_PRESS, 1.0,  Q_hyd, AK_bg, EP_bg, 0.09, 1.44,    1.92,
                             SLOPE,     9.81,     1e-8, 1e-8,  dt,    1.0,   1.3,  vel_ref, WL_hyd};
  for (size_t n = 0; n < 18 && lines[1].size() == 18u * 15u; ++n) {
    const std::string field = lines[1].substr(15 * n, 15);
    // The leading blank is what separates neighbouring numbers. The first parameter tests it:
    // 1000000.0000000 fills all 15 columns and would leave none.
    EXPECT_EQ(field[0], ' ') << n;
    // Half a unit of the seventh decimal for numbers in fixed form, plus a relative part for large
    // ones written with an exponent.
    EXPECT_NEAR(std::strtod(field.c_str(), nullptr), params[n], 5e-8 + 1e-7 * std::abs(params[n])) << n;
  }
  EXPECT_EQ(lines[2],
            "i j k X Y Z U V W DP k e Nt SR RGG RYY RTT RGY RYT RTG ELG SII RVL vorX vorY,vorZ vorA "
            "WEIS Bss VEG Css");
  EXPECT_EQ(lines[2].size(), 103u);
  // Three node indices in 5 columns each, then 28 fields in 15 columns: 15 + 420 = 435.
  for (size_t n = 3; n < lines.size(); ++n) EXPECT_EQ(lines[n].size(), 435u) << n;
  // Node (1,1,1): solid, every field -999; coordinates as always.
  EXPECT_EQ(lines[3].substr(0, 15), "    1    1    1");
  // Skips the indices (15) and x, y, z (45) to reach U, the first field blanked at a solid node.
  // The next check lies 24 fields further on, at Css, the last column.
  EXPECT_EQ(lines[3].substr(15 + 45, 15), "   -999.0000000");
  EXPECT_EQ(lines[3].substr(15 + 45 + 24 * 15, 15), "   -999.0000000");
  // Node (2,1,1): its u of 1e8 in exponent form, still 15 wide, still readable.
  const std::string u = lines[4].substr(15 + 45, 15);
  // Node (2,1,1) also touches the open cells at i = 2, so it is not solid and keeps its own
  // velocity.
  EXPECT_EQ(u[0], ' ');
  EXPECT_EQ(std::strtod(u.c_str(), nullptr), 1e8);
}

TEST_F(OptionalFiles, TecplotNameLayoutAndObstacleFlag) {
  make_grid(3, 2, 1);
  struct Case {
    double t;
    const char* file;
    const char* whole;
  } cases[] = {{59.95, "60sec.plt", "59"}, {0.0, "0sec.plt", "0"}, {3600.0, "3600sec.plt", "3600"}};
  // With one layer nz is 2, so this flag lies at the node's own index and not in a cell of the
  // flow. It must still show up in the obst column.
  LCB(1, 1, 2) = 1;  // ghost layer above the surface at node (1,1,nz)
  for (const auto& c : cases) {
    fluvia::time = c.t;
    write_tecplot();
    const auto lines = read_lines(dir / c.file);
    ASSERT_EQ(lines.size(), 3u + 12u) << c.file;
    EXPECT_EQ(lines[0], " TITLE =\"output data\"");
    EXPECT_EQ(lines[1].size(), 110u);
    EXPECT_EQ(lines[1],
              "variables=x,y,z,u,v,w,DP,k,e,DM,SR,uu,vv,ww,uv,vw,wu  ,el,depth,rvl,vorx,vory,vorz,vort,weiss,obst,"
              "Bss,Veg,Css");
    // The zone title drops the fraction while the file name does not: 59.95 s gives "59" in the
    // title but 60sec.plt as the file.
    EXPECT_EQ(lines[2], std::string(" Zone T=\"Zone- ") + c.whole + " \",I= 3 ,J= 2 ,K= 2 ,F=point");
    for (size_t n = 3; n < lines.size(); ++n) EXPECT_EQ(lines[n].size(), 29u * 15u);
    // Line 3 + node (1,1,2) = the seventh node: obst is column 26.
    EXPECT_EQ(lines[3 + 6].substr(25 * 15, 15), "      1.0000000");
    EXPECT_EQ(lines[3 + 1].substr(0, 15), "      2.0000000");  // x of node (2,1,1)
  }
  // Two outputs in the same whole second share one file, the later wins.
  fluvia::time = 10.0;
  write_tecplot();
  fluvia::time = 10.05;
  // Marks the second output. Finding 77 in the first data row shows that the file was replaced and
  // not appended to.
  XP(1, 1, 1) = 77.0;
  write_tecplot();
  EXPECT_EQ(read_lines(dir / "10sec.plt")[3].substr(0, 15), "     77.0000000");
}

TEST_F(OptionalFiles, CsvRunsJInnermostWithoutBlanks) {
  make_grid(3, 2, 1);
  // Gives node (1,2,1) an x found nowhere else in the grid, so the row order can be read from the
  // first column.
  XP(1, 2, 1) = -3.25;
  LCB(1, 1, 2) = 1;
  icb_fx(1, 1, 2) = 1;
  OUTPUT_RES_csv("run.0000");
  const auto lines = read_lines(dir / "field_run.0000.csv");
  ASSERT_EQ(lines.size(), 3u + 12u);
  EXPECT_EQ(lines[0], " \"t=\", 0 ,");
  EXPECT_EQ(lines[1], " \"nx=\", 3 , \"ny=\", 2 , \"nz=\", 2 ,");
  EXPECT_EQ(lines[2], "\"x\", \"y\", \"z\", \"u\", \"v\", \"w\", \"icb\", \"icb_fx\",");
  EXPECT_EQ(lines[2].size(), 46u);
  EXPECT_EQ(lines[3], "0.0000000,0.0000000,0.0000000,0.1000000,-0.0100000,0.0010000,0,0,");
  // j varies fastest: the second line is node (1,2,1).
  EXPECT_EQ(lines[4].substr(0, 11), "-3.2500000,");
  // Top level shows the ghost-layer flags.
  EXPECT_EQ(lines[3 + 6].substr(lines[9].size() - 4), "1,1,");
  // Only the data rows are free of blanks; the three header lines keep theirs.
  for (size_t n = 3; n < lines.size(); ++n) EXPECT_EQ(lines[n].find(' '), std::string::npos);

  // A standard CSV reader: every data row has eight values and an empty ninth.
  if (std::system("/usr/bin/python3 -c 'import csv' >/dev/null 2>&1") == 0) {
    // Prints the number of rows, the set of row widths and x of the second data row. The comma
    // closing each row makes the empty ninth value, so the set has to be {9} alone.
    const std::string cmd = "/usr/bin/python3 -c \"import csv,sys; r=list(csv.reader(open(sys.argv[1])));"
                            " print(len(r), set(len(x) for x in r[3:]), r[4][0])\" " +
                            (dir / "field_run.0000.csv").string();
    FILE* p = popen(cmd.c_str(), "r");
    char buf[256] = {};
    ASSERT_NE(std::fgets(buf, sizeof buf, p), nullptr);
    pclose(p);
    EXPECT_STREQ(buf, "15 {9} -3.2500000\n");
  }
}

// An output folder that does not exist stops the run with a message naming
// the file, after the project file has been closed; no writer goes on as if
// its file had been written.
TEST_F(OptionalFiles, MissingFolderStopsAfterClosingTheProjectFile) {
  // In this style the child starts the test program afresh and repeats the test up to the death
  // check. Its process id, and with it the folder name, differs from the parent's, so the pattern
  // below begins only at "missing/".
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  make_grid(3, 2, 1);
  out_path = (dir / "missing").string();
  struct Case {
    const char* file;
    void (*write)();
  } cases[] = {
      {"AvsD-m.0001", [] { write_avs("m.0001"); }},
      {"m.0001.vtk", [] { write_vtk("m.0001"); }},
      {"0sec.plt", [] { write_tecplot(); }},
      {"field_m.0001.csv", [] { OUTPUT_RES_csv("m.0001"); }},
  };
  // Fixes the Tecplot file name, which is built from the time, to 0sec.plt.
  fluvia::time = 0.0;
  for (const auto& c : cases) {
    // Stdout is flushed before it is redirected, so text still buffered does not land in stderr,
    // the only stream the pattern is matched against.
    auto child = [&] {
      std::fflush(stdout);
      ::dup2(2, 1);
      // Leaves a mark in stderr when the hook runs. The pattern asks for the file name first and
      // this mark after it, which checks the order as well.
      set_close_hook([] { std::fputs("project file closed\n", stderr); });
      c.write();
      // Reached only if the writer returns. The exit status 0 that follows then fails the check
      // for status 1.
      std::fputs("went on\n", stderr);
      std::exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(1),
                std::string("missing/") + c.file + "(.|\n)*project file closed")
        << c.file;
  }
}

TEST(DelBlank, MovesCharactersForwardAndKeepsLength) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"  1.5, -2,", "1.5,-2,   "}, {"    ", "    "}, {"abc", "abc"}, {"a\tb c", "a\tbc "}};
  for (const auto& c : cases) {
    std::string s = c.in;
    // Works in place: the three blanks taken out of the first string come back at its end, so its
    // length stays 10. Only the blank character moves; the tab in the last case stays where it is.
    del_blank(s);
    EXPECT_EQ(s, c.out);
  }
}

}  // namespace
