// Staggered transfers: linear fields land on the position's coordinates,
// closed cells count for nothing, banks without walls repeat their first row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "boundary/ghost_fill.hpp"
#include "common/console.hpp"
#include "fields/fields.hpp"
#include "grid/transfers.hpp"
#include "grid_fixture.hpp"

namespace fluvia {
namespace {

using test::make_grid;
using test::sync_flcb;

// Position in cell-index coordinates: a direction on grid lines lies half a
// cell below the index of the cell above it.
struct PosCase {
  const char* name;
  void (*fn)(View<const double, 3>, View<double, 3>, const char*);
  bool gi, gj, gk;
};

void fill_cells(Array3<double>& c, double (*f)(double, double, double)) {
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -1; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) c(i, j, k) = f(i, j, k);
}

double linear(double i, double j, double k) { return 1.0 + 2.0 * i + 3.0 * j + 5.0 * k; }

class CenTransfer : public ::testing::TestWithParam<PosCase> {};

TEST_P(CenTransfer, LinearFieldIsReproducedAtThePosition) {
  const PosCase p = GetParam();
  make_grid(8, 7, 5);
  Array3<double> c("c", standard_box()), d("d", standard_box());
  fill_cells(c, linear);
  p.fn(c, d, "+++");
  const int klo = p.gk ? 2 : 1, khi = nl;  // both layers fluid and unclamped
  for (int k = klo; k <= khi; ++k)
    for (int j = 2; j <= nj - 1; ++j)
      for (int i = 1; i <= ni; ++i) {
        const double e = linear(i - (p.gi ? 0.5 : 0.0), j - (p.gj ? 0.5 : 0.0), k - (p.gk ? 0.5 : 0.0));
        EXPECT_NEAR(d(i, j, k), e, 1e-12) << i << " " << j << " " << k;
      }
}

// A block of closed cells holding NaN: every position gets the constant of
// the fluid cells touching it, or exactly 0 when none does.
TEST_P(CenTransfer, ClosedCellsCountForNothing) {
  const PosCase p = GetParam();
  make_grid(9, 8, 4);
  for (int k = 1; k <= 2; ++k)
    for (int j = 3; j <= 4; ++j)
      for (int i = 4; i <= 5; ++i) LCB(i, j, k) = 1;
  for (int k = 1; k <= nl; ++k) LCB(7, 5, k) = 1;  // a blocked column
  sync_flcb();
  Array3<double> c("c", standard_box()), d("d", standard_box());
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -1; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) c(i, j, k) = LCB(i, j, k) == 1 ? std::nan("") : 3.7;
  p.fn(c, d, "+++");
  int zeros = 0;
  for (int k = 1; k <= nl; ++k)
    for (int j = 2; j <= nj - 1; ++j)
      for (int i = 1; i <= ni; ++i) {
        bool any_fluid = false;
        for (int c2 = 0; c2 <= (p.gk ? 1 : 0); ++c2)
          for (int b = 0; b <= (p.gj ? 1 : 0); ++b)
            for (int a = 0; a <= (p.gi ? 1 : 0); ++a)
              if (LCB(i - a, j - b, k - c2) == 0) any_fluid = true;
        if (!any_fluid) ++zeros;
        if (any_fluid)
          EXPECT_DOUBLE_EQ(d(i, j, k), 3.7) << i << " " << j << " " << k;
        else
          EXPECT_EQ(d(i, j, k), 0.0) << i << " " << j << " " << k;
      }
  EXPECT_GT(zeros, 0);
}

INSTANTIATE_TEST_SUITE_P(Positions, CenTransfer,
                         ::testing::Values(PosCase{"grd", cen_to_grd, true, true, true},
                                           PosCase{"upp", cen_to_upp, true, false, false},
                                           PosCase{"vpp", cen_to_vpp, false, true, false},
                                           PosCase{"wpp", cen_to_wpp, false, false, true},
                                           PosCase{"uvp", cen_to_uvp, true, true, false},
                                           PosCase{"vwp", cen_to_vwp, false, true, true},
                                           PosCase{"wup", cen_to_wup, true, false, true}),
                         [](const auto& q) { return std::string(q.param.name); });

TEST(CenTransferEdges, BedAndSurfaceTakeTheLayerBesideThemAndGhostLayersGetZero) {
  make_grid(6, 5, 3);
  Array3<double> c("c", standard_box()), d("d", standard_box());
  fill_cells(c, linear);
  cen_to_wpp(c, d, "+++");
  EXPECT_EQ(d(2, 2, 1), c(2, 2, 1));
  EXPECT_EQ(d(2, 2, nz), c(2, 2, nl));
  cen_to_upp(c, d, "+++");
  EXPECT_EQ(d(3, 2, 0), 0.0);
  EXPECT_EQ(d(3, 2, nl + 1), 0.0);
}

// A bank without side wall uses its first row twice; with a side wall the
// ghost row beyond it takes part.
TEST(CenTransferEdges, BankRowWithAndWithoutSideWall) {
  for (int wall = 0; wall <= 1; ++wall) {
    make_grid(6, 5, 3);
    j_SBCr = wall;
    j_SBC = wall;
    for (int k = 1; k <= nl; ++k)
      for (int i = -2; i <= nx + 2; ++i) LCB(i, 0, k) = 0;  // row 0 fluid
    sync_flcb();
    Array3<double> c("c", standard_box()), d("d", standard_box());
    fill_cells(c, [](double, double j, double) { return j; });
    cen_to_grd(c, d, "+++");
    EXPECT_EQ(d(3, 1, 2), wall ? 0.5 : 1.0) << wall;
  }
}

TEST(Solid, ModesCountClosedCellsAndABadModeLeavesTheResult) {
  make_grid(6, 5, 3);
  std::int32_t r = -7;
  SOLID(1, 3, 3, 2, r);
  EXPECT_EQ(r, 0);
  SOLID(2, 3, 1, 1, r);  // bank row and bed: four ghost cells closed
  EXPECT_EQ(r, 6);
  SOLID(1, 3, 3, 0, r);
  EXPECT_EQ(r, 1);
  r = 42;
  ::testing::internal::CaptureStdout();
  SOLID(3, 3, 3, 2, r);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, " !!!!!!!! SOLID FAILURE!!!!!!!!!\n !!!!!!!! SOLID FAILURE!!!!!!!!!\n");
  EXPECT_EQ(r, 42);
}

TEST(FaceToNode, PlainMeansRepeatTheFirstInteriorFaces) {
  make_grid(6, 5, 3);
  Array3<double> f("f", standard_box()), g("g", standard_box());
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -1; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) f(i, j, k) = linear(i, j, k);
  upp_to_grd(f, g);
  EXPECT_DOUBLE_EQ(g(3, 3, 2), linear(3, 2.5, 1.5));
  EXPECT_DOUBLE_EQ(g(3, 1, 2), linear(3, 1, 1.5));     // row 1 twice
  EXPECT_DOUBLE_EQ(g(3, ny, 1), linear(3, nj, 1));     // row nj and layer 1 twice
  vpp_to_grd(f, g);
  EXPECT_DOUBLE_EQ(g(1, 3, nz), linear(1, 3, nl));
  wpp_to_grd(f, g);
  EXPECT_DOUBLE_EQ(g(nx, 2, 2), linear(ni, 1.5, 2));
}

TEST(FaceToNode, WeightedWFacesAndLevelCopies) {
  make_grid(7, 6, 3);
  for (int k = 1; k <= nl; ++k) LCB(4, 3, k) = 1;  // one blocked column
  sync_flcb();
  Array3<double> w("w", standard_box()), g("g", standard_box());
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -1; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) w(i, j, k) = linear(i, j, k);
  wpp_to_grd_wt(w, g, "+++");
  // The same from the threads of a region, bit for bit.
  Array3<double> t("t", standard_box());
#pragma omp parallel num_threads(4)
  wpp_to_grd_wt_team(w, t, "+++");
  EXPECT_EQ(std::memcmp(g.data(), t.data(), g.size() * sizeof(double)), 0);
  EXPECT_DOUBLE_EQ(g(3, 3, 2), linear(2.5, 2.5, 2));
  // Node (4,3): the blocked column (4,3) drops out of the mean.
  EXPECT_DOUBLE_EQ(g(4, 3, 2), (linear(3, 2, 2) + linear(4, 2, 2) + linear(3, 3, 2)) / 3.0);
  // Node (4,4), the next row, which shares the column's line of cells with
  // the row before it.
  EXPECT_DOUBLE_EQ(g(4, 4, 2), (linear(3, 3, 2) + linear(3, 4, 2) + linear(4, 4, 2)) / 3.0);
  // A row of fluid cells away from the column, its end nodes held to the
  // end cells.
  EXPECT_DOUBLE_EQ(g(3, 5, 2), linear(2.5, 4.5, 2));
  EXPECT_DOUBLE_EQ(g(-1, 5, 2), linear(-1, 4.5, 2));
  EXPECT_DOUBLE_EQ(g(nx + 1, 5, 2), linear(nx, 4.5, 2));
  EXPECT_EQ(g(3, 3, 0), g(3, 3, 1));
  EXPECT_EQ(g(3, 3, nl + 2), g(3, 3, nz));
  // The ghost nodes, on every level the rows give (the copied levels 0 and
  // nl + 2 included), are those of a fill of the finished field, for an
  // even and an odd sign code, on one thread and from a team, with and
  // without side walls.
  const int sbc[3] = {j_SBC, j_SBCr, j_SBCl};
  for (const int walls : {0, 1}) {
    for (const char* csig : {"+++", "---"}) {
      j_SBC = j_SBCr = j_SBCl = walls;
      Array3<double> s("s", standard_box()), r("r", standard_box());
      s.fill(-77.0);
      r.fill(-77.0);
      wpp_to_grd_wt(w, s, csig);
#pragma omp parallel num_threads(3)
      wpp_to_grd_wt_team(w, r, csig);
      EXPECT_EQ(std::memcmp(s.data(), r.data(), s.size() * sizeof(double)), 0) << csig << " walls " << walls;
      Array3<double> f("f", standard_box());
      std::memcpy(f.data(), s.data(), s.size() * sizeof(double));
      cBCn(f, "n", "grd", csig);
      EXPECT_EQ(std::memcmp(s.data(), f.data(), s.size() * sizeof(double)), 0) << csig << " walls " << walls;
    }
  }
  j_SBC = sbc[0];
  j_SBCr = sbc[1];
  j_SBCl = sbc[2];
}

TEST(EdgeToNode, MeanOfTheOpenEdgesAndLevelCopies) {
  make_grid(7, 6, 3);
  Array3<double> e("e", standard_box()), g("g", standard_box());
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -1; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) e(i, j, k) = linear(i, j, k);
  uvp_to_grd(e, g, "+++");
  EXPECT_DOUBLE_EQ(g(3, 3, 2), linear(3, 3, 1.5));
  EXPECT_DOUBLE_EQ(g(3, 3, 1), linear(3, 3, 1));  // the edge in ghost layer 0 is closed
  EXPECT_EQ(g(3, 3, 0), g(3, 3, 1));
  EXPECT_EQ(g(3, 3, nl + 2), g(3, 3, nz));
  vwp_to_grd(e, g, "+++");
  EXPECT_DOUBLE_EQ(g(3, 3, 2), linear(2.5, 3, 2));
  wup_to_grd(e, g, "+++");
  EXPECT_DOUBLE_EQ(g(3, 3, 2), linear(3, 2.5, 2));
  EXPECT_DOUBLE_EQ(g(3, 1, 2), linear(3, 1, 2));  // the edge beyond the bank is closed
}

}  // namespace
}  // namespace fluvia

namespace fluvia {
namespace {

// The cell-centre transfers against the rule written out plainly, on a
// random mask and a random field, for open and periodic ends and banks with
// and without side walls: the mean of the fluid cells beside the position
// (indices held as the transfers hold them), 0 where all are closed. The
// weights must meet their own cells, in every row whether all fluid or not.
double reference(const PosCase& p, const Array3<double>& c, int i, int j, int k) {
  const int ia[2] = {p.gi ? std::max(i - 1, -1) : i, p.gi ? std::min(i, int(nx)) : i};
  const int ja[2] = {p.gj ? ((j_REP == 0 && j == 1 && j_SBCr == 0) ? 1 : j - 1) : j,
                     p.gj ? ((j_REP == 0 && j == ny && j_SBCl == 0) ? int(nj) : j) : j};
  const int ka[2] = {p.gk ? std::max(k - 1, 1) : k, p.gk ? std::min(k, int(nl)) : k};
  double s = 0.0, w = 0.0;
  bool all_closed = true;
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b)
      for (int d = 0; d < 2; ++d) {
        const int ii = ia[a], jj = ja[b], kk = ka[d];
        if (LCB(ii, jj, kk) == 0) {
          all_closed = false;
          s += c(ii, jj, kk);
          w += 1.0;
        }
      }
  if (p.gi && p.gj && p.gk) {  // nodes: the eight cells around, unadjusted
    all_closed = true;
    for (int d = 0; d < 2; ++d)
      for (int b = 0; b < 2; ++b)
        for (int a = 0; a < 2; ++a)
          if (LCB(i - a, j - b, k - d) == 0) all_closed = false;
  }
  return all_closed ? 0.0 : s / w;
}

// A batched transfer on a team (three threads unless told) with the row
// classes held: the hold, the barrier the hold asks for before the region's
// first batched transfer, the transfer, then the release after the region.
void held_transfer(Stag s, const fluvia::CenTransfer* items, int n, int threads = 3) {
#pragma omp parallel num_threads(threads)
  {
    transfer_rows_hold_team();
#pragma omp barrier
    cen_to_many_team(s, items, n);
  }
  transfer_rows_release();
}

// A fluid weight changed without its flag (here a part-open cell) is not
// covered by the copy of the flags: the held classes must not hide it.
TEST(CenTransferHeldRows, AWeightOtherThanOneMinusTheFlagIsNotHeld) {
  make_grid(9, 7, 4);
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Array3<double> c("c", standard_box()), d("d", standard_box()), h("h", standard_box());
  for (std::size_t n = 0; n < c.size(); ++n) c.data()[n] = u(gen);
#pragma omp parallel num_threads(3)
  transfer_rows_hold_team();
  transfer_rows_release();
  FLCB(4, 3, 2) = 0.5;
  const fluvia::CenTransfer plain[] = {{c, d, "+++"}}, held[] = {{c, h, "+++"}};
  for (const Stag s : {Stag::grd, Stag::upp, Stag::wpp}) {
    cen_to_many(s, plain, 1);
    held_transfer(s, held, 1);
    EXPECT_EQ(std::memcmp(d.data(), h.data(), d.size() * sizeof(double)), 0) << stag_code(s);
  }
  sync_flcb();
}

// One cell closed, then opened again, at the first, a middle and the last
// interior cell of a grid whose flags (about 5000) are compared with their
// copy in several blocks: the held classes follow each change, wherever it
// lies in the flag array.
TEST(CenTransferHeldRows, ACellClosedOrReopenedAnywhereIsSeen) {
  make_grid(21, 5, 12);
  std::mt19937 gen(9);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Array3<double> c("c", standard_box()), d("d", standard_box()), h("h", standard_box());
  for (std::size_t n = 0; n < c.size(); ++n) c.data()[n] = u(gen);
  const fluvia::CenTransfer plain[] = {{c, d, "+++"}}, held[] = {{c, h, "+++"}};
  auto same = [&](const std::string& what) {
    for (const Stag s : {Stag::grd, Stag::upp}) {
      d.fill(-77.0);
      h.fill(-77.0);
      cen_to_many(s, plain, 1);
      held_transfer(s, held, 1);
      EXPECT_EQ(std::memcmp(d.data(), h.data(), d.size() * sizeof(double)), 0) << what << " " << stag_code(s);
    }
  };
  same("all fluid");
  const struct {
    const char* name;
    int i, j, k;
  } cells[] = {{"first", 1, 1, 1}, {"middle", 10, 2, 6}, {"last", int(ni), int(nj), int(nl)}};
  for (const auto& cell : cells) {
    LCB(cell.i, cell.j, cell.k) = 1;
    sync_flcb();
    same(std::string(cell.name) + " closed");
    LCB(cell.i, cell.j, cell.k) = 0;
    sync_flcb();
    same(std::string(cell.name) + " reopened");
    // Closed again and held by a region that makes no transfer: that hold
    // takes the new flags into its copy, so the next hold finds them
    // unchanged and must hold the classes of the closed cell.
    LCB(cell.i, cell.j, cell.k) = 1;
    sync_flcb();
#pragma omp parallel num_threads(3)
    transfer_rows_hold_team();
    transfer_rows_release();
    same(std::string(cell.name) + " closed, held without a transfer");
    LCB(cell.i, cell.j, cell.k) = 0;
    sync_flcb();
  }
}

// A batch of more fields than the plain means take in one group, with a
// few closed cells so that rows of every kind occur: each destination ends
// bit-identical to a transfer of that field alone, both when every field
// shares one layout and when one source has a wider box (other row
// offsets, so the batch must find each row through its own field).
TEST(CenTransferBatch, ManyFieldsMatchOneAtATime) {
  make_grid(9, 7, 4);
  LCB(4, 3, 2) = 1;
  LCB(6, 5, 1) = 1;
  sync_flcb();
  std::mt19937 gen(17);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  constexpr int n = 21;
  Box<3> wide = standard_box();
  for (int q = 0; q < 3; ++q) --wide.lo[q], ++wide.hi[q];
  for (const bool mixed : {false, true}) {
    std::vector<Array3<double>> src, dst, one;
    for (int f = 0; f < n; ++f) {
      src.emplace_back("s", mixed && f == 18 ? wide : standard_box());
      dst.emplace_back("d", standard_box());
      one.emplace_back("o", standard_box());
      for (std::size_t q = 0; q < src.back().size(); ++q) src.back().data()[q] = u(gen);
      dst.back().fill(-77.0);
      one.back().fill(-77.0);
    }
    std::vector<fluvia::CenTransfer> batch;
    for (int f = 0; f < n; ++f) batch.push_back({src[f], dst[f], "+++"});
    for (const Stag s : {Stag::grd, Stag::upp, Stag::vpp, Stag::wpp}) {
      cen_to_many(s, batch.data(), n);
      for (int f = 0; f < n; ++f) {
        const fluvia::CenTransfer alone[] = {{src[f], one[f], "+++"}};
        cen_to_many(s, alone, 1);
        EXPECT_EQ(std::memcmp(dst[f].data(), one[f].data(), one[f].size() * sizeof(double)), 0)
            << (mixed ? "mixed " : "shared ") << stag_code(s) << " field " << f;
      }
    }
  }
  LCB(4, 3, 2) = 0;
  LCB(6, 5, 1) = 0;
  sync_flcb();
}

struct Ends {
  const char* name;
  int i_rep, j_rep, sbc_r, sbc_l;
};

TEST(CenTransferRandom, EveryPositionMatchesThePlainRule) {
  const Ends ends[] = {{"open", 0, 0, 0, 0}, {"walls", 0, 0, 1, 1}, {"right wall", 0, 0, 1, 0},
                       {"periodic i", 1, 0, 0, 0}, {"periodic j", 0, 1, 0, 0}};
  const PosCase pos[] = {{"grd", cen_to_grd, true, true, true},  {"upp", cen_to_upp, true, false, false},
                         {"vpp", cen_to_vpp, false, true, false}, {"wpp", cen_to_wpp, false, false, true},
                         {"uvp", cen_to_uvp, true, true, false},  {"vwp", cen_to_vwp, false, true, true},
                         {"wup", cen_to_wup, true, false, true}};
  std::mt19937 gen(31);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (const Ends& e : ends) {
    make_grid(9, 7, 4);
    i_REP = e.i_rep;
    j_REP = e.j_rep;
    j_SBCr = e.sbc_r;
    j_SBCl = e.sbc_l;
    j_SBC = std::max(e.sbc_r, e.sbc_l);
    // Interior cells closed at random (about one in three); whole rows of
    // the interior left fluid so that both row kinds occur.
    for (int k = 1; k <= nl; ++k)
      for (int j = 1; j <= nj; ++j)
        for (int i = 1; i <= ni; ++i) LCB(i, j, k) = (j != 3 && u(gen) > 0.35) ? 1 : 0;
    for (int k = 1; k <= nl; ++k)
      for (int j = 1; j <= nj; ++j) {
        for (int i = -2; i <= 0; ++i) LCB(i, j, k) = e.i_rep ? LCB(i + ni, j, k) : LCB(1, j, k);
        for (int i = nx; i <= nx + 2; ++i) LCB(i, j, k) = e.i_rep ? LCB(i - ni, j, k) : LCB(ni, j, k);
      }
    for (int k = 1; k <= nl; ++k)
      for (int i = -2; i <= nx + 2; ++i) {
        for (int j = -3; j <= 0; ++j)
          LCB(i, j, k) = e.j_rep ? LCB(i, j + nj, k) : e.sbc_r ? LCB(i, 1 - j, k) : 1;
        for (int j = ny; j <= ny + 2; ++j)
          LCB(i, j, k) = e.j_rep ? LCB(i, j - nj, k) : e.sbc_l ? LCB(i, 2 * ny - 1 - j, k) : 1;
      }
    sync_flcb();
    Array3<double> c("c", standard_box()), d("d", standard_box());
    for (std::size_t n = 0; n < c.size(); ++n) c.data()[n] = u(gen);
    const Stag stag[] = {Stag::grd, Stag::upp, Stag::vpp, Stag::wpp, Stag::uvp, Stag::vwp, Stag::wup};
    for (const PosCase& p : pos) {
      d.fill(-77.0);
      p.fn(c, d, "+++");
      // The same transfer from the threads of a region: bit for bit, ghosts
      // included.
      Array3<double> t("t", standard_box());
      t.fill(-77.0);
      const fluvia::CenTransfer batch[] = {{c, t, "+++"}};
#pragma omp parallel num_threads(4)
      cen_to_many_team(stag[&p - pos], batch, 1);
      ASSERT_EQ(std::memcmp(d.data(), t.data(), d.size() * sizeof(double)), 0) << e.name << " " << p.name;
      // With the row classes held: first formed for the flags of an all-fluid
      // interior, then held again after the cells closed above, so that a
      // class kept from the old flags would show.
      if (&p == pos) {
        Array3<std::int32_t> lcb("lcb", LCB.view().box());
        std::memcpy(lcb.data(), LCB.data(), LCB.size() * sizeof(std::int32_t));
        for (int k = 1; k <= nl; ++k)
          for (int j = 1; j <= nj; ++j)
            for (int i = 1; i <= ni; ++i) LCB(i, j, k) = 0;
        sync_flcb();
#pragma omp parallel num_threads(3)
        transfer_rows_hold_team();
        transfer_rows_release();
        std::memcpy(LCB.data(), lcb.data(), LCB.size() * sizeof(std::int32_t));
        sync_flcb();
      }
      Array3<double> h("h", standard_box());
      h.fill(-77.0);
      const fluvia::CenTransfer held[] = {{c, h, "+++"}};
      held_transfer(stag[&p - pos], held, 1);
      ASSERT_EQ(std::memcmp(d.data(), h.data(), d.size() * sizeof(double)), 0) << e.name << " " << p.name << " held";
      const int i0 = 2 * i_REP - 1, i1 = p.gi ? nx + 1 - 2 * i_REP : nx - i_REP;
      const int j1 = p.gj ? ny - j_REP : nj;
      for (int k = p.gk ? 1 : 0; k <= nz; ++k)
        for (int j = 1; j <= j1; ++j)
          for (int i = i0; i <= i1; ++i)
            ASSERT_NEAR(d(i, j, k), reference(p, c, i, j, k), 1e-14)
                << e.name << " " << p.name << " " << i << " " << j << " " << k;
    }
  }
}

// With every interior cell fluid the held rows of a level are formed as
// one run over several rows: the positions between two rows (the ends of
// rows on grid lines in i, the positions outside the range of the others,
// which must keep what they held) against the transfer row by row, for
// every position, with open and periodic ends and with side walls. A batch
// of two fields, with and without the ghost fill: without it the positions
// outside the range keep their prior values bit for bit, NaN payloads and
// negative zeros among them. Teams of two and three threads: each thread's
// share of the rows starts and ends inside a level, so that a level's rows
// are joined in parts of different lengths on different threads.
TEST(CenTransferHeldRows, RowsJoinedOverALevelMatchRowByRow) {
  const Ends ends[] = {{"open", 0, 0, 0, 0}, {"walls", 0, 0, 1, 1}, {"periodic i", 1, 0, 0, 0},
                       {"periodic j", 0, 1, 0, 0}};
  const Stag stag[] = {Stag::grd, Stag::upp, Stag::vpp, Stag::wpp, Stag::uvp, Stag::vwp, Stag::wup};
  const char* const sigs[] = {"+++", nullptr};
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  // Prior values of a destination: distinct numbers, with NaNs of distinct
  // payloads and negative zeros between them.
  auto prior = [](Array3<double>& a, int salt) {
    for (std::size_t n = 0; n < a.size(); ++n) {
      double v = -77.0 - double(n) - 0.5 * salt;
      if (n % 3 == 1) {
        const std::uint64_t bits = 0x7ff4000000000000ull | (n * 2 + std::uint64_t(salt));
        std::memcpy(&v, &bits, sizeof v);
      } else if (n % 3 == 2) {
        v = -0.0;
      }
      a.data()[n] = v;
    }
  };
  // 23 rows make one block of a level; 70 rows part a level into blocks
  // of unequal length, the last shorter.
  for (const int rows : {23, 70})
    for (const Ends& e : ends) {
      make_grid(11, rows, 4);
      i_REP = e.i_rep;
      j_REP = e.j_rep;
      j_SBCr = e.sbc_r;
      j_SBCl = e.sbc_l;
      j_SBC = std::max(e.sbc_r, e.sbc_l);
      sync_flcb();
      Array3<double> c("c", standard_box()), c2("c2", standard_box());
      Array3<double> d("d", standard_box()), d2("d2", standard_box());
      Array3<double> h("h", standard_box()), h2("h2", standard_box());
      for (std::size_t n = 0; n < c.size(); ++n) c.data()[n] = u(gen);
      for (std::size_t n = 0; n < c2.size(); ++n) c2.data()[n] = u(gen);
      for (const char* sig : sigs)
        for (const Stag s : stag) {
          prior(d, 0);
          prior(d2, 1);
          const fluvia::CenTransfer plain[] = {{c, d, sig}, {c2, d2, sig}}, held[] = {{c, h, sig}, {c2, h2, sig}};
          cen_to_many(s, plain, 2);
          for (const int threads : {2, 3}) {
            prior(h, 0);
            prior(h2, 1);
            held_transfer(s, held, 2, threads);
            const std::string what = std::string(e.name) + " " + stag_code(s) + (sig ? " filled" : " unfilled") +
                                     " ny " + std::to_string(rows) + " threads " + std::to_string(threads);
            EXPECT_EQ(std::memcmp(d.data(), h.data(), d.size() * sizeof(double)), 0) << what;
            EXPECT_EQ(std::memcmp(d2.data(), h2.data(), d2.size() * sizeof(double)), 0) << what;
          }
        }
    }
}

}  // namespace
}  // namespace fluvia
