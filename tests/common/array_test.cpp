#include "common/array.hpp"
#include "common/flat_view.hpp"

#include <gtest/gtest.h>

using namespace fluvia;

TEST(Array, ZeroFilledWithNegativeLowerBoundsAndIFastest) {
  Array3<double> a("a", box3(-1, 3, -2, 1, 0, 2));
  EXPECT_EQ(a.size(), 5u * 4u * 3u);
  for (double v : std::vector<double>(a.data(), a.data() + a.size())) EXPECT_EQ(v, 0.0);
  a(-1, -2, 0) = 1.0;
  a(0, -2, 0) = 2.0;
  a(-1, -1, 0) = 3.0;
  a(-1, -2, 1) = 4.0;
  EXPECT_EQ(a.data()[0], 1.0);
  EXPECT_EQ(a.data()[1], 2.0);   // i fastest
  EXPECT_EQ(a.data()[5], 3.0);   // then j
  EXPECT_EQ(a.data()[20], 4.0);  // then k
}

TEST(Array, EmptyExtentCountsAsZero) {
  Array2<int> a("e", box2(1, 0, 1, 5));
  EXPECT_EQ(a.size(), 0u);
}

TEST(View, WindowKeepsParentIndicesAndWritesThrough) {
  Array3<double> a("a", box3(-1, 4, -1, 3, 0, 3));
  auto w = a.window(box3(1, 2, 0, 1, 1, 2));
  EXPECT_EQ(w.lo(0), 1);
  w(2, 1, 2) = 7.5;
  EXPECT_EQ(a(2, 1, 2), 7.5);
  a(1, 0, 1) = -3.0;
  EXPECT_EQ(w(1, 0, 1), -3.0);
  EXPECT_FALSE(w.contiguous());
  EXPECT_TRUE(a.view().contiguous());
  // A window of whole planes is still one block.
  EXPECT_TRUE(a.window(box3(-1, 4, -1, 3, 1, 2)).contiguous());
}

TEST(View, LevelAndFixedIndexSectionsAddressTheParent) {
  Array3<double> a("a", box3(-1, 2, -1, 2, 0, 3));
  auto lev = a.level(2);
  lev(0, 1) = 9.0;
  EXPECT_EQ(a(0, 1, 2), 9.0);
  auto row = a.view().fix<1>(-1);  // (i,k) at j = -1
  row(2, 3) = 4.0;
  EXPECT_EQ(a(2, -1, 3), 4.0);
  auto line = lev.fix<1>(2);       // line along i at j = 2, k = 2
  line(1) = 5.0;
  EXPECT_EQ(a(1, 2, 2), 5.0);
  View<const double, 3> c = a.view();
  EXPECT_EQ(c(1, 2, 2), 5.0);
}

// The shared-stride access addresses the same element as the view at every
// index of the box (lower bounds below zero), for writes and through the
// const conversion.
TEST(FlatView, AddressesTheViewsElements) {
  Array3<double> a("a", box3(-1, 3, -2, 1, 0, 2)), b("b", box3(-1, 3, -2, 1, 0, 2));
  FlatStrides::take(a.view());
  const FlatView fa = a.view();
  const FlatView<const double> fb = b.view();
  double v = 0.0;
  for (int k = 0; k <= 2; ++k)
    for (int j = -2; j <= 1; ++j)
      for (int i = -1; i <= 3; ++i) {
        fa(i, j, k) = v;
        b(i, j, k) = -v;
        v += 1.0;
      }
  for (std::size_t n = 0; n < a.size(); ++n) EXPECT_EQ(a.data()[n], double(n));
  EXPECT_EQ(fb(3, 1, 2), -double(a.size() - 1));
  EXPECT_EQ(fb(-1, -2, 0), -0.0);
  EXPECT_EQ(fb(0, -1, 1), b(0, -1, 1));
}

TEST(FlatViewDeathTest, AFieldWithOtherStridesStops) {
  Array3<double> a("a", box3(-1, 3, -2, 1, 0, 2)), c("column", box3(-1, 3, -3, 1, 0, 2));
  FlatStrides::take(a.view());
  EXPECT_DEATH(FlatView<double>{c.view()}, "column");
}

// The flat flag read addresses the view's element at every index, for flag
// boxes whose lower bounds differ in each direction (the i stride 1, the j
// and k strides the array's own) and for a window of one, whose base is not
// the array's first element.
TEST(FlagView, AddressesTheViewsElements) {
  const Box<3> boxes[] = {box3(-2, 4, -3, 2, -2, 3), box3(0, 3, -1, 1, 0, 2), box3(-1, 2, 0, 2, -1, 0)};
  for (const Box<3>& b : boxes) {
    Array3<std::int32_t> a("flags", b);
    std::int32_t v = 0;
    for (int k = b.lo[2]; k <= b.hi[2]; ++k)
      for (int j = b.lo[1]; j <= b.hi[1]; ++j)
        for (int i = b.lo[0]; i <= b.hi[0]; ++i) a(i, j, k) = ++v;
    const FlagView f = a.view();
    const View<const std::int32_t, 3> cv = a.view();
    const FlagView fc = cv;
    for (int k = b.lo[2]; k <= b.hi[2]; ++k)
      for (int j = b.lo[1]; j <= b.hi[1]; ++j)
        for (int i = b.lo[0]; i <= b.hi[0]; ++i) {
          ASSERT_EQ(f(i, j, k), a(i, j, k)) << i << " " << j << " " << k;
          ASSERT_EQ(fc(i, j, k), a(i, j, k));
        }
    // A window from (lo + 1) on: the same elements at the same indices.
    const Box<3> inner = box3(b.lo[0] + 1, b.hi[0], b.lo[1] + 1, b.hi[1], b.lo[2] + 1, b.hi[2]);
    const FlagView w = a.window(inner);
    for (int k = inner.lo[2]; k <= inner.hi[2]; ++k)
      for (int j = inner.lo[1]; j <= inner.hi[1]; ++j)
        for (int i = inner.lo[0]; i <= inner.hi[0]; ++i) ASSERT_EQ(w(i, j, k), a(i, j, k));
  }
}

#ifdef FLUVIA_BOUNDS_CHECK
TEST(ViewDeathTest, OutOfBoxIndexNamesArrayIndexAndBox) {
  Array3<double> a("Uflx_up", box3(-1, 2, -1, 2, 0, 3));
  EXPECT_DEATH(a(3, 0, 0) = 1.0, "Uflx_up.*\\(3,0,0\\).*\\(-1:2,-1:2,0:3\\)");
  auto w = a.window(box3(0, 1, 0, 1, 1, 1));
  EXPECT_DEATH(w(-1, 0, 1) = 1.0, "Uflx_up");
  EXPECT_DEATH(a.window(box3(0, 5, 0, 1, 1, 1)), "window outside");
}
#endif
