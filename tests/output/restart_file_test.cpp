// Restart files: layout, round trip through both readers, and the stops on
// missing, short and foreign files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "common/channel_fixture.hpp"
#include "common/console.hpp"
#include "common/restore.hpp"
#include "fields/conditions.hpp"
#include "fields/driftwood_fields.hpp"
#include "fields/fields.hpp"
#include "output/output_fixture.hpp"
#include "output/output_names.hpp"
#include "output/restart_file.hpp"

namespace fluvia {
namespace {

namespace fs = std::filesystem;

// Every array a restart file holds, with whether the fields-only reader
// takes it, whether it is one of the terms that vanish on this grid (these
// share the store's array of zeros: written from it, read and dropped) and
// the earlier record whose storage it shares (written again, read past).
struct Stored {
  const char* name;
  bool fields_only_keeps;
  bool zero = false;
  int same_as = -1;  // index in this table
};
const Stored kStored[] = {
    {"icb_fx", false},   {"L_ob", false},     {"L_dry", false},    {"VEG_c", false},
    {"LCB_art", false},  {"LCB_dri", false},  {"open_fx", false},  {"LUE", false},
    {"LDR", false},      {"kst", false},      {"kst_c", false},    {"XP", false},
    {"YP", false},       {"ZP", true},        {"XP1", false, false, 11}, {"YP1", false, false, 12},
    {"ZP1", true},       {"sigA_g", true},    {"sigB_g", true},    {"Uflx_up", true},
    {"Vflx_vp", true},   {"Wflx_wp", true},   {"rgdk_c", true},    {"rgdeps_c", true},
    {"U_up", true},      {"V_vp", true},      {"W_wp", true},      {"DP_c", true},
    {"up", true},        {"vp", true},        {"wp", true},        {"k_c", true},
    {"eps_c", true},     {"GMsrc_up", true, true},  {"GMsrc_vp", true, true},  {"GMsrc_wp", true},
    {"Ugvel_g", true, true},   {"Vgvel_g", true, true},   {"Wgvel_g", true},   {"xgvel_g", true, true},
    {"ygvel_g", true, true},   {"zgvel_g", true},   {"Ugvel_up", true, true},  {"Vgvel_vp", true, true},
    {"Wgvel_wp", true},  {"Wgvel_up", true},  {"Wgvel_vp", true},  {"GVdiv_c", true, true},
    {"fuold", true},     {"fvold", true},     {"fwold", true},     {"Cs_c", true},
    {"zpc", true},       {"zb0", true},       {"ELB", true},       {"zs_g", true},
    {"zb_g", true},      {"dzb_old", true},   {"us_bed", true},    {"SDIST", false},
};

// Raw element storage of a stored array (the driftwood maps are not in the
// store's table).
struct Raw {
  bool is_int;
  std::int32_t* ip;
  double* rp;
  std::size_t n;
};
Raw raw(const std::string& name) {
  if (name == "LCB_dri") return {true, LCB_dri.data(), nullptr, LCB_dri.size()};
  if (name == "LDR") return {true, LDR.data(), nullptr, LDR.size()};
  const FieldEntry* e = find_field(name);
  EXPECT_NE(e, nullptr) << name;
  if (e->is_int) return {true, static_cast<std::int32_t*>(field_data(*e)), nullptr, field_elements(*e)};
  return {false, nullptr, static_cast<double*>(field_data(*e)), field_elements(*e)};
}

// A value of every magnitude the solver produces: coordinates of several
// hundred kilometres, velocities, small turbulence values, negative levels.
double sample(std::size_t n, int salt) {
  const double m[] = {3.5e6, 1.25, -0.0421, 7.3e-5, 123.456789012, -4.2e5, 2e-10, 0.0};
  return m[(n + std::size_t(salt)) % 8] * (1.0 + 1e-3 * double((n * 7 + std::size_t(salt)) % 97));
}

void fill_all(int salt) {
  for (const Stored& s : kStored) {
    if (s.zero) continue;
    Raw r = raw(s.name);
    for (std::size_t n = 0; n < r.n; ++n) {
      if (r.is_int)
        r.ip[n] = std::int32_t((n * 13 + std::size_t(salt)) % 1999) - 999;
      else
        r.rp[n] = sample(n, salt);
    }
  }
}

// The value a field of the file gives back.
double rounded(double v) { return std::stod(hot_real_field(v)); }

std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

class RestartFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("fluvia_restart_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    out_path = dir_.string();
    set_grid_sizes(3, 2, 2);
    test::with_every_module([] { alloc_all(); });
    drift_fields_alloc();
    ITST = 1;
    time = 0.0;
    time0 = 0.0;
  }
  void TearDown() override {
    fs::remove_all(dir_);
    out_path.clear();
    ITST = 0;
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST(RestartFields, FixedWidthTable) {
  struct Case {
    double v;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "     0.00000000"},
      {1.5, "     1.50000000"},
      {-0.042, "    -0.04200000"},
      {4e-9, "     0.00000000"},          // below the last decimal
      {6e-9, "     0.00000001"},
      {999999.99999999, "999999.99999999"},  // widest fixed-point value
      {-99999.99999999, "-99999.99999999"},
      {1e6, " 1.00000000E+06"},          // too wide for fixed point
      {2e6, " 2.00000000E+06"},
      {3.5e6, " 3.50000000E+06"},
      {-3.5e6, "-3.50000000E+06"},
      {-100000.0, "-1.00000000E+05"},
      {1e100, "1.00000000E+100"},
      {-1e100, "-1.0000000E+100"},
  };
  for (const auto& c : cases) {
    const std::string s = hot_real_field(c.v);
    EXPECT_EQ(s, c.text) << c.v;
    EXPECT_EQ(s.size(), 15u);
  }
  EXPECT_EQ(hot_real_field(std::nan("")), "            NaN");
  EXPECT_EQ(hot_int_field(0), "   0");
  EXPECT_EQ(hot_int_field(-999), "-999");
  EXPECT_EQ(hot_int_field(9999), "9999");
}

TEST_F(RestartFile, LineCountsOfASmallGrid) {
  fill_all(1);
  time = 12.5;
  dt = 0.015625;
  write_hot("case.0003   ");
  const auto lines = read_lines(path("case.0003"));
  // time 1; five int cell-box records and open_fx of 448 values, 45 lines each;
  // L_dry 64 values in 7; four node-plan int records of 36 in 4 each;
  // 8 node-box records of 180 in 18; 33 field-box records of 150 in 15;
  // 5 node-plan real records in 4; 2 field-plan of 30 in 3; SDIST 1; then
  // the next time step alone on the last line.
  ASSERT_EQ(lines.size(), 961u);
  EXPECT_EQ(1 + 6 * 45 + 7 + 4 * 4 + 8 * 18 + 33 * 15 + 5 * 4 + 2 * 3 + 1, 960);
  EXPECT_EQ(lines[0], "    12.50000000");
  EXPECT_EQ(lines[1].size(), 40u);   // ten integer flags
  EXPECT_EQ(lines[45].size(), 32u);  // last line of the first cell-box record: 8 values
  // First field-box record (Uflx_up) fills exactly 15 lines of 150 characters.
  const std::size_t uflx = 1 + 6 * 45 + 7 + 4 * 4 + 8 * 18;
  for (std::size_t l = uflx; l < uflx + 15; ++l) EXPECT_EQ(lines[l].size(), 150u) << l;
  EXPECT_EQ(lines[959].size(), 6u * 15u);  // SDIST, nx+3 values
  EXPECT_EQ(lines.back(), " 1.56250000E-02");
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// The records stand in the file in their fixed order, each with its own
// section size: every array is filled with its own marker and the file is
// walked record by record with this table of section sizes (3 x 2 x 2 grid).
TEST_F(RestartFile, RecordsInTheirOrderWithTheirSectionSizes) {
  const std::size_t cell = 8 * 8 * 7, wide = 8 * 8, nplan = 6 * 6, node = 6 * 6 * 5,
                    field = 6 * 5 * 5, fplan = 6 * 5, row = 6;
  std::vector<std::size_t> size = {cell, cell, wide, cell, cell, cell, cell, nplan, nplan, nplan, nplan};
  size.insert(size.end(), 8, node);
  size.insert(size.end(), 33, field);
  size.insert(size.end(), 5, nplan);
  size.insert(size.end(), {fplan, fplan, row});
  ASSERT_EQ(size.size(), std::size(kStored));
  for (std::size_t a = 0; a < std::size(kStored); ++a) {
    if (kStored[a].zero || kStored[a].same_as >= 0) continue;
    Raw r = raw(kStored[a].name);
    for (std::size_t n = 0; n < r.n; ++n) {
      if (r.is_int)
        r.ip[n] = std::int32_t(a + 2);
      else
        r.rp[n] = double(a + 2) + 0.25;
    }
  }
  time = 7.0;
  write_hot("order");
  const auto lines = read_lines(path("order"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "     7.00000000");
  std::size_t l = 1;
  for (std::size_t a = 0; a < std::size(kStored); ++a) {
    const Raw r = raw(kStored[a].name);
    const std::size_t w = r.is_int ? 4 : 15;
    const std::size_t owner = kStored[a].same_as >= 0 ? std::size_t(kStored[a].same_as) : a;
    const std::string value = r.is_int          ? hot_int_field(std::int32_t(a + 2))
                              : kStored[a].zero ? hot_real_field(0.0)
                                                : hot_real_field(double(owner + 2) + 0.25);
    for (std::size_t left = size[a]; left > 0;) {
      const std::size_t m = std::min<std::size_t>(10, left);
      ASSERT_LT(l, lines.size()) << kStored[a].name;
      std::string want;
      for (std::size_t c = 0; c < m; ++c) want += value;
      ASSERT_EQ(lines[l], want) << "record " << a + 2 << " (" << kStored[a].name << "), line " << l + 1;
      ASSERT_EQ(want.size(), m * w);
      ++l;
      left -= m;
    }
  }
  EXPECT_EQ(l + 1, lines.size());  // and the next time step
}

TEST_F(RestartFile, RoundTripKeepsTheWrittenRounding) {
  fill_all(3);
  time = 2e6;
  write_hot("r.0000");
  // Expected state: every value as the file rounds it.
  std::vector<std::vector<double>> want;
  for (const Stored& s : kStored) {
    Raw r = raw(s.name);
    std::vector<double> w(r.n);
    for (std::size_t n = 0; n < r.n; ++n) w[n] = r.is_int ? double(r.ip[n]) : rounded(r.rp[n]);
    want.push_back(std::move(w));
  }
  fill_all(5);  // the state the file replaces
  std::vector<std::int32_t> lue_before(LUE.data(), LUE.data() + LUE.size());
  std::vector<std::int32_t> ldr_before(LDR.data(), LDR.data() + LDR.size());
  time = 0.0;

  read_hot(path("r.0000"));
  EXPECT_EQ(time, 2e6);
  EXPECT_EQ(time0, 2e6);
  std::size_t a = 0;
  for (const Stored& s : kStored) {
    Raw r = raw(s.name);
    const bool ringed = std::string(s.name) == "LUE" || std::string(s.name) == "LDR";
    const int wi = nx + 5, wj = ny + 6;  // plan flag box extents
    for (std::size_t n = 0; n < r.n; ++n) {
      const double got = r.is_int ? double(r.ip[n]) : r.rp[n];
      double expect = want[a][n];
      if (ringed) {
        // The outermost ring (i = -2 or nx+2, j = -3 or ny+2) is not in the
        // file and keeps the values of the set-up.
        const int i = int(n % std::size_t(wi)), j = int(n / std::size_t(wi));
        if (i == 0 || i == wi - 1 || j == 0 || j == wj - 1)
          expect = std::string(s.name) == "LUE" ? lue_before[n] : ldr_before[n];
      }
      ASSERT_EQ(got, expect) << s.name << " element " << n;
    }
    ++a;
  }
}

// Records of the vanishing terms that hold values (a file edited by hand or
// written by a program that stored them) are read past: the array of zeros
// they share stays 0, and every other record still reads.
TEST_F(RestartFile, VanishingTermsStayZeroWhateverTheFileHolds) {
  fill_all(8);
  zero_field.fill(1.5);
  time = 4.0;
  write_hot("z");
  const double u = rounded(U_up.data()[3]);
  zero_field.zero();
  U_up.fill(0.0);
  for (bool fields_only : {false, true}) {
    if (fields_only)
      read_hot_fields(path("z"));
    else
      read_hot(path("z"));
    for (std::size_t n = 0; n < zero_field.size(); ++n) ASSERT_EQ(zero_field.data()[n], 0.0) << n;
    EXPECT_EQ(U_up.data()[3], u);
  }
}

TEST_F(RestartFile, LargeTimeAndCoordinatesReadBack) {
  fill_all(2);
  time = 2e6;
  XP(1, 1, 1) = 3.5e6;
  YP(2, 1, 1) = -3.5e6;
  XP(3, 2, 3) = 3512345.678;
  write_hot("big");
  XP(1, 1, 1) = YP(2, 1, 1) = XP(3, 2, 3) = 0.0;
  time = 0.0;
  read_hot(path("big"));
  EXPECT_EQ(time, 2e6);
  EXPECT_EQ(XP(1, 1, 1), 3.5e6);
  EXPECT_EQ(YP(2, 1, 1), -3.5e6);
  EXPECT_EQ(XP(3, 2, 3), 3512345.68);  // nine significant digits of the exponent form
}

TEST_F(RestartFile, FieldsOnlyReaderLeavesSetUpArraysAlone) {
  fill_all(4);
  time = 30.0;
  write_hot("f");
  std::vector<std::vector<double>> written;
  for (const Stored& s : kStored) {
    Raw r = raw(s.name);
    std::vector<double> w(r.n);
    for (std::size_t n = 0; n < r.n; ++n) w[n] = r.is_int ? double(r.ip[n]) : rounded(r.rp[n]);
    written.push_back(std::move(w));
  }
  fill_all(6);  // the "current project's set-up"
  std::vector<std::vector<double>> setup;
  for (const Stored& s : kStored) {
    Raw r = raw(s.name);
    std::vector<double> w(r.n);
    for (std::size_t n = 0; n < r.n; ++n) w[n] = r.is_int ? double(r.ip[n]) : r.rp[n];
    setup.push_back(std::move(w));
  }
  read_hot_fields(path("f"));
  EXPECT_EQ(time, 30.0);
  EXPECT_EQ(time0, 30.0);
  std::size_t a = 0;
  for (const Stored& s : kStored) {
    Raw r = raw(s.name);
    const auto& expect = s.fields_only_keeps ? written[a] : setup[a];
    for (std::size_t n = 0; n < r.n; ++n) {
      const double got = r.is_int ? double(r.ip[n]) : r.rp[n];
      ASSERT_EQ(got, expect[n]) << s.name << " element " << n;
    }
    ++a;
  }
}

TEST_F(RestartFile, ClockStartsAtZeroWhenAskedAndCrLfReads) {
  fill_all(7);
  time = 55.0;
  write_hot("c");
  // Same file with CR LF line ends.
  std::ifstream in(path("c"), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str(), crlf;
  for (char ch : text) {
    if (ch == '\n') crlf += '\r';
    crlf += ch;
  }
  std::ofstream(path("c_crlf"), std::ios::binary) << crlf;
  const double zp = rounded(ZP(2, 1, 2));
  ZP(2, 1, 2) = -1.0;
  ITST = 0;
  time = 9.0;
  time0 = 9.0;
  read_hot(path("c_crlf"));
  EXPECT_EQ(time, 0.0);
  EXPECT_EQ(time0, 0.0);
  EXPECT_EQ(ZP(2, 1, 2), zp);
}

TEST_F(RestartFile, WritingOverALongerFileLeavesOnlyTheNewRecords) {
  std::ofstream(path("o"), std::ios::binary) << std::string(200000, 'x') << "\n";
  fill_all(8);
  write_hot("o");
  EXPECT_EQ(read_lines(path("o")).size(), 961u);
  read_hot(path("o"));  // and it reads back cleanly
}

// The time step of the next step comes back to its nine significant digits,
// whatever its size; a file that ends after the arrays (an earlier
// version's) reads as before and holds no step.
TEST_F(RestartFile, NextTimeStepComesBackAndOlderFilesRead) {
  fill_all(4);
  const double steps[] = {0.0193029844843, 1.0e-4, 3.25e-9, 12.5};
  for (const double step : steps) {
    dt = step;
    write_hot("s");
    dt = -1.0;
    read_hot(path("s"));
    EXPECT_NEAR(hot_restored_step(), step, 5e-9 * step) << step;
  }
  // The same file without its last line, with CR LF line ends.
  const auto lines = read_lines(path("s"));
  {
    std::ofstream out(path("older"), std::ios::binary);
    for (std::size_t l = 0; l + 1 < lines.size(); ++l) out << lines[l] << "\r\n";
  }
  read_hot(path("older"));
  EXPECT_TRUE(std::isnan(hot_restored_step()));
}

// A restart file is written under a temporary name of its own process, so
// a temporary of another process writing the same name (another project
// with the same out_path and fname) is neither written into nor taken. The
// start-up removes the temporaries of processes that ended and the
// unnumbered ones of earlier versions, and leaves every other name.
TEST_F(RestartFile, TemporariesOfOtherWritersAreLeftAlone) {
  const test::Restore keep(fname, i_HOT);
  fill_all(5);
  fname = "res";
  i_HOT = 1;
  const pid_t gone = ::fork();
  if (gone == 0) _exit(0);
  int ws = 0;
  ::waitpid(gone, &ws, 0);
  const std::string dead = std::to_string(gone), live = std::to_string(::getppid());
  for (const std::string& n : {std::string("res.0003.tmp"), "res.0003.tmp" + live})
    std::ofstream(path(n)) << "another writer";
  write_hot(name_out(3));
  EXPECT_EQ(read_lines(path("res.0003")).size(), 961u);
  for (const std::string& n : {std::string("res.0003.tmp"), "res.0003.tmp" + live})
    EXPECT_EQ(read_lines(path(n)), std::vector<std::string>{"another writer"}) << n;

  const std::vector<std::string> gone_names = {"res.0003.tmp", "res.0004.tmp" + dead, "res.0009.tmp"};
  const std::vector<std::string> kept_names = {"res.0003.tmp" + live, "res.0004.tmp" + dead + "x",
                                               "other.0004.tmp" + dead, "res.0010.tmp" + dead};
  for (const auto& n : gone_names) std::ofstream(path(n)) << "x";
  for (const auto& n : kept_names) std::ofstream(path(n)) << "x";
  remove_restart_leftovers();
  for (const auto& n : gone_names) EXPECT_FALSE(fs::exists(path(n))) << n;
  for (const auto& n : kept_names) EXPECT_TRUE(fs::exists(path(n))) << n;
}

using RestartFileDeath = RestartFile;

// Console messages go to standard output; a death test matches the child's
// standard error, so the child sends both to the same place.
void console_and_close_to_stderr() {
  test::console_to_stderr();
  set_close_hook([] { std::fputs("project file closed\n", stderr); });
}

TEST_F(RestartFileDeath, MissingFileStopsAndCreatesNothing) {
  const std::string p = path("no_such_file");
  EXPECT_EXIT(console_and_close_to_stderr(); read_hot(p), ::testing::ExitedWithCode(1),
              "no_such_file(.|\n)*project file closed");
  EXPECT_EXIT(console_and_close_to_stderr(); read_hot_fields(p), ::testing::ExitedWithCode(1),
              "no_such_file(.|\n)*project file closed");
  EXPECT_FALSE(fs::exists(p));
  // A folder given as the restart file (the output folder, say) is named as such.
  EXPECT_EXIT(console_and_close_to_stderr(); read_hot(dir_.string()), ::testing::ExitedWithCode(1),
              "names a folder.*fluvia_restart_(.|\n)*project file closed");
}

TEST_F(RestartFileDeath, ShortOrForeignFilesStop) {
  fill_all(9);
  write_hot("g");
  const auto lines = read_lines(path("g"));
  auto write_lines = [&](const std::string& name, std::size_t n, const std::string& extra) {
    std::ofstream out(path(name), std::ios::binary);
    for (std::size_t l = 0; l < n; ++l) out << lines[l] << "\n";
    out << extra;
  };
  write_lines("short", 500, "");
  write_lines("cut_line", 959, lines[959].substr(0, 40) + "\n");
  write_lines("longer", 960, lines[1] + "\n");
  write_lines("bad_number", 3, std::string(40, 'x') + "\n");
  struct Case {
    const char* file;
    const char* message;
  };
  const Case cases[] = {
      {"short", "ends early.*short"},
      {"cut_line", "does not match this grid.*cut_line"},
      {"longer", "longer than this grid.*longer"},
      {"bad_number", "not a number.*bad_number"},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(console_and_close_to_stderr(); read_hot(path(c.file)), ::testing::ExitedWithCode(1),
                std::string(c.message) + "(.|\n)*project file closed")
        << c.file;
  }
  // A file of a bigger grid read by a smaller one, and the reverse.
  set_grid_sizes(4, 2, 2);
  alloc_all();
  drift_fields_alloc();
  EXPECT_EXIT(console_and_close_to_stderr(); read_hot(path("g")), ::testing::ExitedWithCode(1), "restart file|Restart file");
  fill_all(1);
  write_hot("g4");
  set_grid_sizes(3, 2, 2);
  alloc_all();
  drift_fields_alloc();
  EXPECT_EXIT(console_and_close_to_stderr(); read_hot_fields(path("g4")), ::testing::ExitedWithCode(1), "g4");
}

TEST_F(RestartFileDeath, UnwritableFolderStops) {
  out_path = path("missing_folder");
  EXPECT_EXIT(console_and_close_to_stderr(); write_hot("x"), ::testing::ExitedWithCode(1),
              "missing_folder(.|\n)*project file closed");
}

TEST_F(RestartFile, WeightedSedimentRebuiltFromThePlainOne) {
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -1; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        Cs_c(i, j, k) = 0.001 * (i + 2) + 0.0001 * (j + 2);
        rgd_c(i, j, k) = 0.5 + 0.1 * k;
      }
  hot_rebuild_weighted_sediment();
  EXPECT_DOUBLE_EQ(rgdCs_c(2, 1, 1), (0.5 + 0.1) * (0.001 * 4 + 0.0001 * 3));
  EXPECT_EQ(rgdCs_c(-1, -1, 0), rgd_c(-1, -1, 0) * Cs_c(-1, -1, 0));
}

}  // namespace
}  // namespace fluvia
