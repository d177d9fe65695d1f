// The field store: boxes, allocation, lookup by name and the start-up zero fill.
#include "fields/fields.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "fields/conditions.hpp"
#include "fields/zero_all.hpp"

using namespace fluvia;

namespace {

// Sizes as set_basic_para derives them, with every module switched on so
// that the store allocates all its arrays.
void set_sizes(int nx_, int ny_, int nl_) {
  m_bed = 1;
  i_SED = 3;
  i_VEG = 1;
  i_Non_L = 3;
  i_DRIFT = 3;
  nx = nx_;
  ny = ny_;
  nl = nl_;
  nz = nl + 1;
  ni = nx - 1;
  nj = ny - 1;
  nx1 = nx + 1;
  ny1 = ny + 1;
  nz1 = nl + 2;
}

bool all_bytes(const FieldEntry& e, unsigned char v) {
  const auto* p = static_cast<const unsigned char*>(field_data(e));
  const std::size_t n = field_bytes(e);
  for (std::size_t b = 0; b < n; ++b)
    if (p[b] != v) return false;
  return true;
}

void fill_bytes(const FieldEntry& e, unsigned char v) { std::memset(field_data(e), v, field_bytes(e)); }

struct Grid {
  int nx, ny, nl;
};
// A small grid, a one-layer grid, and the narrow rows of the zero fill's
// edge cases (nx = 2: rows of five reals and seven integers).
const Grid kGrids[] = {{5, 4, 3}, {4, 3, 1}, {2, 2, 2}, {10, 3, 2}};

}  // namespace

// Bounds of the eight boxes, written out from nx, ny, nl rather than from
// the allocation extents the code uses.
TEST(FieldStore, EveryArrayLivesOnItsBox) {
  for (const Grid& g : kGrids) {
    SCOPED_TRACE("nx=" + std::to_string(g.nx) + " ny=" + std::to_string(g.ny) + " nl=" + std::to_string(g.nl));
    set_sizes(g.nx, g.ny, g.nl);
    alloc_all();
    const int X = g.nx, Y = g.ny, L = g.nl;
    const std::map<FieldBox, std::vector<int>> want = {
        {FieldBox::standard, {-1, X + 1, -1, Y + 1, 0, L + 2}},
        {FieldBox::flag, {-2, X + 2, -3, Y + 2, -2, L + 2}},
        {FieldBox::column, {-1, X + 1, -2, Y + 1, 0, L + 2}},
        {FieldBox::plan, {-1, X + 1, -1, Y + 1}},
        {FieldBox::plancol, {-1, X + 1, -2, Y + 1}},
        {FieldBox::planflag, {-2, X + 2, -3, Y + 2}},
        {FieldBox::output, {1, X, 1, Y, 1, L + 1}},
        {FieldBox::outplan, {1, X, 1, Y}},
        {FieldBox::iline, {-1, X + 1}},
    };
    for (const FieldEntry& e : field_table()) {
      const std::vector<int>& w = want.at(e.box);
      ASSERT_EQ(int(w.size()), 2 * e.rank) << e.name;
      std::vector<int> got;
      const auto push = [&](const auto& a) {
        for (int d = 0; d < e.rank; ++d) {
          got.push_back(a.lo(d));
          got.push_back(a.hi(d));
        }
        // A shared name reads its owner's array.
        EXPECT_STREQ(a.name(), e.of != nullptr ? e.of : e.name);
      };
      switch (e.rank * 2 + (e.is_int ? 1 : 0)) {
        case 2: push(*static_cast<Array1<double>*>(e.array)); break;
        case 4: push(*static_cast<Array2<double>*>(e.array)); break;
        case 5: push(*static_cast<Array2<std::int32_t>*>(e.array)); break;
        case 6: push(*static_cast<Array3<double>*>(e.array)); break;
        case 7: push(*static_cast<Array3<std::int32_t>*>(e.array)); break;
        default: FAIL() << e.name << " has no array type";
      }
      EXPECT_EQ(got, w) << e.name << " on the " << box_word(e.box) << " box";
    }
    // The output box holds exactly the interior nodes, the output plan
    // their columns.
    EXPECT_EQ(output_box().size(), std::ptrdiff_t(X) * Y * (L + 1));
    EXPECT_EQ(Suii3D.size(), std::size_t(X) * Y);
  }
}

// How many arrays of each element type live on each box: the store's tables
// less the metric members that no step computes or reads (and the centre
// Jacobian and determinant, formed per cell and not stored; the horizontal
// edge differences live on the plan), less the nine work arrays of the
// turbulence closure that use the step work space (eight velocity
// gradients, the production of k), less the 18 face Christoffel symbols
// (the momentum equations form them from the centre values, two of which
// join the store for them), less the 64 names
// that share another array's storage (symmetric partners of the metric, the
// Christoffel symbols, the Reynolds stresses and the strain rate, the new
// grid's x and y, and the vanishing terms, which share one array of zeros). A shared name has an owner of its own box and type that owns its
// storage.
TEST(FieldStore, ArraysPerBoxAndType) {
  std::map<std::pair<FieldBox, bool>, int> n;
  std::set<std::string> names;
  int shared = 0;
  for (const FieldEntry& e : field_table()) {
    EXPECT_TRUE(names.insert(e.name).second) << e.name << " twice";
    if (e.of != nullptr) {
      ++shared;
      const FieldEntry* o = find_field(e.of);
      ASSERT_NE(o, nullptr) << e.name;
      EXPECT_EQ(o->of, nullptr) << e.name << " shares a shared name";
      EXPECT_EQ(o->array, e.array) << e.name;
      EXPECT_EQ(o->box, e.box) << e.name;
      EXPECT_EQ(o->is_int, e.is_int) << e.name;
      continue;
    }
    ++n[{e.box, e.is_int}];
  }
  EXPECT_EQ(shared, 64 - 3 - 2);
  EXPECT_EQ((n[{FieldBox::standard, false}]), 529 - 219 - 62 + 1 - 2 - 4 - 9 - 7 - 9 - 3 - 3 - 16 - 3 - 3 - 3 - 18 + 2);
  EXPECT_EQ((n[{FieldBox::flag, true}]), 5);
  EXPECT_EQ((n[{FieldBox::flag, false}]), 2);
  EXPECT_EQ((n[{FieldBox::column, false}]), 8 - 2);
  EXPECT_EQ((n[{FieldBox::plan, false}]), 13 + 4);
  EXPECT_EQ((n[{FieldBox::plancol, false}]), 8);
  EXPECT_EQ((n[{FieldBox::plancol, true}]), 2);
  EXPECT_EQ((n[{FieldBox::planflag, true}]), 2);
  EXPECT_EQ((n[{FieldBox::output, false}]), 0);
  EXPECT_EQ((n[{FieldBox::outplan, false}]), 5);
  EXPECT_EQ((n[{FieldBox::iline, false}]), 4);
  EXPECT_EQ(field_table().size(), std::size_t(580 - 219 + 1 - 2 - 9 - 7 - 9 - 3 - 3 - 3 - 16 - 3 - 2 - 2 - 3 - 3 - 18 + 2));
}

// The arrays of a module exist only while its switch is on; alloc_all
// frees them again when the switch goes off, and the store's size (actual
// and foreseen) counts only what is allocated.
TEST(FieldStore, ModuleArraysOnlyWithTheirSwitch) {
  struct Case {
    const char* what;
    int bed, sed, veg, non_l, drift;
    bool suspended, bed_load, vegetation, nonlinear, driftwood;
  };
  const Case cases[] = {
      {"no module", 0, 0, 0, 1, 0, false, false, false, false, false},
      {"fixed bed, bed and suspended load chosen", 0, 3, 0, 1, 0, false, false, false, false, false},
      {"bed load only", 1, 1, 0, 1, 0, false, true, false, false, false},
      {"suspended load", 1, 2, 0, 1, 0, true, false, false, false, false},
      {"bed and suspended load", 1, 3, 0, 1, 0, true, true, false, false, false},
      {"vegetation of given density", 0, 0, 1, 1, 0, false, false, true, false, false},
      {"vegetation from stems, bed load", 1, 1, 2, 1, 0, false, true, true, false, false},
      {"non-linear closure", 0, 0, 0, 2, 0, false, false, false, true, false},
      {"non-linear closure with cubic terms", 0, 0, 0, 3, 0, false, false, false, true, false},
      {"driftwood switch below 3 (no logs moved)", 0, 0, 0, 1, 2, false, false, false, false, false},
      {"driftwood logs as chains", 0, 0, 0, 1, 3, false, false, false, false, true},
      {"driftwood logs of any shape", 0, 0, 0, 1, 4, false, false, false, false, true},
      {"every module", 1, 3, 1, 3, 3, true, true, true, true, true},
  };
  set_sizes(6, 4, 3);
  alloc_all();
  const std::size_t all = field_store_bytes();
  const std::size_t one = field_bytes(*find_field("Uflx_up"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_bed = c.bed;
    i_SED = c.sed;
    i_VEG = c.veg;
    i_Non_L = c.non_l;
    i_DRIFT = c.drift;
    alloc_all();
    for (const Array3<double>* a : {&Cs_c, &rgdCs_c, &Css, &rsg33_wp})
      EXPECT_EQ(a->allocated(), c.suspended) << a->name();
    for (const Array3<double>* a : {&DZDGU_up, &DZDYI_up, &DZDGU_vp, &DZDYI_vp})
      EXPECT_EQ(a->allocated(), c.bed_load) << a->name();
    for (const Array3<double>* a : {&Fveg_up, &Fveg_vp}) EXPECT_EQ(a->allocated(), c.vegetation) << a->name();
    for (const Array3<double>* a : {&Sstr_c, &Srot_c}) EXPECT_EQ(a->allocated(), c.nonlinear) << a->name();
    for (const Array3<double>* a : {&DGUDXc, &DGUDYc, &DYIDXc, &DYIDYc})
      EXPECT_EQ(a->allocated(), c.driftwood) << a->name();
    const std::size_t off = (c.suspended ? 0 : 4) + (c.bed_load ? 0 : 4) + (c.vegetation ? 0 : 2) +
                            (c.nonlinear ? 0 : 2) + (c.driftwood ? 0 : 4);
    EXPECT_EQ(field_store_bytes(), all - off * one);
    EXPECT_EQ(field_store_bytes_for(6, 4, 3), field_store_bytes());
    zero_all();  // skips what is not there
  }
}

TEST(FieldStore, LookupByName) {
  set_sizes(4, 3, 2);
  alloc_all();
  EXPECT_EQ(find_field3("XP"), &XP);
  EXPECT_EQ(find_field3("rgd_wp"), &rgd_wp);
  EXPECT_EQ(find_ifield3("LCB"), &LCB);
  EXPECT_EQ(find_field2("RMAN"), &RMAN);
  EXPECT_EQ(find_ifield2("kst"), &kst);
  EXPECT_EQ(find_field1("SDIST"), &SDIST);
  // Wrong type or rank, unknown names and members left out of the store.
  EXPECT_EQ(find_field3("LCB"), nullptr);
  EXPECT_EQ(find_ifield3("XP"), nullptr);
  EXPECT_EQ(find_field2("XP"), nullptr);
  EXPECT_EQ(find_field3("xp"), nullptr);
  EXPECT_EQ(find_field3(""), nullptr);
  for (const char* gone : {"gam111_g", "Jac_up", "gd_g", "rsg11_c", "rrgd_c", "DXDGU_up", "gi21_wp", "dxdtue", "Jac_c", "gd_c", "DXDGU_g", "DZDTU_g", "gam312_c", "gam123_up", "gam312_wp", "gam121_uv", "Om21_uv"})
    EXPECT_EQ(find_field(gone), nullptr) << gone;
  // The members the solver reads at faces, nodes and centres are there.
  for (const char* kept : {"gam133_c", "gam211_c", "gam323_c", "gam122_c", "gam123_c",
                           "gi21_up", "gi31_wp", "DGUDZ_up", "DXDTU_g", "rsg11_up", "rsg33_wp", "rgd_c"})
    EXPECT_NE(find_field(kept), nullptr) << kept;
}

TEST(FieldStore, AllocationLeavesEveryElementZero) {
  set_sizes(5, 4, 3);
  alloc_all();
  for (const FieldEntry& e : field_table()) fill_bytes(e, 0x5a);
  set_sizes(6, 5, 2);
  alloc_all();
  for (const FieldEntry& e : field_table()) {
    EXPECT_GT(field_elements(e), 0u) << e.name;
    EXPECT_TRUE(all_bytes(e, 0)) << e.name;
  }
  // Corner elements named by the boxes.
  EXPECT_EQ(LCB(-2, -3, -2), 0);
  EXPECT_EQ(LCB(nx + 2, ny + 2, nl + 2), 0);
  EXPECT_EQ(ZP(-1, -2, 0), 0.0);
  EXPECT_EQ(ZP(nx + 1, ny + 1, nl + 2), 0.0);
  EXPECT_EQ(L_dry(nx + 2, ny + 2), 0);
}

// zero_all clears exactly the arrays outside the thirty-six that their own
// writers fill, and the driving-slope offset.
TEST(ZeroAll, ClearsItsSetAndLeavesTheRest) {
  const std::set<std::string> left_alone = {
      "vorg",   "vory",   "vort",  "vora", "weiss", "eddy_vis", "Dynamic_P", "turb_k", "epsilon", "SR",
      "RVL",    "uv",    "vw",       "wu",        "Vave_g", "Suii3D",  "Dep3D",
      "Elg3D",  "Bed3D",  "Bss",   "Sstr_c",   "Srot_c",    "sigA_g", "sigB_g",  "zb",
      "zb0_g",  "xpc",    "ypc",   "area2d", "rjac2d", "Eave",  "Emin",      "Emax",   "SDIST",   "zb0",
      "ELB"};
  ASSERT_EQ(left_alone.size(), 36u);
  for (const Grid& g : kGrids) {
    SCOPED_TRACE("nx=" + std::to_string(g.nx) + " nl=" + std::to_string(g.nl));
    set_sizes(g.nx, g.ny, g.nl);
    alloc_all();
    for (const FieldEntry& e : field_table()) fill_bytes(e, 0xa5);
    delta_SI = 0.25;
    zero_all();
    EXPECT_EQ(delta_SI, 0.0);
    EXPECT_FALSE(std::signbit(delta_SI));
    for (const FieldEntry& e : field_table()) {
      const bool kept = left_alone.count(e.name) != 0;
      EXPECT_EQ(e.zeroed, !kept) << e.name;
      EXPECT_TRUE(all_bytes(e, kept ? 0xa5 : 0x00)) << e.name;
    }
  }
}

TEST(FieldStore, MemoryGrowsWithTheStandardBox) {
  set_sizes(7, 5, 3);
  alloc_all();
  EXPECT_EQ(field_store_bytes(), field_store_bytes_for(7, 5, 3));
  // Per point of the standard box the real arrays of that box take 8 bytes
  // each; the other boxes add a lower-order amount.
  const std::size_t points = std::size_t(7 + 3) * (5 + 3) * (3 + 3);
  std::size_t standard = 0;
  for (const FieldEntry& e : field_table())
    if (e.box == FieldBox::standard && e.of == nullptr) standard += field_bytes(e);
  EXPECT_EQ(standard, points * 8 * (529 - 219 - 62 + 1 - 2 - 4 - 9 - 7 - 9 - 3 - 3 - 16 - 3 - 3 - 3 - 18 + 2));
}
