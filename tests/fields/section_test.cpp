// Contiguous sections of shared arrays: copied out indexed from 1, stored back
// into exactly the cells they came from.
#include "fields/section.hpp"

#include <gtest/gtest.h>

using namespace fluvia;

TEST(Section, InteriorNodesRoundTrip) {
  Array3<double> a("a", box3(-1, 5, -2, 4, 0, 3));
  const Box<3>& b = a.box();
  for (int k = b.lo[2]; k <= b.hi[2]; ++k)
    for (int j = b.lo[1]; j <= b.hi[1]; ++j)
      for (int i = b.lo[0]; i <= b.hi[0]; ++i) a(i, j, k) = 100 * i + 10 * j + k;

  const Box<3> part = box3(1, 4, 1, 3, 1, 2);
  auto s = section_copy(a.window(part));
  EXPECT_EQ(s.box(), box3(1, 4, 1, 3, 1, 2));
  EXPECT_EQ(s.size(), std::size_t(4 * 3 * 2));
  // i fastest, then j, then k, from 1.
  EXPECT_EQ(s.data()[0], a(1, 1, 1));
  EXPECT_EQ(s.data()[1], a(2, 1, 1));
  EXPECT_EQ(s.data()[4], a(1, 2, 1));
  EXPECT_EQ(s.data()[12], a(1, 1, 2));

  s.fill(-7.0);
  section_store(s, a.window(part));
  for (int k = b.lo[2]; k <= b.hi[2]; ++k)
    for (int j = b.lo[1]; j <= b.hi[1]; ++j)
      for (int i = b.lo[0]; i <= b.hi[0]; ++i) {
        const bool inside = i >= 1 && i <= 4 && j >= 1 && j <= 3 && k >= 1 && k <= 2;
        EXPECT_EQ(a(i, j, k), inside ? -7.0 : 100 * i + 10 * j + k) << i << " " << j << " " << k;
      }
}

TEST(Section, PlanRowAndColumn) {
  Array2<double> a("a", box2(-1, 5, -1, 4));
  for (int j = -1; j <= 4; ++j)
    for (int i = -1; i <= 5; ++i) a(i, j) = 10 * i + j;
  // A row along i is a plain window.
  auto row = section_copy(a.window(box2(1, 4, 2, 2)));
  EXPECT_EQ(row(3, 1), a(3, 2));
  // A column along j of a fixed i.
  auto col = line_copy_j(a.view(), 2, 1, 3);
  EXPECT_EQ(col.box(), box1(1, 3));
  EXPECT_EQ(col(1), a(2, 1));
  EXPECT_EQ(col(3), a(2, 3));
  col(2) = 99.0;
  line_store_j(col, a.view(), 2, 1);
  EXPECT_EQ(a(2, 2), 99.0);
  EXPECT_EQ(a(1, 2), 12.0);
  EXPECT_EQ(a(3, 2), 32.0);
  EXPECT_EQ(a(2, 4), 24.0);
}

TEST(SectionDeathTest, StoringIntoAnotherShapeStops) {
  Array2<double> a("a", box2(1, 4, 1, 4));
  Array2<double> s("s", box2(1, 3, 1, 4));
  EXPECT_DEATH(section_store(s, a.view()), "another shape");
  Array1<double> line("line", box1(1, 5));
  EXPECT_DEATH(line_store_j(line, a.view(), 1, 1), "outside");
}
