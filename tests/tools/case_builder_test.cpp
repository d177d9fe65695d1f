// fluvia-case end to end: case descriptions in, project files out, read back
// through the project-file library; bad input refused with a clear message
// and no output.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/project_fixture.hpp"
#include "host/dezedav.hpp"
#include "host/dezedav_control.hpp"

using namespace fluvia;

namespace {

// A temporary folder of the test support, with files written into it and
// its entries listed.
struct TempDir : fluvia::test::TempDir {
  // The stream is a temporary, so it is flushed and closed at the end of the statement and a tool
  // started next sees the whole text. An existing file of the same name is replaced.
  void write(const std::string& n, const std::string& text) const { std::ofstream(file(n)) << text; }
  // Names go into a sorted set because directory_iterator gives no fixed order; two listings of
  // the same folder then compare equal. Dot files are listed too, so a hidden leftover shows up.
  std::set<std::string> entries() const {
    std::set<std::string> s;
    for (const auto& e : std::filesystem::directory_iterator(path))
      s.insert(e.path().filename().string());
    return s;
  }
};

// A file that cannot be opened gives an empty string rather than an error, so callers that depend
// on the content need a check of their own.
std::string slurp(const std::string& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The outcome of one tool run. As the tests use it, 0 is success, 1 a refused case and 2 wrong
// usage; -1 means the shell itself did not exit normally.
struct Result {
  int code = -1;
  std::string out, err;
};

// Runs the tool through the shell and waits for it. The arguments and the redirect paths are
// pasted in unquoted, so they must hold no spaces or shell characters. The captured output lives
// in the test's own folder and must be read, then removed, before returning; otherwise the folder
// listings compared around a run would differ.
Result run_tool(const std::string& args, const TempDir& d) {
  const std::string o = d.file(".stdout"), e = d.file(".stderr");
  const std::string cmd = std::string(FLUVIA_CASE_EXE) + " " + args + " >" + o + " 2>" + e;
  const int st = std::system(cmd.c_str());
  Result r;
  // std::system returns a wait status, not the exit code: on Linux an exit with 1 arrives as 256,
  // and WEXITSTATUS turns it back into 1.
  r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.out = slurp(o);
  r.err = slurp(e);
  std::filesystem::remove(o);
  std::filesystem::remove(e);
  return r;
}

const char* grid_ok = "[grid]\nlength = 20.0\nwidth = 4.0\nnx = 5\nny = 4\nslope = 0.01\n";

}  // namespace

// Each case runs the tool on one faulty description and expects exit code 1, the given text
// somewhere in stderr, the tool's name at its start and an unchanged folder. A new kind of refusal
// needs only a new row in the table.
TEST(CaseBuilder, BadInputIsRefusedWithAClearMessageAndNoFile) {
  struct Case {
    const char* name;
    std::string toml;
    // Name and content of the files written beside case.toml. The tool is not started in that
    // folder, so the bare CSV names in the descriptions have to be resolved against the folder of
    // the description.
    std::vector<std::pair<std::string, std::string>> files;
    const char* message;
  } cases[] = {
      {"unknown key", std::string("[conditions]\nQ_cosnt = 2.0\n") + grid_ok, {},
       "unknown condition key \"Q_cosnt\" (line 2) (did you mean \"Q_const\"?)"},
      {"unknown key in another case", std::string("[conditions]\ni_Layer = 2\n") + grid_ok, {},
       "did you mean \"i_layer\"?"},
      {"unknown section", "[grids]\nnx = 3\n", {}, "unknown key \"grids\" in the case"},
      {"unknown attribute", std::string(grid_ok) + "[cells]\nObstacles = 1\n", {},
       "unknown cell attribute \"Obstacles\" (line 8) (did you mean \"Obstacle\"?)"},
      {"unknown table", std::string(grid_ok) + "[tables.Q_onyl]\ntime = [0.0]\n", {},
       "did you mean \"Q_only\"?"},
      {"real for an integer key", std::string("[conditions]\ni_layer = 2.5\n") + grid_ok, {},
       "condition \"i_layer\" must be an integer"},
      {"number for a text key", std::string("[conditions]\nfname = 3\n") + grid_ok, {},
       "condition \"fname\" must be a text"},
      {"text for a real key", std::string("[conditions]\ndt = \"small\"\n") + grid_ok, {},
       "condition \"dt\" must be a number"},
      {"real for an integer attribute", std::string(grid_ok) + "[cells]\nObstacle = 1.5\n", {},
       "cell attribute \"Obstacle\" value must be an integer"},
      {"nan for a real key", std::string("[conditions]\ndt = nan\n") + grid_ok, {},
       "condition \"dt\" must be a finite number"},
      {"infinite grid length", "[grid]\nlength = inf\nwidth = 4.0\nnx = 5\nny = 3\n", {},
       "grid length must be a finite number"},
      {"cell CSV value beyond 32 bits", std::string(grid_ok) + "[cells.Pump]\ncsv = \"p.csv\"\n",
       {{"p.csv", "i,j,pump\n1,1,3e9\n"}}, "line 2: the value must be a 32-bit integer"},
      {"grid too narrow", "[grid]\nlength = 10.0\nwidth = 1.0\nnx = 10\nny = 2\n", {},
       "10 by 2 nodes; at least 3 by 4 are needed with a side wall"},
      // The solver's smallest grid: a side wall needs a fourth node row.
      {"grid too narrow for a side wall", "[grid]\nlength = 20.0\nwidth = 4.0\nnx = 5\nny = 3\n",
       {}, "5 by 3 nodes; at least 3 by 4 are needed with a side wall"},
      {"grid too narrow without walls",
       "[conditions]\nj_SBCr = 0\nj_SBCl = 0\n[grid]\nlength = 20.0\nwidth = 4.0\nnx = 5\nny = 2\n",
       {}, "5 by 2 nodes; at least 3 by 3 are needed"},
      {"grid too large to build",
       "[grid]\nlength = 1e6\nwidth = 4.0\nnx = 100000000\nny = 11\n", {},
       "the grid of 100000000 by 11 nodes is too large to build"},
      {"grid CSV too small", "[grid]\ncsv = \"n.csv\"\n",
       {{"n.csv", "i,j,x,y,z\n1,1,0,0,1\n2,1,1,0,1\n1,2,0,1,1\n2,2,1,1,1\n"}},
       "2 by 2 nodes; at least 3 by 4 are needed"},
      {"missing grid CSV", "[grid]\ncsv = \"nodes.csv\"\n", {},
       "cannot read CSV file \"nodes.csv\""},
      {"short CSV row", "[grid]\ncsv = \"n.csv\"\n", {{"n.csv", "1,1,0,0,1\n2,1,1,0\n"}},
       "CSV file \"n.csv\" line 2: expected 5 values, found 4"},
      {"text inside CSV", "[grid]\ncsv = \"n.csv\"\n", {{"n.csv", "1,1,0,0,1\n2,1,one,0,1\n"}},
       "CSV file \"n.csv\" line 2: not a number"},
      {"node missing from CSV", "[grid]\ncsv = \"n.csv\"\n",
       {{"n.csv", "1,1,0,0,1\n3,4,2,2,1\n"}}, "has 2 nodes, a 3 by 4 grid needs 12"},
      {"cell CSV outside the grid", std::string(grid_ok) + "[cells.Pump]\ncsv = \"p.csv\"\n",
       {{"p.csv", "i,j,pump\n5,1,2\n"}}, "cell (5, 1) is outside the grid's 4 by 3 cells"},
      {"rectangle outside the grid",
       std::string(grid_ok) + "[cells.Obstacle]\nrectangles = [{i = [1, 9], j = [1, 1], value = 2}]\n",
       {}, "rectangle i = [1, 9] is outside cells 1..4"},
      // An underpass must leave the structure above it at least the top
      // layer (grid_ok has 4 by 3 cells; the default is 8 layers).
      {"underpass as deep as the layers",
       std::string("[conditions]\ni_layer = 1\n") + grid_ok +
           "[cells.Obstacle]\nrectangles = [{i = [3, 4], j = [1, 3], value = 1}]\n"
           "[cells.UnderPass_Cell]\nrectangles = [{i = [3, 4], j = [2, 3], value = 1}]\n",
       {},
       "cell attribute \"UnderPass_Cell\": cell (3, 2) has 1 open layers under \"Obstacle\" = 1, which does "
       "not fit i_layer = 1"},
      {"underpass above the layers under a taller structure",
       std::string(grid_ok) + "[cells.Obstacle]\nvalue = 20\n[cells.UnderPass_Cell]\ncsv = \"u.csv\"\n",
       {{"u.csv", "i,j,n\n2,3,9\n"}}, "cell (2, 3) has 9 open layers under \"Obstacle\" = 20, which does not fit i_layer = 8"},
      {"table CSV without a column", std::string(grid_ok) + "[tables.Q_only]\ncsv = \"q.csv\"\n",
       {{"q.csv", "time,dischrge\n0,1\n"}}, "has no column \"discharge\" (did you mean \"dischrge\"?)"},
      {"table columns of different lengths",
       std::string(grid_ok) + "[tables.Q_only]\ntime = [0.0, 60.0]\ndischarge = [1.0]\n", {},
       "columns of different lengths"},
      {"no grid", "[conditions]\ni_layer = 3\n", {}, "the case needs a [grid]"},
      {"TOML syntax", "[conditions]\ni_layer = = 3\n", {}, "(line 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case, so that a CSV file of an earlier row cannot satisfy a later
    // one, such as the case whose nodes.csv must be missing.
    TempDir d;
    d.write("case.toml", c.toml);
    for (const auto& [n, text] : c.files) d.write(n, text);
    // Taken after the inputs are written and before the run, so the later comparison sees only
    // what the tool adds or removes.
    const auto before = d.entries();
    const Result r = run_tool(d.file("case.toml") + " -o " + d.file("out.cgn"), d);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // rfind with position 0 can match only at the start, so this tests for a prefix, without
    // searching the rest of the message.
    EXPECT_EQ(r.err.rfind("fluvia-case: ", 0), 0u) << r.err;
    EXPECT_EQ(d.entries(), before);  // no output, no temporary left behind
  }
}

// Both builds name the same output file. The first has to succeed, hence the ASSERT: without a
// project in place, comparing the bytes before and after the failed build would prove nothing.
TEST(CaseBuilder, AFailedBuildLeavesAnEarlierProjectAlone) {
  TempDir d;
  d.write("good.toml", std::string("[conditions]\ni_layer = 4\n") + grid_ok);
  d.write("bad.toml", std::string("[conditions]\ni_layer = \"x\"\n") + grid_ok);
  ASSERT_EQ(run_tool(d.file("good.toml") + " -o " + d.file("p.cgn"), d).code, 0);
  const std::string before = slurp(d.file("p.cgn"));
  EXPECT_EQ(run_tool(d.file("bad.toml") + " -o " + d.file("p.cgn"), d).code, 1);
  EXPECT_EQ(slurp(d.file("p.cgn")), before);
  EXPECT_EQ(run_tool(d.file("good.toml"), d).code, 2);  // no -o: usage
}

namespace {

// A project file opened through the library's Fortran-style entry points. dezedav_reset takes no
// handle and so acts on the library as a whole: keep one Project alive at a time, and do not copy
// it, since the copy's destructor would reset the library under the original.
struct Project {
  std::int32_t fid = -1;
  explicit Project(const std::string& p) {
    dezedav_reset();
    std::int32_t s = -1;
    // Texts are passed as a pointer plus a length at the end of the argument list, the way Fortran
    // compilers pass them; the length does not count a terminating null.
    CG_KOVA_OPEN_F2C(p.data(), 1, fid, s, static_cast<std::int64_t>(p.size()));
    // A constructor cannot use the ASSERT macros, so a failed open is recorded here and the test
    // goes on with reads that fail as well.
    EXPECT_EQ(s, 0) << dezedav_last_error();
  }
  ~Project() { dezedav_reset(); }
  // Hands back the library's status instead of checking it, because some tests expect the read to
  // fail, for instance an integer read of a real key. The status starts at -1, so a call that
  // leaves it unset counts as a failure.
  std::int32_t i(const std::string& k, std::int32_t& v) const {
    std::int32_t s = -1;
    CG_KOVA_READ_INTEGER_F2C(fid, k.data(), v, s, static_cast<std::int64_t>(k.size()));
    return s;
  }
  std::int32_t r(const std::string& k, double& v) const {
    std::int32_t s = -1;
    CG_KOVA_READ_REAL_F2C(fid, k.data(), v, s, static_cast<std::int64_t>(k.size()));
    return s;
  }
  std::string t(const std::string& k) const {
    // Filled with '#' so that any part of the buffer the library does not pad with blanks stays
    // visible and spoils the comparison. The trailing blanks are stripped below, including any
    // that belong to the value.
    std::string v(256, '#');
    std::int32_t s = -1;
    CG_KOVA_READ_STRING_F2C(fid, k.data(), v.data(), s, static_cast<std::int64_t>(k.size()), 256);
    while (!v.empty() && v.back() == ' ') v.pop_back();
    // The marker keeps a failed read apart from a key that holds an empty text.
    return s == 0 ? v : "<failed>";
  }
};

}  // namespace

TEST(CaseBuilder, CaseContentsRoundTrip) {
  TempDir d;
  // Mixes the ways of giving an attribute or a table: a plain value, a value with rectangles on
  // top, a CSV file and inline columns. TOML allows [cells] to be opened after its subtables
  // [cells.Obstacle] and [cells.Pump].
  d.write("case.toml", R"(
[conditions]
i_layer = 4
dt = 1            # an integer for a real key is taken as 1.0
fname = "run A"
Q_const = 2.5

[grid]
length = 30.0
width = 2.0
nx = 4
ny = 5
slope = 0.01
bed_elevation = 50.0
bank_width = 1.0
bank_height = 0.5

[cells.Obstacle]
value = 1
rectangles = [ { i = [2, 3], j = [1, 2], value = 3 } ]

[cells.Pump]
csv = "pumps.csv"

[cells]
Obstacle_Height = 49.5

[tables.Q_only]
time = [0.0, 3600.0]
discharge = [1.0, 4.0]

[tables.Q_and_WL]
csv = "hydro.csv"
)");
  // This file has a comment line and no column names, so its columns go by position: pump 2 in
  // cell (3, 4), counted from 1.
  d.write("pumps.csv", "# i, j, pump\n3,4,2\n");
  // The columns are deliberately not in the order time, discharge, water level, so they can only
  // be matched by their header names.
  d.write("hydro.csv", "water_level,time,discharge\n50.4,0,1\n50.9,60,3.5\n");
  const Result res = run_tool(d.file("case.toml") + " -o " + d.file("p.cgn"), d);
  ASSERT_EQ(res.code, 0) << res.err;

  Project p(d.file("p.cgn"));
  std::int32_t iv = 0;
  double rv = 0;
  EXPECT_EQ(p.i("i_layer", iv), 0);
  EXPECT_EQ(iv, 4);
  EXPECT_EQ(p.r("dt", rv), 0);
  EXPECT_EQ(rv, 1.0);
  EXPECT_NE(p.i("dt", iv), 0);  // stored as a real
  EXPECT_EQ(p.t("fname"), "run A");
  EXPECT_EQ(p.t("out_path"), "out");  // a default
  EXPECT_EQ(p.r("Q_const", rv), 0);
  EXPECT_EQ(rv, 2.5);

  std::int32_t nx = 0, ny = 0, s = -1;
  CG_KOVA_READ_GRID2D_STR_SIZE_F2C(p.fid, nx, ny, s);
  // Fatal on purpose: the reads below get bare pointers to buffers of 4 * 5 = 20 values, and a
  // grid of another size would not fit them.
  ASSERT_EQ(nx, 4);
  ASSERT_EQ(ny, 5);
  std::vector<double> x(20), y(20), z(20);
  CG_KOVA_READ_GRID2D_COORDS_F2C(p.fid, x.data(), y.data(), s);
  // The last argument is the length of the name, 9 letters for "Elevation". It must be changed
  // together with the literal, here and in the calls below.
  CG_KOVA_READ_GRID_REAL_NODE_F2C(p.fid, "Elevation", z.data(), s, 9);
  ASSERT_EQ(s, 0);
  // Nodes across: y = -2, -1, 0, 1, 2 over 4 m (2 m bottom and two 1 m
  // banks); along: x = 0, 10, 20, 30; bed 50 - 0.01 x, banks 0.5 m higher
  // at the outer edges.
  const double ys[5] = {-2, -1, 0, 1, 2}, rise[5] = {0.5, 0, 0, 0, 0.5};
  for (int j = 0; j < 5; ++j)
    for (int i = 0; i < 4; ++i) {
      // Values are stored with i running fastest. Node i = 2, j = 3, counted from 0, is at 2 + 4 *
      // 3 = 14, where x = 20, y = 1 and z = 50 - 0.2 + 0 = 49.8.
      const auto k = static_cast<std::size_t>(i + 4 * j);
      EXPECT_DOUBLE_EQ(x[k], 10.0 * i);
      EXPECT_DOUBLE_EQ(y[k], ys[j]);
      EXPECT_DOUBLE_EQ(z[k], 50.0 - 0.1 * i + rise[j]);
    }
  std::vector<std::int32_t> obst(12), pump(12);
  std::vector<double> oh(12);
  CG_KOVA_READ_GRID_INTEGER_CELL_F2C(p.fid, "Obstacle", obst.data(), s, 8);
  // Four rows of three cells, j = 1 first. The rectangle's ends are inclusive and count from 1, so
  // i = 2..3 in rows 1 and 2 becomes 3 and the rest keeps the value 1.
  EXPECT_EQ(obst, (std::vector<std::int32_t>{1, 3, 3, 1, 3, 3, 1, 1, 1, 1, 1, 1}));
  CG_KOVA_READ_GRID_INTEGER_CELL_F2C(p.fid, "Pump", pump.data(), s, 4);
  // Cell (3, 4) is (2, 3) counted from 0, and with 3 cells in a row its index is 2 + 3 * 3 = 11,
  // the last one. The cells the CSV does not list are 0.
  EXPECT_EQ(pump[2 + 3 * 3], 2);
  EXPECT_EQ(std::count(pump.begin(), pump.end(), 0), 11);
  CG_KOVA_READ_GRID_REAL_CELL_F2C(p.fid, "Obstacle_Height", oh.data(), s, 15);
  EXPECT_EQ(oh, std::vector<double>(12, 49.5));
  // Attributes the case does not name are there with their neutral values.
  std::vector<std::int32_t> fence(12, 7);
  // The buffer starts at 7, so zeros can only come from the read.
  CG_KOVA_READ_GRID_INTEGER_CELL_F2C(p.fid, "Fence", fence.data(), s, 5);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(fence, std::vector<std::int32_t>(12, 0));
  // Reuses the buffer that still holds 49.5 from the read above, so a read that wrote nothing
  // would be noticed.
  CG_KOVA_READ_GRID_REAL_CELL_F2C(p.fid, "Underpass_Top_Height", oh.data(), s, 20);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(oh, std::vector<double>(12, -99999999.0));

  std::int32_t n = 0;
  std::vector<double> col(2);
  CG_KOVA_READ_FUNCTIONALSIZE_F2C(p.fid, "Q_only", n, s, 6);
  EXPECT_EQ(n, 2);
  CG_KOVA_READ_FUNCTIONALWITHNAME_F2C(p.fid, "Q_only", "discharge", col.data(), s, 6, 9);
  EXPECT_EQ(col, (std::vector<double>{1.0, 4.0}));
  // Two lengths end the list, one for each text: 8 for the table name and 11 for the column name.
  CG_KOVA_READ_FUNCTIONALWITHNAME_F2C(p.fid, "Q_and_WL", "water_level", col.data(), s, 8, 11);
  EXPECT_EQ(col, (std::vector<double>{50.4, 50.9}));
}

// The rows are written from j = 3 down to 1, so the reader has to place each node by its i and j;
// taking rows in file order would reverse y. Each coordinate and the elevation follow from the
// indices, which makes a misplaced node visible.
TEST(CaseBuilder, NodesFromCsvIFastestInAnyRowOrder) {
  TempDir d;
  std::string csv = "i,j,x,y,elevation\n";
  for (int j = 3; j >= 1; --j)
    for (int i = 1; i <= 3; ++i)
      csv += std::to_string(i) + "," + std::to_string(j) + "," + std::to_string(5 * i) + "," +
             std::to_string(2 * j) + "," + std::to_string(10 + i + 0.5 * j) + "\n";
  d.write("nodes.csv", csv);
  // Three node rows across are enough without side walls.
  d.write("case.toml", "[conditions]\nj_SBCr = 0\nj_SBCl = 0\n[grid]\ncsv = \"nodes.csv\"\n");
  ASSERT_EQ(run_tool(d.file("case.toml") + " -o " + d.file("p.cgn"), d).code, 0);
  Project p(d.file("p.cgn"));
  std::vector<double> x(9), y(9), z(9);
  std::int32_t s = -1;
  CG_KOVA_READ_GRID2D_COORDS_F2C(p.fid, x.data(), y.data(), s);
  CG_KOVA_READ_GRID_REAL_NODE_F2C(p.fid, "Elevation", z.data(), s, 9);
  EXPECT_EQ(x, (std::vector<double>{5, 10, 15, 5, 10, 15, 5, 10, 15}));
  EXPECT_EQ(y, (std::vector<double>{2, 2, 2, 4, 4, 4, 6, 6, 6}));
  // Index 5 is 2 + 3 * 1, and the elevation 10 + i + 0.5 j gives 14 there.
  EXPECT_DOUBLE_EQ(z[5], 10 + 3 + 1.0);  // node (3, 2)
}

// Every key the solver reads is in a project built from defaults, with the
// type its reader uses. The main set is taken from the solver's own
// declarations; the other groups are the keys their readers ask for.
TEST(CaseBuilder, DefaultsCoverEveryKeyTheSolverReads) {
  TempDir d;
  d.write("case.toml", grid_ok);
  ASSERT_EQ(run_tool(d.file("case.toml") + " -o " + d.file("p.cgn"), d).code, 0);
  Project p(d.file("p.cgn"));

  std::vector<std::pair<std::string, char>> keys;
  // The keys are cut out of the source text between two phrases in the comments of this header.
  // Rewording either phrase, or moving a declaration outside them, changes what is tested.
  const std::string decl = slurp(std::string(FLUVIA_SOURCE_DIR) + "/src/fields/conditions.hpp");
  const auto from = decl.find("Calculation conditions of the main set");
  const auto to = decl.find("Not a key");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  const std::string main_set = decl.substr(from, to - from);
  // Declarations read "inline TYPE NAME{};".
  std::istringstream decl_lines(main_set);
  std::string dl;
  while (std::getline(decl_lines, dl)) {
    std::istringstream words(dl);
    std::string inl, type, name;
    if (!(words >> inl >> type >> name) || inl != "inline") continue;
    // The size test must come first: for a word shorter than three characters, size() - 3 would
    // wrap around and substr would throw. "dt{};" passes and is cut to "dt".
    if (name.size() < 4 || name.substr(name.size() - 3) != "{};") continue;
    name.resize(name.size() - 3);
    // 'i', 'r' and 't' choose the read used below. Any type other than double and std::string
    // counts as an integer.
    keys.emplace_back(name, type == "double" ? 'r' : type == "std::string" ? 't' : 'i');
  }
  // Pins the number of parsed declarations, so that a change of their layout cannot silently drop
  // keys from the test. Update it when a key of the main set is added or removed.
  EXPECT_EQ(keys.size(), 110u);
  for (const char* k : {"i_wind", "i_DAM", "i_PUMP", "i_PUMP_cycle"}) keys.emplace_back(k, 'i');
  for (const char* k : {"uwind10", "w_ang_deg", "Q_dam"}) keys.emplace_back(k, 'r');
  // Numbered keys, i_PUMP_xy1 to PUMP_suspend5: seven names for each of five numbers, 35 keys.
  for (int n = 1; n <= 5; ++n) {
    for (const char* k : {"i_PUMP_xy", "i_PUMP_bt", "i_PUMP_tp", "i_PUMP_repeat"})
      keys.emplace_back(k + std::to_string(n), 'i');
    for (const char* k : {"PUMP_velo", "PUMP_run", "PUMP_suspend"})
      keys.emplace_back(k + std::to_string(n), 'r');
  }
  for (const char* k :
       {"i_DRIFT", "i_DRI_CYC", "i_DRI_STOP", "i_DRI_imp", "i_DRI_2d", "i_DRI_set", "i_nsp",
        "m_nsp", "i_drag_drft", "i_DRI_set_random", "i_DRI_att", "i_bed_friction", "i_bed_roll",
        "i_projection", "i_skin_fric", "i_CD", "i_DEM_rot", "i_OBST_previous_velo0",
        "i_DRI_file", "i_random_walk", "i_DRI_set_area", "i_DRI_ini_number", "i_dri_slope"})
    keys.emplace_back(k, 'i');
  for (const char* k :
       {"time_dri_start", "time_dri_intvl", "time_dri_stop", "dn_len", "dn_diam", "rho_dn",
        "CD_drft", "young", "e_coe", "repul_natural", "repul_artificial", "coe_ATT_dis",
        "coe_ATT_max", "ATT_lambda", "rho_dn2", "dn_diam2", "ratio_overlap", "bed_fric_static",
        "bed_fric_kinematic", "bed_fric_roll", "repul_dump", "coef_skin_fric", "dri_ini_angle"})
    keys.emplace_back(k, 'r');
  for (const auto& [k, type] : keys) {
    SCOPED_TRACE(k);
    std::int32_t iv = 0;
    double rv = 0;
    if (type == 'i') {
      EXPECT_EQ(p.i(k, iv), 0);
    } else if (type == 'r') {
      EXPECT_EQ(p.r(k, rv), 0);
      EXPECT_NE(p.i(k, iv), 0);  // really stored as a real
    } else {
      EXPECT_NE(p.t(k), "<failed>");
    }
  }
  // Values that make a plain channel run (the ones a reader would stop on).
  std::int32_t iv = 0;
  double rv = 0;
  p.i("k_disp", iv);
  EXPECT_GE(iv, 1);
  p.i("i_layer", iv);
  EXPECT_GE(iv, 1);
  p.r("ftime", rv);
  EXPECT_GT(rv, 0.0);
  // iv still holds the layer count, at least 1 when the check above passed, so a read that left it
  // alone would fail the comparison with 0.
  p.i("i_DRI_set_area", iv);
  EXPECT_EQ(iv, 0);
}

// Rows are compared character for character, spacing included, so README.md has to carry the rows
// exactly as the tool prints them. Missing rows are collected, and one run names them all.
TEST(CaseBuilder, ReadmeDocumentsEveryDefault) {
  TempDir d;
  const Result r = run_tool("--defaults", d);
  ASSERT_EQ(r.code, 0);
  const std::string readme = slurp(std::string(FLUVIA_SOURCE_DIR) + "/README.md");
  std::istringstream lines(r.out);
  std::string line;
  int rows = 0;
  std::string missing;
  while (std::getline(lines, line)) {
    // Table rows that start with a quoted key are the only ones compared; headings, separators and
    // other text are skipped.
    if (line.rfind("| `", 0) != 0) continue;
    ++rows;
    if (readme.find(line) == std::string::npos) missing += line + "\n";
  }
  // Without this count, output with no matching rows would pass as fully documented. The number
  // equals the keys checked in DefaultsCoverEveryKeyTheSolverReads: 110 + 7 + 35 + 46 = 198.
  EXPECT_EQ(rows, 198);
  EXPECT_EQ(missing, "") << "README.md lacks these rows of \"fluvia-case --defaults\"";
}

TEST(CaseBuilder, TheExampleBuildsAValidProject) {
  TempDir d;
  const std::string example = std::string(FLUVIA_SOURCE_DIR) + "/examples/straight-channel/case.toml";
  const Result r = run_tool(example + " -o " + d.file("example.cgn"), d);
  ASSERT_EQ(r.code, 0) << r.err;
  std::string check;
  // cgnscheck, the checker of the CGNS library, has to be on the search path. Its stderr is merged
  // in, so a shell message that the program was not found appears in the failure output.
  if (FILE* f = popen(("cgnscheck -w1 " + d.file("example.cgn") + " 2>&1").c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, f)) check += buf;
    pclose(f);
  }
  // Checked along with the absence of "ERROR", because a checker that did not run or broke off
  // early would also print no error.
  EXPECT_NE(check.find("checking complete"), std::string::npos) << check;
  EXPECT_EQ(check.find("ERROR"), std::string::npos) << check;
}
