// Driftwood conditions, cell attributes and the cluster shape table read from
// a project file.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "driftwood/drift_conditions.hpp"
#include "drift_fixture.hpp"

namespace fluvia {
namespace {

using dtest::Project;

// Every driftwood key with a distinct value, and where it must land.
struct Key {
  const char* name;
  // The pointer type also decides how the key is stored in the case, as an integer or as a real,
  // so it must agree with the type the reader asks for.
  std::variant<std::int32_t*, double*> target;
  // A double holds any 32-bit integer exactly, so one field serves both kinds and can be compared
  // with ==.
  double value;
  const char* message;  // printed when the key is missing
};

// The rows stand in the order in which the reader reports missing keys, because the missing-key
// test searches the output forward from one message to the next. A new key belongs at its reading
// place. i_DRIFT is 3 here because 4 would replace rho_dn and dn_diam with the cluster values.
std::vector<Key> all_keys() {
  return {
      {"i_DRIFT", &i_DRIFT, 3, "i_DRIFT   could not be read !"},
      {"i_DRI_CYC", &i_DRI_CYC, 1, "i_DRI_CYC could not be read !"},
      {"i_DRI_STOP", &i_DRI_STOP, 1, "i_DRI_STOP could not be read !"},
      {"i_DRI_imp", &i_DRI_imp, 1, "i_DRI_imp could not be read !"},
      {"time_dri_start", &time_dri_start, 12.5, "time_dri_start could not be read !"},
      {"time_dri_intvl", &time_dri_intvl, 30.25, "time_dri_intvl could not be read !"},
      {"time_dri_stop", &time_dri_stop, 600.0, "time_dri_stop could not be read !"},
      {"i_DRI_2d", &i_DRI_2d, 1, "i_DRI_2d could not be read !"},
      {"i_DRI_set", &i_DRI_set, 1, "i_DRI_set could not be read !"},
      {"dn_len", &dn_len, 4.0, "dn_len  could not be read !"},
      {"dn_diam", &dn_diam, 0.4, "dn_diam could not be read !"},
      {"rho_dn", &rho_dn, 650.0, "rho_dn  could not be read !"},
      {"i_nsp", &i_nsp, 0, "i_nsp   could not be read !"},
      {"m_nsp", &m_nsp, 7, "m_nsp   could not be read !"},
      {"i_drag_drft", &i_drag_drft, 1, "i_drag_drft could not be read !"},
      {"CD_drft", &CD_drft, 1.2, "CD_drft  could not be read !"},
      {"young", &young, 1.0e7, "young could not be read !"},
      {"e_coe", &e_coe, 0.5, "e_coe could not be read !"},
      {"repul_natural", &repul_natural, 0.3, "repul_natural could not be read !"},
      {"repul_artificial", &repul_artificial, 0.35, "repul_artificial could not be read !"},
      {"i_DRI_set_random", &i_DRI_set_random, 1, "i_DRI_set_random cannot be read!"},
      {"i_DRI_att", &i_DRI_att, 1, "i_DRI_att   could not be read !"},
      {"coe_ATT_dis", &coe_ATT_dis, 0.25, "coe. of attraction range could no read!"},
      {"coe_ATT_max", &coe_ATT_max, 0.125, "coe. of max attraction force could no read!"},
      {"ATT_lambda", &ATT_lambda, 0.7, "ATT_lambda could no read!"},
      {"ratio_overlap", &ratio_overlap, 0.2, "ratio_overlap could not be read !"},
      {"i_bed_friction", &i_bed_friction, 1, "i_bed_friction cannot be read !"},
      {"i_bed_roll", &i_bed_roll, 1, "i_bed_roll cannot be read !"},
      {"bed_fric_static", &bed_fric_static, 0.6, "bed_fric_static could not be read !"},
      {"bed_fric_kinematic", &bed_fric_kinematic, 0.45, "bed_fric_kinematic cannot be read !"},
      {"bed_fric_roll", &bed_fric_roll, 0.05, "bed_fric_roll  could not be read !"},
      {"repul_dump", &repul_dump, 0.9, "repul_dump   could not be read !"},
      {"i_projection", &i_projection, 1, "i_projection could not be read!"},
      {"i_skin_fric", &i_skin_fric, 1, "i_skin_fric could not be read !"},
      {"coef_skin_fric", &coef_skin_fric, 0.01, "coef_skin_fric could not be read !"},
      {"i_CD", &i_CD, 2, "i_CD could not be read !"},
      {"i_DEM_rot", &i_DEM_rot, 1, "i_DEM_rot could not be read !"},
      {"i_OBST_previous_velo0", &i_OBST_previous_velo0, 1, "i_OBST_previous_velo0 No!"},
      {"i_DRI_file", &i_DRI_file, 1, "i_DRI_file couldnt be read!"},
      {"i_random_walk", &i_random_walk, 1, "i_random_walk couldnt be read!"},
      {"dri_ini_angle", &dri_ini_angle, 45.0, "dri_ini_angle cannot be read !"},
      {"i_DRI_set_area", &i_DRI_set_area, 0, "i_DRI_set_area couldnt be read!"},
      {"i_DRI_ini_number", &i_DRI_ini_number, 4, "i_DRI_ini_number couldnt be read!"},
      {"i_dri_slope", &i_dri_slope, 1, "i_dri_slope      couldnt be read"},
  };
}

double value_of(const Key& k) {
  if (auto p = std::get_if<std::int32_t*>(&k.target)) return **p;
  return *std::get<double*>(k.target);
}
// Tests in one process share these globals. Zeroing them after the project is opened and before
// the read keeps a value left by an earlier test from passing for one that was read.
void clear_all() {
  for (const Key& k : all_keys()) {
    if (auto p = std::get_if<std::int32_t*>(&k.target)) **p = 0;
    else *std::get<double*>(k.target) = 0.0;
  }
}

// Sizes are node counts, so the default 4 x 3 nodes make 3 x 2 cells. The case holds just the
// given conditions: cell attributes, tables and further keys are added by the caller before the
// project is written.
CaseDescription case_with(const std::vector<Key>& keys, int cnx = 4, int cny = 3) {
  CaseDescription c;
  c.nx = cnx;
  c.ny = cny;
  for (const Key& k : keys) {
    if (std::holds_alternative<std::int32_t*>(k.target))
      c.conditions.emplace_back(k.name, ConditionValue::integer(std::int32_t(k.value)));
    else
      c.conditions.emplace_back(k.name, ConditionValue::real(k.value));
  }
  return c;
}

// Sets the solver's sizes, which are separate from those in the project file, and switches off an
// approach reach. A test that wants a reach must therefore set i_APP and n_app after this call.
void grid_sizes(int cnx, int cny) {
  dtest::set_sizes(cnx, cny, 1);
  i_APP = 0;
  n_app = 0;
}

std::string read_para_output() {
  // Googletest allows one capture of standard output at a time, so the capture is opened and
  // closed around this single call.
  testing::internal::CaptureStdout();
  drift3d_read_para();
  return testing::internal::GetCapturedStdout();
}

TEST(DriftConditions, EveryKeyLandsInItsScalarWithoutMessages) {
  Project p(case_with(all_keys()));
  grid_sizes(4, 3);
  clear_all();
  const std::string out = read_para_output();
  // The table gives i_nsp and i_DRI_set_area the value 0, the same as a cleared scalar. For these
  // two it is the absent message that tells a read key from a missing one.
  for (const Key& k : all_keys()) {
    EXPECT_EQ(value_of(k), k.value) << k.name;
    EXPECT_EQ(out.find(k.message), std::string::npos) << k.name;
  }
  for (const char* line : {" allocate drift ier0= 0\n", " allocate drift ier1= 0\n",
                           " allocate drift ier2= 0\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line;
}

TEST(DriftConditions, MissingKeysAreReportedInOrderAndKeepTheirValues) {
  // i_nsp = 0 keeps m_nsp asked for; i_DRI_att = 1 the attraction keys.
  Project p(case_with({}));
  grid_sizes(4, 3);
  clear_all();
  // Set after clear_all, which would zero it again. With i_nsp left at 0 by the clearing, m_nsp
  // and the attraction keys are asked for and so reported.
  i_DRI_att = 1;  // a failed read keeps what the scalar held
  young = 123.0;
  const std::string out = read_para_output();
  std::size_t at = 0;
  for (const Key& k : all_keys()) {
    // The search starts at the previous message, so one printed too early is not found. The
    // leading blank and the newline make the match run to the end of the line.
    const std::size_t pos = out.find(std::string(" ") + k.message + "\n", at);
    ASSERT_NE(pos, std::string::npos) << k.name;
    at = pos;
  }
  EXPECT_EQ(young, 123.0);
  EXPECT_EQ(i_DRI_att, 1);
  // The project holds no cell attributes either. This line is expected besides the key messages,
  // and the reader still returns.
  EXPECT_NE(out.find(" cg_kova_read_grid_integer_node_f error !\n"), std::string::npos);
}

TEST(DriftConditions, OptionalKeysFollowTheirSwitches) {
  std::vector<Key> keys = all_keys();
  // Changes the local copy of the table by key name; a misspelt name would change nothing and give
  // no error.
  auto set = [&](const char* name, double v) {
    for (Key& k : keys)
      if (std::string(k.name) == name) k.value = v;
  };
  set("i_nsp", 1);      // m_nsp not read, no message
  set("i_DRI_att", 0);  // attraction range and strength forced to 0
  set("i_DRIFT", 4);    // cluster density and diameter replace the chain ones
  set("rho_dn", 500.0);
  // The values are copied into the case here, so the changes above must come first. The two
  // cluster keys are not in the table and are added by hand.
  CaseDescription c = case_with(keys);
  c.conditions.emplace_back("rho_dn2", ConditionValue::real(800.0));
  c.conditions.emplace_back("dn_diam2", ConditionValue::real(0.3));
  Project p(c);
  grid_sizes(4, 3);
  clear_all();
  // Start values that differ from both the cleared 0 and the project's value. m_nsp stays -5 if it
  // is neither read (7) nor reset (0), and ATT_lambda stays 0.33 rather than 0.7. The 9.0 shows
  // that the attraction range and strength are really set to 0, not just left alone.
  m_nsp = -5;
  ATT_lambda = 0.33;
  coe_ATT_dis = coe_ATT_max = 9.0;
  const std::string out = read_para_output();
  EXPECT_EQ(m_nsp, -5);
  EXPECT_EQ(out.find("m_nsp"), std::string::npos);
  EXPECT_EQ(coe_ATT_dis, 0.0);
  EXPECT_EQ(coe_ATT_max, 0.0);
  EXPECT_EQ(ATT_lambda, 0.33);
  // The project also holds rho_dn 500 and dn_diam 0.4, so 800 and 0.3 can come only from the
  // cluster keys.
  EXPECT_EQ(rho_dn, 800.0);
  EXPECT_EQ(dn_diam, 0.3);
  EXPECT_EQ(out.find("could not"), std::string::npos);
}

// Cell attributes of a 4 x 3 node project grid (3 x 2 cells).
CaseDescription case_with_attributes(std::int32_t set_area) {
  std::vector<Key> keys = all_keys();
  for (Key& k : keys)
    if (std::string(k.name) == "i_DRI_set_area") k.value = set_area;
  CaseDescription c = case_with(keys);
  // Values run along i first, then j: the fifth value, 5, belongs to cell (2, 2), and the 2 in the
  // supply list to cell (1, 2).
  c.cell_integers.emplace_back("DriftWood", std::vector<std::int32_t>{1, 2, 3, 4, 5, 6});
  c.cell_integers.emplace_back("Driftwood_supply_cell", std::vector<std::int32_t>{0, 1, 1, 2, 0, 1});
  c.cell_integers.emplace_back("Fence", std::vector<std::int32_t>{7, 0, 1, 8, 2, 0});
  return c;
}

// The project carries both supply attributes in both rounds. i_DRI_set_area = 0 selects DriftWood
// and 1 selects Driftwood_supply_cell; the one not selected must be 0 although its data is there.
TEST(DriftConditions, SupplyAttributeBySourceAndFenceAlways) {
  for (std::int32_t area : {0, 1}) {
    Project p(case_with_attributes(area));
    grid_sizes(4, 3);
    clear_all();
    read_para_output();
    // Expected values as [j - 1][i - 1], the rows across the channel first, while the solver's
    // arrays are indexed (i, j) from 1.
    const std::int32_t dw[2][3] = {{1, 2, 3}, {4, 5, 6}};
    const std::int32_t sc[2][3] = {{0, 1, 1}, {2, 0, 1}};
    const std::int32_t fe[2][3] = {{7, 0, 1}, {8, 2, 0}};
    for (int j = 1; j <= 2; ++j)
      for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(DriftWood(i, j), area == 0 ? dw[j - 1][i - 1] : 0) << area << i << j;
        EXPECT_EQ(Driftwood_supply_cell(i, j), area == 1 ? sc[j - 1][i - 1] : 0) << area;
        EXPECT_EQ(Fence(i, j), fe[j - 1][i - 1]);
      }
  }
}

TEST(DriftConditions, ApproachReachLaysTheProjectCellsDownstream) {
  // The solver grid carries two added cells upstream of the 3 x 2 project
  // cells: supply 0 there, the fence of the row's first project cell.
  for (std::int32_t area : {0, 1}) {
    Project p(case_with_attributes(area));
    // Two more nodes along i give 5 cells against the project's 3. Solver cell i takes project
    // cell i - 2 from i = 3 on: DriftWood(4, 1) is project cell (2, 1), value 2.
    grid_sizes(4 + 2, 3);
    // Must follow grid_sizes, which sets both to 0.
    i_APP = 1;
    n_app = 2;
    clear_all();
    read_para_output();
    const std::int32_t dw[2][5] = {{0, 0, 1, 2, 3}, {0, 0, 4, 5, 6}};
    const std::int32_t sc[2][5] = {{0, 0, 0, 1, 1}, {0, 0, 2, 0, 1}};
    const std::int32_t fe[2][5] = {{7, 7, 7, 0, 1}, {8, 8, 8, 2, 0}};
    for (int j = 1; j <= 2; ++j)
      for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(DriftWood(i, j), area == 0 ? dw[j - 1][i - 1] : 0) << area << i << j;
        EXPECT_EQ(Driftwood_supply_cell(i, j), area == 1 ? sc[j - 1][i - 1] : 0) << area;
        EXPECT_EQ(Fence(i, j), fe[j - 1][i - 1]) << i << j;
      }
    // The shape tests below do not call grid_sizes, so the reach is taken back here. The checks
    // above are EXPECTs, which do not leave the body, so this line is reached even when one fails.
    i_APP = 0;
    n_app = 0;
  }
}

TEST(DriftConditionsDeath, UnknownSupplySourceStops) {
  // In this style the child process runs the test program anew up to the death statement instead
  // of going on from a fork, which matters once threads exist. The project is opened inside the
  // statement, so the child has its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Project p(case_with_attributes(2));
        grid_sizes(4, 3);
        drift3d_read_para();
      },
      testing::ExitedWithCode(1), "");
}

// The shape table turned into offsets from the plain mean of the rows.
TEST(DriftShape, OffsetsFromTheCentroidAndLengthFromTheFarthestSphere) {
  struct Case {
    std::vector<double> x, y, z;
    std::vector<double> ox, oy, oz;
    // Twice the longest offset from the centroid: 2 x 1.5 = 3 for four spheres in a row at unit
    // spacing, and 0 for a single sphere.
    double len;
  };
  // The second case is the first moved by (10, 10, 0) and must give the same offsets and length,
  // so where the table places the cluster does not matter.
  const Case cases[] = {
      {{0, 1, 2, 3}, {0, 0, 0, 0}, {0, 0, 0, 0}, {-1.5, -0.5, 0.5, 1.5}, {0, 0, 0, 0},
       {0, 0, 0, 0}, 3.0},
      {{10, 11, 12, 13}, {10, 10, 10, 10}, {0, 0, 0, 0}, {-1.5, -0.5, 0.5, 1.5},
       {0, 0, 0, 0}, {0, 0, 0, 0}, 3.0},
      // Three spheres off the axes: centroid (1/3, 1/3, 2/3); the third
      // offset (-1/3, 2/3, -2/3) is the longest, of length 1.
      {{0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {-1.0 / 3, 2.0 / 3, -1.0 / 3},
       {-1.0 / 3, -1.0 / 3, 2.0 / 3}, {1.0 / 3, 1.0 / 3, -2.0 / 3}, 2.0},
      {{5}, {6}, {7}, {0}, {0}, {0}, 0.0},
  };
  for (const Case& c : cases) {
    CaseDescription d;
    d.nx = 2;
    d.ny = 2;
    // One row per sphere; the three columns are found by name and have equal length.
    d.tables.push_back({"shape_arbit", {{"x", c.x}, {"y", c.y}, {"z", c.z}}});
    Project p(d);
    // The capture starts after the project is opened, because the whole text is compared below and
    // must be the reader's alone.
    testing::internal::CaptureStdout();
    drift3d_read_shape();
    const std::string out = testing::internal::GetCapturedStdout();
    const int m = int(c.x.size());
    EXPECT_EQ(out, " nsp_arbit= " + std::to_string(m) + "\n");
    // An ASSERT, since the loop below reads the offset arrays up to m and a smaller table would be
    // read past its end.
    ASSERT_EQ(m_nsp, m);
    for (int k = 1; k <= m; ++k) {
      EXPECT_NEAR(x_arbit(k), c.ox[std::size_t(k - 1)], 1e-12);
      EXPECT_NEAR(y_arbit(k), c.oy[std::size_t(k - 1)], 1e-12);
      EXPECT_NEAR(z_arbit(k), c.oz[std::size_t(k - 1)], 1e-12);
    }
    EXPECT_NEAR(dn_len, c.len, 1e-12);
  }
}

TEST(DriftShapeDeath, MissingTableStops) {
  // Here the project opens properly but has no shape table, so the exit comes from the reader
  // finding no rows to work with, not from a missing file.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        CaseDescription d;
        d.nx = 2;
        d.ny = 2;
        Project p(d);
        drift3d_read_shape();
      },
      testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace fluvia
