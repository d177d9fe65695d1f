// Metric terms and Christoffel symbols on synthetic grids with known values.
#include <gtest/gtest.h>
#include <omp.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "common/console.hpp"
#include "common/restore.hpp"
#include "fields/fields.hpp"
#include "fields/step_work.hpp"
#include "grid/christoffel.hpp"
#include "grid/metric.hpp"
#include "grid/transfers.hpp"
#include "grid_fixture.hpp"

namespace fluvia {
namespace {

using test::make_grid;
using test::Point;
using test::set_nodes;

constexpr double dx = 2.0, dy = 3.0, dz = 0.5;

// Gamma^m_ab at the centres (store arrays or step work slots).
Array3<double>* gam_at_centres(int m, int a, int b) {
  static Array3<double>* const t[3][3][3] = {
      {{&gam111_c, &gam112_c, &gam113_c}, {&gam121_c, &gam122_c, &gam123_c}, {&gam131_c, &gam132_c, &gam133_c}},
      {{&gam211_c, &gam212_c, &gam213_c}, {&gam221_c, &gam222_c, &gam223_c}, {&gam231_c, &gam232_c, &gam233_c}},
      {{&gam311_c, &gam312_c, &gam313_c}, {&gam321_c, &gam322_c, &gam323_c}, {&gam331_c, &gam332_c, &gam333_c}},
  };
  return t[m - 1][a - 1][b - 1];
}

// A metric array by name: a store array, or one of the Christoffel symbols
// at the centres or the face terms only they read, which live in the step
// work space.
Array3<double>* metric_array(const std::string& n) {
  // The horizontal inverse vectors at the centres are store arrays only
  // with driftwood; a full METRIC forms them in step work space without.
  const char* const inverse[] = {"DGUDXc", "DGUDYc", "DYIDXc", "DYIDYc"};
  for (int m = 0; m < 4; ++m)
    if (n == inverse[m]) return &horizontal_inverse_centres(m);
  if (Array3<double>* a = find_field3(n)) return a;
  if (n == "g23_up") return &g23_up;
  if (n == "g13_vp") return &g13_vp;
  if (n == "g12_wp") return &g12_wp;
  if (n.size() == 8 && n.rfind("gam", 0) == 0 && n.substr(6) == "_c")
    return gam_at_centres(n[3] - '0', n[4] - '0', n[5] - '0');
  return nullptr;
}

// The real standard-box arrays of the store whose names pass the filter,
// then the centre Christoffel symbols (lower pair in order) and the face
// terms of the step work space.
template <class F>
std::vector<std::string> metric_names(F is_metric) {
  std::vector<std::string> list;
  for (const FieldEntry& e : field_table())
    if (!e.is_int && e.rank == 3 && e.box == FieldBox::standard && is_metric(e.name)) list.push_back(e.name);
  for (const char* n : {"gam122_c", "gam123_c", "gam133_c", "gam211_c", "gam213_c", "gam233_c", "gam311_c",
                        "gam312_c", "gam322_c", "g23_up", "g13_vp", "g12_wp"})
    if (find_field(n) == nullptr) list.push_back(n);
  return list;
}

std::vector<Array3<double>*> all_gam_c() {
  std::vector<Array3<double>*> v;
  for (int m = 1; m <= 3; ++m)
    for (int a = 1; a <= 3; ++a)
      for (int b = 1; b <= 3; ++b)
        v.push_back(gam_at_centres(m, a, b));
  return v;
}

std::vector<Array3<double>*> gam_off_centre() {
  std::vector<Array3<double>*> v;
  for (const FieldEntry& e : field_table()) {
    const std::string n = e.name;
    if (n.rfind("gam", 0) == 0 && n.size() > 7 && n.substr(6) != "_c") v.push_back(find_field3(n));
  }
  return v;
}

bool same_bits(const Array3<double>& a, const Array3<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

bool all_zero(const Array3<double>& a) {
  for (std::size_t n = 0; n < a.size(); ++n)
    if (a.data()[n] != 0.0) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Plane beds under layers of constant thickness: z = -S x + (k-1) dz.
// ---------------------------------------------------------------------------
struct PlaneCase {
  const char* name;
  double S;
};

class PlaneGrid : public ::testing::TestWithParam<PlaneCase> {};

TEST_P(PlaneGrid, CentreNodeFaceTermsAndVanishingSymbols) {
  const double S = GetParam().S;
  make_grid(9, 8, 4);
  set_nodes([&](int i, int j, int k) {
    const double x = (i - 1) * dx;
    return Point{x, (j - 1) * dy, -S * x + (k - 1) * dz};
  });
  // Members that must be exactly 0 after the call, whatever they held.
  for (Array3<double>* a : {&DXDTUc, &DYDTUc, &DGUDZc, &DYIDZc, &DXDTU_g, &DYDTU_g, &DGUDZ_up, &DYIDZ_vp})
    a->fill(1.0);
  METRIC();

  const double tol = 1e-12;
  const double g11 = dx * dx * (1.0 + S * S), g13 = -S * dx * dz, vol = dx * dy * dz;
  for (int k = 1; k <= nl; ++k)
    for (int j = 3; j <= nj - 2; ++j)
      for (int i = 3; i <= ni - 2; ++i) {
        EXPECT_NEAR(DXDGUc(i, j, k), dx, tol);
        EXPECT_NEAR(DYDYIc(i, j, k), dy, tol);
        EXPECT_NEAR(DZDTUc(i, j, k), dz, tol);
        EXPECT_NEAR(DZDGUc(i, j, k), -S * dx, tol);
        EXPECT_NEAR(DYDGUc(i, j, k), 0.0, tol);
        EXPECT_NEAR(DXDYIc(i, j, k), 0.0, tol);
        EXPECT_NEAR(rgd_c(i, j, k), vol, tol);
        EXPECT_NEAR(g11_c(i, j, k), g11, tol);
        EXPECT_NEAR(g13_c(i, j, k), g13, tol);
        EXPECT_NEAR(g22_c(i, j, k), dy * dy, tol);
        EXPECT_NEAR(g33_c(i, j, k), dz * dz, tol);
        EXPECT_NEAR(g12_c(i, j, k), 0.0, tol);
        EXPECT_NEAR(gi11_c(i, j, k), 1.0 / (dx * dx), tol);
        EXPECT_NEAR(gi13_c(i, j, k), S / (dx * dz), tol);
        EXPECT_NEAR(gi33_c(i, j, k), (1.0 + S * S) / (dz * dz), tol);
        EXPECT_NEAR(horizontal_inverse_centres(0)(i, j, k), 1.0 / dx, tol);
        EXPECT_NEAR(horizontal_inverse_centres(3)(i, j, k), 1.0 / dy, tol);
        EXPECT_NEAR(DTUDXc(i, j, k), S / dz, tol);
        EXPECT_NEAR(DTUDZc(i, j, k), 1.0 / dz, tol);
        for (Array3<double>* g : all_gam_c()) EXPECT_NEAR((*g)(i, j, k), 0.0, tol) << g->name();
      }

  // Nodes and faces beside a fluid cell carry the centre value; the u- and
  // v-faces in the closed ghost layers carry 0.
  const double c11 = g11_c(4, 4, 2), c13 = g13_c(4, 4, 2), cr = rgd_c(4, 4, 2);
  for (int k = 1; k <= nz; ++k)
    for (int j = 1; j <= ny; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        EXPECT_NEAR(g11_g(i, j, k), c11, tol);
        EXPECT_NEAR(g13_g(i, j, k), c13, tol);
        EXPECT_NEAR(rgd_g(i, j, k), cr, tol);
        EXPECT_NEAR(DTUDZ_g(i, j, k), 1.0 / dz, tol);
      }
  for (int k = 0; k <= nl + 1; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        const bool fluid = k >= 1 && k <= nl;
        EXPECT_NEAR(g11_up(i, j, k), fluid ? c11 : 0.0, tol);
        EXPECT_NEAR(rgd_up(i, j, k), fluid ? cr : 0.0, tol);
        EXPECT_NEAR(DGUDX_up(i, j, k), fluid ? 1.0 / dx : 0.0, tol);
        EXPECT_NEAR(rsg11_up(i, j, k), fluid ? 1.0 / std::sqrt(g11) : 0.0, tol);
      }
  for (int k = 0; k <= nl + 1; ++k)
    for (int j = 1; j <= ny; ++j)
      for (int i = -1; i <= nx; ++i) EXPECT_NEAR(g22_vp(i, j, k), (k >= 1 && k <= nl) ? dy * dy : 0.0, tol);
  for (int k = 1; k <= nz; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = -1; i <= nx; ++i) {
        EXPECT_NEAR(g33_wp(i, j, k), dz * dz, tol);
        EXPECT_NEAR(rsg33_wp(i, j, k), 1.0 / dz, tol);
        EXPECT_NEAR(DTUDX_wp(i, j, k), S / dz, tol);
      }
  for (Array3<double>* g : gam_off_centre())
    for (std::size_t n = 0; n < g->size(); ++n) ASSERT_NEAR(g->data()[n], 0.0, tol) << g->name();
  for (Array3<double>* a : {&DXDTUc, &DYDTUc, &DGUDZc, &DYIDZc, &DXDTU_g, &DYDTU_g, &DGUDZ_up, &DYIDZ_vp})
    EXPECT_TRUE(all_zero(*a)) << a->name();
  for (Array3<double>* a : {&rsg11_up, &rsg33_wp})
    for (std::size_t n = 0; n < a->size(); ++n) ASSERT_TRUE(std::isfinite(a->data()[n])) << a->name();
}

INSTANTIATE_TEST_SUITE_P(Beds, PlaneGrid,
                         ::testing::Values(PlaneCase{"flat", 0.0}, PlaneCase{"sloped", 0.05},
                                           PlaneCase{"steep", 0.7}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------
// Curved bed z = a x^2 at constant depth. With x = xi dx, y = eta dy,
// z = a dx^2 xi^2 + zeta dz the only base vector that varies is
// e_1 = (dx, 0, 2 a dx^2 xi), d e_1 / d xi = (0, 0, 2 a dx^2), so
// Gamma^m_11 = grad(xi^m) . (0, 0, 2 a dx^2): only Gamma^3_11 = 2 a dx^2 / dz
// is non-zero (grad xi and grad eta have no z component).
// ---------------------------------------------------------------------------
TEST(MetricCurvedBed, OnlyGamma311IsNonZeroAndMatchesTheContinuousValue) {
  const double a = 0.03;
  make_grid(12, 6, 5);
  set_nodes([&](int i, int j, int k) {
    const double x = (i - 1) * dx;
    return Point{x, (j - 1) * dy, a * x * x + (k - 1) * dz};
  });
  METRIC();
  const double expect = 2.0 * a * dx * dx / dz;
  const double tol = 1e-12 * expect;
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 3; i <= ni - 2; ++i)
        for (Array3<double>* g : all_gam_c()) {
          const bool is311 = g == &gam311_c;
          EXPECT_NEAR((*g)(i, j, k), is311 ? expect : 0.0, is311 ? tol : 1e-13) << g->name() << " " << i;
        }
}

// ---------------------------------------------------------------------------
// Smooth random grids.
// ---------------------------------------------------------------------------
void random_grid(bool rectangular_plan, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int nxx = nx + 3, nyy = ny + 4;
  std::vector<double> bed(std::size_t(nxx) * nyy), dep(bed.size());
  for (std::size_t n = 0; n < bed.size(); ++n) {
    bed[n] = 0.05 * u(gen);
    dep[n] = 1.0 + 0.1 * u(gen);
  }
  set_nodes([&](int i, int j, int k) {
    const std::size_t n = std::size_t(i + 1) + std::size_t(j + 2) * nxx;
    double x = (i - 1) * dx, y = (j - 1) * dy;
    if (!rectangular_plan) {
      x += 0.15 * dx * std::sin(0.7 * i + 0.3 * j);
      y += 0.1 * dy * std::cos(0.5 * i - 0.4 * j) + 0.2 * x;
    }
    const double zb = 0.3 * std::sin(0.4 * i) * std::cos(0.3 * j) + bed[n];
    return Point{x, y, zb + double(k - 1) / nl * dep[n]};
  });
}

TEST(MetricRandomGrid, InverseMetricAndInverseBaseVectorsAreInverses) {
  make_grid(10, 8, 4);
  random_grid(false, 11);
  METRIC();
  // Without driftwood the full form leaves the horizontal inverse vectors
  // at the centres in step work space, not in store arrays of their own.
  ASSERT_FALSE(DGUDXc.allocated());
  const Array3<double>& gux = horizontal_inverse_centres(0);
  const Array3<double>& guy = horizontal_inverse_centres(1);
  const Array3<double>& yix = horizontal_inverse_centres(2);
  const Array3<double>& yiy = horizontal_inverse_centres(3);
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) {
        const double g[3][3] = {{g11_c(i, j, k), g12_c(i, j, k), g13_c(i, j, k)},
                                {g21_c(i, j, k), g22_c(i, j, k), g23_c(i, j, k)},
                                {g31_c(i, j, k), g32_c(i, j, k), g33_c(i, j, k)}};
        const double gi[3][3] = {{gi11_c(i, j, k), gi12_c(i, j, k), gi13_c(i, j, k)},
                                 {gi21_c(i, j, k), gi22_c(i, j, k), gi23_c(i, j, k)},
                                 {gi31_c(i, j, k), gi32_c(i, j, k), gi33_c(i, j, k)}};
        const double M[3][3] = {{DXDGUc(i, j, k), DXDYIc(i, j, k), DXDTUc(i, j, k)},
                                {DYDGUc(i, j, k), DYDYIc(i, j, k), DYDTUc(i, j, k)},
                                {DZDGUc(i, j, k), DZDYIc(i, j, k), DZDTUc(i, j, k)}};
        const double Mi[3][3] = {{gux(i, j, k), guy(i, j, k), DGUDZc(i, j, k)},
                                 {yix(i, j, k), yiy(i, j, k), DYIDZc(i, j, k)},
                                 {DTUDXc(i, j, k), DTUDYc(i, j, k), DTUDZc(i, j, k)}};
        for (int a = 0; a < 3; ++a)
          for (int c = 0; c < 3; ++c) {
            double s = 0.0, t = 0.0;
            for (int b = 0; b < 3; ++b) {
              s += g[a][b] * gi[b][c];
              t += M[a][b] * Mi[b][c];
            }
            EXPECT_NEAR(s, a == c ? 1.0 : 0.0, 1e-12);
            EXPECT_NEAR(t, a == c ? 1.0 : 0.0, 1e-12);
          }
        // sqrt(g) is the volume of the cell per unit index volume: |det M|.
        const double detM = M[0][0] * (M[1][1] * M[2][2] - M[1][2] * M[2][1]) -
                            M[0][1] * (M[1][0] * M[2][2] - M[1][2] * M[2][0]) +
                            M[0][2] * (M[1][0] * M[2][1] - M[1][1] * M[2][0]);
        EXPECT_NEAR(rgd_c(i, j, k), std::fabs(detM), 1e-12 * rgd_c(i, j, k));
      }
}

TEST(MetricRandomGrid, CopiesAreBitIdenticalAndBatchedTransfersMatchSingleOnes) {
  make_grid(10, 8, 4);
  random_grid(false, 12);
  METRIC();
  const std::pair<Array3<double>*, Array3<double>*> copies[] = {
      {&g21_c, &g12_c},       {&g31_c, &g13_c},       {&g32_c, &g23_c},       {&gi21_c, &gi12_c},
      {&gi31_c, &gi13_c},     {&gi32_c, &gi23_c},     {&g21_g, &g12_g},       {&gi32_g, &gi23_g},
      {&g21_up, &g12_up},     {&g31_up, &g13_up},     {&gi21_up, &gi12_up},   {&gi31_up, &gi13_up},
      {&g32_vp, &g23_vp},     {&gi21_vp, &gi12_vp},   {&gi32_vp, &gi23_vp},   {&g31_wp, &g13_wp},
      {&gi31_wp, &gi13_wp},   {&gi32_wp, &gi23_wp},   {&gam121_c, &gam112_c}, {&gam132_c, &gam123_c},
      {&gam231_c, &gam213_c}, {&gam321_c, &gam312_c}, {&gam332_c, &gam323_c},
  };
  for (const auto& [a, b] : copies) EXPECT_TRUE(same_bits(*a, *b)) << a->name() << " " << b->name();

  Array3<double> tmp("tmp", standard_box());
  cen_to_vpp(g12_c, tmp, "---");
  EXPECT_TRUE(same_bits(tmp, g12_vp));
  tmp.zero();
  cen_to_grd(g13_c, tmp, "+-+");
  EXPECT_TRUE(same_bits(tmp, g13_g));
  tmp.zero();
  cen_to_wpp(DTUDXc, tmp, "+-+");
  EXPECT_TRUE(same_bits(tmp, DTUDX_wp));
}

// Over a rectangular plan the cells are hexahedra with vertical edges and
// bilinear top and bottom faces: each column holds dx dy times the mean of
// its four corner depths.
TEST(MetricRandomGrid, SumOfRootDeterminantIsTheExactVolume) {
  make_grid(9, 7, 3);
  random_grid(true, 13);
  METRIC();
  double sum = 0.0, exact = 0.0;
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) {
      for (int k = 1; k <= nl; ++k) sum += rgd_c(i, j, k);
      double d = 0.0;
      for (int b = 0; b <= 1; ++b)
        for (int a = 0; a <= 1; ++a) d += ZP(i + a, j + b, nz) - ZP(i + a, j + b, 1);
      exact += dx * dy * 0.25 * d;
    }
  EXPECT_NEAR(sum, exact, 1e-12 * exact);
}

// A ghost layer without thickness (ghost level equal to the bed) has no
// inverse metric: its terms are 0, and nothing non-finite reaches any
// metric or Christoffel array.
TEST(MetricDegenerate, CellWithoutVolumeLeavesEveryTermFinite) {
  make_grid(7, 6, 3);
  random_grid(false, 14);
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) ZP(i, j, 0) = ZP(i, j, 1);
  METRIC();
  EXPECT_EQ(gi11_c(3, 3, 0), 0.0);
  EXPECT_EQ(DTUDZc(3, 3, 0), 0.0);
  for (const FieldEntry& e : field_table()) {
    const std::string n = e.name;
    if (e.is_int || e.rank != 3 || e.box != FieldBox::standard) continue;
    const bool metric = n.rfind("gam", 0) == 0 || n.rfind("gi", 0) == 0 || n.rfind("g1", 0) == 0 ||
                        n.rfind("g2", 0) == 0 || n.rfind("g3", 0) == 0 || n.rfind("D", 0) == 0 ||
                        n.rfind("rgd", 0) == 0 || n.rfind("rsg", 0) == 0;
    if (!metric) continue;
    const Array3<double>& a = *find_field3(n);
    for (std::size_t q = 0; q < a.size(); ++q) ASSERT_TRUE(std::isfinite(a.data()[q])) << n;
  }
}

// ---------------------------------------------------------------------------
// Not-a-number elevations.
// ---------------------------------------------------------------------------
int count_lines_starting(const std::string& out, const std::string& head) {
  int n = 0;
  std::size_t p = 0;
  while (p < out.size()) {
    const std::size_t e = out.find('\n', p);
    const std::string line = out.substr(p, e == std::string::npos ? std::string::npos : e - p);
    if (line.rfind(head, 0) == 0) ++n;
    if (e == std::string::npos) break;
    p = e + 1;
  }
  return n;
}

TEST(MetricNaN, ReportsAndKeepsThePreviousRootDeterminant) {
  make_grid(8, 6, 3);
  random_grid(false, 15);
  METRIC();
  Array3<double> before("before", standard_box());
  std::copy(rgd_c.data(), rgd_c.data() + rgd_c.size(), before.data());
  ZP(4, 3, 2) = std::nan("");
  ::testing::internal::CaptureStdout();
  METRIC();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(count_lines_starting(out, " dzdgue nan "), 2) << out;
  EXPECT_EQ(count_lines_starting(out, " rgd_c "), 8) << out;
  EXPECT_EQ(dzdgue(3, 3, 2), 0.0);
  EXPECT_EQ(dzdgue(4, 3, 2), 0.0);
  for (int k = 1; k <= 2; ++k)
    for (int j = 2; j <= 3; ++j)
      for (int i = 3; i <= 4; ++i) EXPECT_EQ(rgd_c(i, j, k), before(i, j, k));
}

// Between side walls the step's metric forms the edge differences of the
// interior rows only; whatever their ghost rows hold (here NaN, as another
// user of their storage may leave) must not reach the reports of a layer
// that met a NaN: only interior cell rows are reported.
TEST(MetricNaN, StepBetweenWallsReportsInteriorRowsOnly) {
  make_grid(8, 6, 3);
  j_SBCr = j_SBCl = j_SBC = 1;
  random_grid(false, 15);
  METRIC();
  ZP(4, 3, 2) = std::nan("");
  for (int k = dzdgue.view().lo(2); k <= dzdgue.view().hi(2); ++k)
    for (int i = dzdgue.view().lo(0); i <= dzdgue.view().hi(0); ++i)
      for (int j : {-1, 0, int(ny) + 1}) dzdgue(i, j, k) = dzdyie(i, j, k) = dzdtue(i, j, k) = std::nan("");
  ::testing::internal::CaptureStdout();
  METRIC_z();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(count_lines_starting(out, " dzdguc nan "), 0) << out;
  EXPECT_EQ(count_lines_starting(out, " rgd_c "), 8) << out;
  std::size_t p = 0;
  while ((p = out.find(" rgd_c ", p)) != std::string::npos) {
    int i = 0, j = 0, k = 0;
    ASSERT_EQ(std::sscanf(out.c_str() + p, " rgd_c %d %d %d", &i, &j, &k), 3);
    EXPECT_TRUE(j >= 1 && j <= nj) << out;
    ++p;
  }
}

void mark_closed() { std::fputs("project file closed\n", stderr); }

// The debug stop ends the run right after the first report and closes the
// project file (the close hook stands for it; the child's standard output
// goes to its error stream so that the death test sees the report).
TEST(MetricNaN, DebugStopEndsTheRun) {
  const test::Restore keep(i_debug_stop);
  make_grid(8, 6, 3);
  random_grid(false, 16);
  ZP(4, 3, 2) = std::nan("");
  i_debug_stop = 1;
  EXPECT_EXIT(
      {
        dup2(2, 1);
        set_close_hook(mark_closed);
        METRIC();
      },
      ::testing::ExitedWithCode(1), "^ dzdgue nan 3 3 2 NaN NaN [-0-9.e]+\nproject file closed\n$");
}

}  // namespace
}  // namespace fluvia

namespace fluvia {
namespace {

// A grid that repeats itself every nj rows: with the periodic switch in j
// the centre terms of the ghost rows are periodic copies; computed from the
// (equally periodic) ghost nodes they are the same numbers.
TEST(MetricPeriodic, GhostRowsOfAPeriodicGridMatchTheirDirectValues) {
  auto build = [](int jrep) {
    make_grid(9, 7, 3);
    j_REP = jrep;
    const double two_pi = 6.283185307179586;
    set_nodes([&](int i, int j, int k) {
      const double ph = two_pi * (j - 1) / nj;
      const double y = (j - 1) * dy + 0.2 * dy * std::sin(ph + 0.3 * i);
      const double zb = 0.1 * std::cos(ph) + 0.02 * i;
      return Point{(i - 1) * dx + 0.1 * std::sin(ph), y, zb + (k - 1) * (0.3 + 0.05 * std::sin(ph))};
    });
    METRIC();
  };
  build(0);
  const Array3<double>* arr[] = {&g11_c, &g12_c, &g13_c, &g22_c, &rgd_c, &gi13_c, &DTUDYc};
  std::vector<std::vector<double>> direct;
  for (const Array3<double>* a : arr) direct.emplace_back(a->data(), a->data() + a->size());
  build(1);
  for (std::size_t m = 0; m < std::size(arr); ++m)
    for (int k = 1; k <= nl; ++k)
      for (int j : {-1, 0, 1, nj, ny})
        for (int i = 1; i <= ni; ++i) {
          const auto v = arr[m]->view();
          const std::size_t q = std::size_t(&v(i, j, k) - v.base());
          EXPECT_NEAR((*arr[m])(i, j, k), direct[m][q], 1e-12) << arr[m]->name() << " " << i << " " << j;
        }
}

}  // namespace
}  // namespace fluvia

namespace fluvia {
namespace {

// A grid mirror-symmetric about both banks (node rows 1 and ny), with side
// walls at both. Reflecting y and the YI direction turns every term with an
// odd number of y or YI indices into its negative and leaves the others, so
// the ghost rows beyond each bank must hold the mirror image of the rows
// inside it times that parity: rows 1-j for cell-centred positions in j,
// rows 2-j (and 0 on the bank row itself for an odd term) for positions on
// node lines in j. This holds every sign code of the metric step, of the
// transfers it calls and of the Christoffel symbols.
TEST(MetricSideWalls, GhostRowsAreMirrorImagesWithTheParityOfTheirYIndices) {
  make_grid(9, 7, 3);
  j_SBCr = 1;
  j_SBCl = 1;
  j_SBC = 1;
  // Flags mirrored across the banks, as the solid-cell mask leaves them.
  for (int k = -2; k <= nl + 2; ++k)
    for (int i = -2; i <= nx + 2; ++i) {
      for (int j = -3; j <= 0; ++j) LCB(i, j, k) = LCB(i, 1 - j, k);
      for (int j = ny; j <= ny + 2; ++j) LCB(i, j, k) = LCB(i, 2 * ny - 1 - j, k);
    }
  test::sync_flcb();
  const double pi = 3.141592653589793;
  set_nodes([&](int i, int j, int k) {
    const double c = std::cos(pi * (j - 1) / nj), s = std::sin(pi * (j - 1) / nj);
    const double x = (i - 1) * dx + 0.2 * dx * c * std::sin(0.7 * i);
    const double y = (j - 1) * dy + 0.15 * dy * s * (1.0 + 0.5 * std::sin(0.6 * i));
    const double zb = 0.2 * c + 0.05 * std::cos(0.8 * i) * (1.0 + c);
    return Point{x, y, zb + (k - 1) * (0.4 + 0.1 * c + 0.02 * i)};
  });
  METRIC();

  auto is_metric = [](const std::string& n) {
    for (const char* p : {"DXD", "DYD", "DZD", "DGU", "DYI", "DTU", "rgd", "rsg"})
      if (n.rfind(p, 0) == 0) return true;
    return (n.size() > 3 && n[0] == 'g' && (std::isdigit(n[1]) || n.rfind("gi", 0) == 0 || n.rfind("gam", 0) == 0));
  };
  int checked = 0, odd = 0;
  for (const std::string& n : metric_names(is_metric)) {
    // (The weighted sediment concentration rgdCs_c, no metric term, exists
    // only with suspended sediment.)
    if (!metric_array(n)->allocated()) continue;
    const std::size_t us = n.rfind('_');
    const std::string pos = us == std::string::npos ? "c" : n.substr(us + 1);
    const bool on_j_lines = pos == "g" || pos == "vp" || pos == "uv" || pos == "vw";
    const char count_of = n[0] == 'D' ? 'Y' : '2';
    const bool is_odd = std::count(n.begin(), n.end(), count_of) % 2 == 1;
    const double sgn = is_odd ? -1.0 : 1.0;
    const Array3<double>& a = *metric_array(n);
    bool any_nonzero = false;
    for (int k = 0; k <= nl + 2; ++k)
      for (int i = -1; i <= nx + 1; ++i) {
        if (on_j_lines) {
          for (int j : {-1, 0}) ASSERT_EQ(a(i, j, k), sgn * a(i, 2 - j, k)) << n << " " << i << " " << j << " " << k;
          ASSERT_EQ(a(i, ny + 1, k), sgn * a(i, ny - 1, k)) << n << " " << i << " " << k;
          if (is_odd) {
            ASSERT_EQ(a(i, 1, k), 0.0) << n;
            ASSERT_EQ(a(i, ny, k), 0.0) << n;
          }
          any_nonzero = any_nonzero || a(i, 2, k) != 0.0;
        } else {
          for (int j : {-1, 0}) ASSERT_EQ(a(i, j, k), sgn * a(i, 1 - j, k)) << n << " " << i << " " << j << " " << k;
          // The reciprocal lengths are formed on the rows up to ny only.
          for (int j = ny; j <= (n.rfind("rsg", 0) == 0 ? ny : ny + 1); ++j)
            ASSERT_EQ(a(i, j, k), sgn * a(i, 2 * ny - 1 - j, k)) << n << " " << i << " " << j << " " << k;
          any_nonzero = any_nonzero || a(i, 1, k) != 0.0;
        }
      }
    ++checked;
    if (is_odd && any_nonzero) ++odd;
  }
  // Every metric family took part, and the odd terms were not all 0 (which
  // would satisfy any sign).
  EXPECT_GT(checked, 150);
  EXPECT_GT(odd, 56);
}

// The grid of the test above turned in plan by several angles about a
// point away from the origin: the metric is a property of the grid, so every
// term with grid indices and z components only is the unturned grid's at
// every position, ghosts and bank rows included, and the horizontal
// Cartesian components turn with the grid. A bank along y must not lose its
// along-bank edge length, nor its cells half their volume.
TEST(MetricSideWalls, TurnedGridGivesTheSameMetricAndTurnedBaseVectors) {
  make_grid(9, 7, 3);
  j_SBCr = 1;
  j_SBCl = 1;
  j_SBC = 1;
  for (int k = -2; k <= nl + 2; ++k)
    for (int i = -2; i <= nx + 2; ++i) {
      for (int j = -3; j <= 0; ++j) LCB(i, j, k) = LCB(i, 1 - j, k);
      for (int j = ny; j <= ny + 2; ++j) LCB(i, j, k) = LCB(i, 2 * ny - 1 - j, k);
    }
  test::sync_flcb();
  const double pi = 3.141592653589793;
  auto run = [&](double c, double s) {
    set_nodes([&](int i, int j, int k) {
      const double cj = std::cos(pi * (j - 1) / nj), sj = std::sin(pi * (j - 1) / nj);
      const double a = (i - 1) * dx + 0.2 * dx * cj * std::sin(0.7 * i);
      const double b = (j - 1) * dy + 0.15 * dy * sj * (1.0 + 0.5 * std::sin(0.6 * i));
      const double zb = 0.2 * cj + 0.05 * std::cos(0.8 * i) * (1.0 + cj);
      return Point{40.0 + c * a - s * b, -25.0 + s * a + c * b, zb + (k - 1) * (0.4 + 0.1 * cj + 0.02 * i)};
    });
    METRIC();
  };
  // Horizontal Cartesian index of a metric name: 'X', 'Y' or 0, and the
  // name of its partner.
  auto cartesian = [](const std::string& n, std::string& partner) -> char {
    std::size_t at = std::string::npos;
    if (n.size() > 2 && n[0] == 'D' && (n[1] == 'X' || (n[1] == 'Y' && n[2] != 'I'))) at = 1;
    for (const char* g : {"DGUD", "DYID", "DTUD"})
      if (n.rfind(g, 0) == 0 && n.size() > 4 && (n[4] == 'X' || n[4] == 'Y')) at = 4;
    if (at == std::string::npos) return 0;
    partner = n;
    partner[at] = n[at] == 'X' ? 'Y' : 'X';
    return n[at];
  };
  auto is_metric = [](const std::string& n) {
    for (const char* p : {"DXD", "DYD", "DZD", "DGU", "DYI", "DTU", "rgd", "rsg", "Jac", "gd_"})
      if (n.rfind(p, 0) == 0) return true;
    return (n.size() > 3 && n[0] == 'g' && (std::isdigit(n[1]) || n.rfind("gi", 0) == 0 || n.rfind("gam", 0) == 0));
  };
  const std::vector<std::string> names = metric_names(is_metric);

  run(1.0, 0.0);
  std::vector<std::vector<double>> ref;
  for (const std::string& n : names) {
    const Array3<double>& a = *metric_array(n);
    ref.emplace_back(a.data(), a.data() + a.size());
  }
  auto index_of = [&](const std::string& n) { return std::size_t(std::find(names.begin(), names.end(), n) - names.begin()); };

  for (const double deg : {90.0, 180.0, 30.0, -100.0}) {
    const double c = std::cos(deg * pi / 180.0), s = std::sin(deg * pi / 180.0);
    run(c, s);
    for (std::size_t f = 0; f < names.size(); ++f) {
      std::string partner;
      const char cart = cartesian(names[f], partner);
      const std::vector<double>& r0 = ref[f];
      if (cart) {
        ASSERT_LT(index_of(partner), names.size()) << partner;
      }
      const std::vector<double>* r1 = cart ? &ref[index_of(partner)] : nullptr;
      const Array3<double>& a = *metric_array(names[f]);
      int bad = 0;
      for (std::size_t m = 0; m < a.size(); ++m) {
        double e = r0[m];
        if (cart == 'X') e = c * r0[m] - s * (*r1)[m];
        if (cart == 'Y') e = s * (*r1)[m] + c * r0[m];
        if (!(std::fabs(a.data()[m] - e) <= 1e-11 * (1.0 + std::fabs(e))) && ++bad <= 2)
          ADD_FAILURE() << deg << " deg: " << names[f] << " element " << m << ": " << a.data()[m] << " vs " << e;
      }
    }
  }
  EXPECT_GT(names.size(), 150u);
}

}  // namespace
}  // namespace fluvia

namespace fluvia {
namespace {

// Bed z = a x^2 + b y^2 + c x y at constant depth, equal layers. Only the
// base vectors along GU and YI vary, by their z parts, and grad GU, grad YI
// have no z part, so Gamma^m_ab = grad(xi^m) . d^2 r / d xi^a d xi^b leaves
// Gamma^3_11 = 2 a dx^2 / dz, Gamma^3_12 = Gamma^3_21 = c dx dy / dz and
// Gamma^3_22 = 2 b dy^2 / dz; all others are 0. The metric is quadratic in
// position, so the differences across a cell are exact away from the ends
// and banks.
TEST(MetricCurvedBed, TwistedBedGivesTheThreeContinuousSymbols) {
  const double a = 0.02, b = -0.015, c = 0.01;
  make_grid(10, 9, 4);
  set_nodes([&](int i, int j, int k) {
    const double x = (i - 1) * dx, y = (j - 1) * dy;
    return Point{x, y, a * x * x + b * y * y + c * x * y + (k - 1) * dz};
  });
  METRIC();
  auto expect = [&](int m, int p, int q) {
    if (m != 3 || p == 3 || q == 3) return 0.0;
    if (p == 1 && q == 1) return 2.0 * a * dx * dx / dz;
    if (p == 2 && q == 2) return 2.0 * b * dy * dy / dz;
    return c * dx * dy / dz;
  };
  for (int k = 1; k <= nl; ++k)
    for (int j = 2; j <= nj - 1; ++j)
      for (int i = 2; i <= ni - 1; ++i)
        for (int m = 1; m <= 3; ++m)
          for (int p = 1; p <= 3; ++p)
            for (int q = 1; q <= 3; ++q) {
              const Array3<double>& g = *gam_at_centres(m, p, q);
              EXPECT_NEAR(g(i, j, k), expect(m, p, q), 1e-12) << m << p << q << " " << i << " " << j << " " << k;
            }
}

}  // namespace
}  // namespace fluvia

namespace fluvia {
namespace {

// Plan grid of an annular sector, x = r cos(theta), y = r sin(theta) with
// r = r0 + xi dr and theta = eta dth, flat bed, equal layers. In index units
// the horizontal symbols of polar coordinates are Gamma^1_22 = -r dth^2/dr
// and Gamma^2_12 = Gamma^2_21 = dr/r at the cell-centre radius; the others
// are 0. The cells have straight edges, so the discrete values carry an
// error of the order of the squared cell angle and radius ratio.
TEST(MetricCurvedPlan, AnnularSectorGivesThePolarSymbols) {
  const double r0 = 20.0, dr = 0.5, dth = 0.02;
  make_grid(10, 10, 3);
  set_nodes([&](int i, int j, int k) {
    const double r = r0 + (i - 1) * dr, th = (j - 1) * dth;
    return Point{r * std::cos(th), r * std::sin(th), (k - 1) * dz};
  });
  METRIC();
  for (int k = 1; k <= nl; ++k)
    for (int j = 2; j <= nj - 1; ++j)
      for (int i = 2; i <= ni - 1; ++i) {
        const double r = r0 + (i - 0.5) * dr;
        const double g122 = -r * dth * dth / dr, g212 = dr / r;
        EXPECT_NEAR(gam122_c(i, j, k), g122, 1e-3 * std::fabs(g122)) << i << " " << j;
        EXPECT_NEAR(gam212_c(i, j, k), g212, 1e-3 * g212) << i << " " << j;
        EXPECT_EQ(gam221_c(i, j, k), gam212_c(i, j, k));
        for (const Array3<double>* g : {&gam111_c, &gam112_c, &gam211_c, &gam222_c, &gam311_c, &gam322_c, &gam133_c})
          EXPECT_NEAR((*g)(i, j, k), 0.0, 1e-3 * g212) << g->name() << " " << i << " " << j;
      }
}

}  // namespace
}  // namespace fluvia

namespace fluvia {
namespace {

// Every real field of the standard box that the metric step writes.
std::vector<std::pair<std::string, std::vector<double>>> metric_snapshot() {
  std::vector<std::pair<std::string, std::vector<double>>> s;
  for (const FieldEntry& e : field_table()) {
    const std::string n = e.name;
    if (e.is_int || e.rank != 3 || e.box != FieldBox::standard) continue;
    bool metric = n.rfind("gam", 0) == 0 || n.rfind("gi", 0) == 0 || n.rfind("rgd", 0) == 0 ||
                  n.rfind("rsg", 0) == 0 ||
                  (n.size() > 2 && n[0] == 'g' && std::isdigit(static_cast<unsigned char>(n[1])));
    for (const char* p : {"DXD", "DYD", "DZD", "DGU", "DYI", "DTU", "dxd", "dyd", "dzd"})
      if (n.rfind(p, 0) == 0) metric = true;
    if (!metric) continue;
    const Array3<double>& a = *find_field3(n);
    s.emplace_back(n, std::vector<double>(a.data(), a.data() + a.size()));
  }
  // The centre Christoffel symbols of the step work space.
  for (const std::string& n : metric_names([](const char*) { return false; })) {
    const Array3<double>& a = *metric_array(n);
    s.emplace_back(n, std::vector<double>(a.data(), a.data() + a.size()));
  }
  return s;
}

void expect_same_bits(const std::vector<std::pair<std::string, std::vector<double>>>& a,
                      const std::vector<std::pair<std::string, std::vector<double>>>& b, const char* what) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t m = 0; m < a.size(); ++m)
    // An array a case does not allocate (the bed slopes) is empty.
    EXPECT_TRUE(a[m].second.size() == b[m].second.size() &&
                (a[m].second.empty() ||
                 std::memcmp(a[m].second.data(), b[m].second.data(), a[m].second.size() * sizeof(double)) == 0))
        << what << ": " << a[m].first;
}

// The full METRIC forms some terms in the step work space and reads them
// back in the same call (the face covariant terms of the Christoffel
// symbols, the edge differences of the node elevations and, without
// driftwood, the horizontal inverse base vectors at the centres, whose
// ghost fill and face transfers read them). Whatever the slots held before
// (a step's fluxes, a result set's node fields) must not reach a store
// term: every element the metric reads there it must have written first.
// Each case is run with the slots cleared and then full of NaN.
TEST(MetricRandomGrid, StoreTermsDoNotDependOnWhatTheStepWorkSpaceHeld) {
  struct Case {
    const char* what;
    bool side_walls, periodic_j;
  };
  const Case cases[] = {{"open banks", false, false}, {"side walls", true, false}, {"periodic in j", false, true}};
  for (const Case& c : cases) {
    make_grid(10, 8, 4);
    if (c.side_walls) j_SBCr = j_SBCl = j_SBC = 1;
    if (c.periodic_j) j_REP = 1;
    random_grid(false, 17);
    ASSERT_FALSE(DGUDXc.allocated());
    std::vector<std::pair<std::string, std::vector<double>>> snap[2];
    for (int pass = 0; pass < 2; ++pass) {
      for (Array3<double>* w : kStepWork) w->fill(pass == 0 ? 0.0 : std::nan(""));
      METRIC();
      // The store terms only (the centre symbols in step work space hold
      // the slots' old values outside the cells the metric forms).
      for (auto& [n, v] : metric_snapshot()) {
        const Array3<double>* const a = find_field3(n);
        bool work = false;
        for (const Array3<double>* w : kStepWork) work = work || (a != nullptr && a->data() == w->data());
        if (a != nullptr && !work) snap[pass].emplace_back(n, std::move(v));
      }
    }
    expect_same_bits(snap[0], snap[1], c.what);
  }
}

// The step's metric (METRIC_z) forms again only what the node elevations
// and the flags change and keeps the plan terms of the last full METRIC:
// after a vertical motion of the grid, with some cells closed and reopened
// on the way, every metric term a step reads must equal a full
// recomputation bit for bit, and the result must not depend on the number of
// threads. The terms read only at start-up and by the result sets are left
// as the last full METRIC formed them, and the w-face terms of the surface
// only on the surface level. The centre terms only the driftwood reads
// (horizontal inverse base vectors) are formed with the driftwood alone, and
// the vertical base vectors and dTU/dx, dTU/dy at the centres, which the bed
// load and the driftwood read on every layer, on the top layer alone
// without them; 1/sqrt(g11) at the u-faces on the inflow columns alone; the
// diagonal covariant terms at the nodes with the non-linear closures or the
// driftwood (its random walk reads them) alone.
// The grid is large enough for the metric to use threads.
struct ZMotionCase {
  const char* name;
  bool side_walls;
  bool periodic_j;
  bool driftwood;
  bool bed_load;
  bool non_linear = false;
  bool right_wall_only = false;  // a side wall at j = 1, the bank j = ny open
};

bool in_list(const std::string& n, std::initializer_list<const char*> names) {
  for (const char* m : names)
    if (n == m) return true;
  return false;
}

const std::initializer_list<const char*> kStartOnly = {"DGUDX_up", "DGUDY_up", "DYIDX_vp", "DYIDY_vp"};
const std::initializer_list<const char*> kDriftOnly = {"DGUDXc", "DGUDYc", "DYIDXc", "DYIDYc"};
const std::initializer_list<const char*> kTopLayerUnlessBedOrDrift = {"DZDGUc", "DZDYIc", "DZDTUc", "DTUDXc",
                                                                      "DTUDYc"};

const std::initializer_list<const char*> kNonLinearOrDrift = {"g11_g", "g22_g", "g33_g"};

// Whether the step leaves the field out entirely.
bool left_out(const std::string& n, const ZMotionCase& c) {
  return in_list(n, kStartOnly) || (!c.driftwood && in_list(n, kDriftOnly)) ||
         (!c.non_linear && !c.driftwood && in_list(n, kNonLinearOrDrift));
}

// The step's share of a snapshot: the terms it leaves out dropped, the
// surface-only terms cut to the level nz, the top-layer terms to the layer nl.
std::vector<std::pair<std::string, std::vector<double>>> step_share(
    std::vector<std::pair<std::string, std::vector<double>>> s, const ZMotionCase& c) {
  std::vector<std::pair<std::string, std::vector<double>>> r;
  auto one_level = [&](const std::string& n, const std::vector<double>& v, int k) {
    const auto a = find_field3(n)->view();
    const std::size_t sk = std::size_t(a.stride()[2]);
    const std::size_t at = std::size_t(k - a.lo(2)) * sk;
    r.emplace_back(n, std::vector<double>(v.begin() + std::ptrdiff_t(at), v.begin() + std::ptrdiff_t(at + sk)));
  };
  for (auto& [n, v] : s) {
    if (left_out(n, c)) continue;
    if (in_list(n, {"DTUDX_wp", "DTUDY_wp", "DTUDZ_wp", "gi12_wp"})) {
      one_level(n, v, nz);
      continue;
    }
    if (n == "rsg11_up") {
      // The inflow profile's columns i = -1 .. i_IN_section (at least 1).
      const auto a = find_field3(n)->view();
      const int i_hi = std::min(int(nx) + 1, std::max(1, int(i_IN_section)));
      std::vector<double> w;
      for (std::size_t q = 0; q < v.size(); ++q)
        if (a.lo(0) + int(q % std::size_t(a.stride()[1])) <= i_hi) w.push_back(v[q]);
      r.emplace_back(n, std::move(w));
      continue;
    }
    if (!c.driftwood && !c.bed_load && in_list(n, kTopLayerUnlessBedOrDrift)) {
      one_level(n, v, nl);
      continue;
    }
    r.emplace_back(n, std::move(v));
  }
  return r;
}

class MetricZMotion : public ::testing::TestWithParam<ZMotionCase> {};

TEST_P(MetricZMotion, StepMetricEqualsAFullRecomputationForAnyThreadCount) {
  const ZMotionCase c = GetParam();
  test::Restore keep(i_DRIFT, i_Non_L);
  keep.setting(omp_get_max_threads, omp_set_num_threads);
  make_grid(34, 12, 4);
  i_Non_L = c.non_linear ? 2 : 1;
  if (c.side_walls) j_SBCr = j_SBCl = j_SBC = 1;
  if (c.right_wall_only) j_SBCr = j_SBC = 1;
  if (c.periodic_j) j_REP = 1;
  // With driftwood the centre inverse vectors are store arrays that a step
  // forms too (the fixture allocates the store without driftwood).
  Array3<double>* const drift_fields[4] = {&DGUDXc, &DGUDYc, &DYIDXc, &DYIDYc};
  if (c.driftwood) {
    i_DRIFT = 3;
    const char* const drift_names[4] = {"DGUDXc", "DGUDYc", "DYIDXc", "DYIDYc"};
    for (int m = 0; m < 4; ++m) drift_fields[m]->allocate(drift_names[m], standard_box());
  }
  // Without bed load its face slopes do not exist.
  Array3<double> slopes[4];
  Array3<double>* const slope_fields[4] = {&DZDGU_up, &DZDYI_up, &DZDGU_vp, &DZDYI_vp};
  if (!c.bed_load)
    for (int m = 0; m < 4; ++m) {
      slopes[m] = std::move(*slope_fields[m]);
      *slope_fields[m] = Array3<double>();
    }
  random_grid(false, 21);
  METRIC();
  const auto before = metric_snapshot();

  // Move every node column vertically (surface and bed), close a few cells.
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) {
      const double lift = 0.03 * std::sin(0.9 * i + 0.4 * j);
      for (int k = 0; k <= nl + 2; ++k) ZP(i, j, k) += lift * (1.0 + 0.2 * k);
    }
  for (int k = 1; k <= 2; ++k) LCB(4, 3, k) = 1;
  LCB(7, 5, nl) = 1;
  test::sync_flcb();

  omp_set_num_threads(1);
  METRIC_z();
  const auto one = metric_snapshot();
  omp_set_num_threads(4);
  METRIC_z();
  const auto four = metric_snapshot();
  METRIC();
  const auto full = metric_snapshot();
  if (!c.bed_load)
    for (int m = 0; m < 4; ++m) *slope_fields[m] = std::move(slopes[m]);
  if (c.driftwood) {
    // Those four must be among the terms compared.
    for (const auto& [n, v] : full) {
      if (in_list(n, kDriftOnly)) {
        EXPECT_FALSE(v.empty()) << n;
      }
    }
    for (Array3<double>* a : drift_fields) *a = Array3<double>();
  }

  const auto full_share = step_share(full, c);
  expect_same_bits(step_share(one, c), full_share, "1 thread against a full recomputation");
  expect_same_bits(step_share(four, c), full_share, "4 threads against a full recomputation");
  // What the step leaves out still holds the last full METRIC's values.
  ASSERT_EQ(one.size(), before.size());
  for (std::size_t m = 0; m < one.size(); ++m) {
    const std::string& n = one[m].first;
    // (Without driftwood the centre inverse vectors are no store arrays: an
    // empty snapshot.)
    if (left_out(n, c) && !one[m].second.empty()) {
      ASSERT_EQ(one[m].second.size(), before[m].second.size()) << n;
      EXPECT_EQ(0, std::memcmp(one[m].second.data(), before[m].second.data(), one[m].second.size() * sizeof(double)))
          << n;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Banks, MetricZMotion,
                         ::testing::Values(ZMotionCase{"OpenBanks", false, false, false, false},
                                           ZMotionCase{"OpenBanksBedLoad", false, false, false, true},
                                           ZMotionCase{"SideWalls", true, false, false, false},
                                           ZMotionCase{"SideWallsDriftwood", true, false, true, false},
                                           ZMotionCase{"PeriodicAcross", false, true, false, true},
                                           ZMotionCase{"SideWallsNonLinear", true, false, false, false, true},
                                           ZMotionCase{"OneSideWall", false, false, false, false, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fluvia
