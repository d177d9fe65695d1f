/*
 * Tests of the random generator, path joining and flush-to-zero, each against plain expected
 * values. The draws come from one shared generator state, so a test that compares sequences
 * reseeds right before drawing each of them.
 */
#include "common/runtime.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace fluvia;

TEST(Random, DrawsStayInHalfOpenUnitInterval) {
  random_set_seed(12345);
  double lo = 1.0, hi = 0.0;
  for (int n = 0; n < 200000; ++n) {
    const double r = random_uniform();
    ASSERT_GE(r, 0.0);
    ASSERT_LT(r, 1.0);
    lo = std::min(lo, r);
    hi = std::max(hi, r);
  }
  // Of 200000 even draws about 200 fall below 1e-3 and as many above 1 - 1e-3, so a generator that
  // covers part of the interval fails here.
  EXPECT_LT(lo, 1e-3);
  EXPECT_GT(hi, 1.0 - 1e-3);
}

TEST(Random, FixedSeedAndDefaultReinitialisationRepeat) {
  auto draw = [] {
    std::vector<double> v;
    for (int n = 0; n < 10; ++n) v.push_back(random_uniform());
    return v;
  };
  random_set_seed(7);
  const auto a = draw();
  random_set_seed(7);
  EXPECT_EQ(draw(), a);
  random_init_default();
  const auto d = draw();
  random_init_default();
  EXPECT_EQ(draw(), d);
  EXPECT_NE(a, d);
  random_seed_clock();
  const double r = random_uniform();
  EXPECT_TRUE(r >= 0.0 && r < 1.0);
}

TEST(Paths, JoinWithSlashAndBlankFolderIsCurrent) {
  struct Case {
    const char* folder;
    const char* name;
    const char* joined;
  } cases[] = {
      {"out", "a.vtk", "out/a.vtk"},
      {"out/", "a.vtk", "out/a.vtk"},
      {"out   ", "a.vtk", "out/a.vtk"},
      {"", "a.vtk", "a.vtk"},
      {"    ", "a.vtk", "a.vtk"},
      {"/tmp/x y", "b.csv", "/tmp/x y/b.csv"},
  };
  for (const auto& c : cases) EXPECT_EQ(join_path(c.folder, c.name), c.joined) << c.folder;
}

TEST(FloatingPoint, DenormalsFlushToZero) {
  set_flush_to_zero();
  // volatile keeps the product at run time. 1e-320 lies below the smallest normal double, about
  // 2.2e-308.
  volatile double tiny = 1e-300;
  volatile double r = tiny * 1e-20;
#if defined(__x86_64__)
  EXPECT_EQ(r, 0.0);
#else
  (void)r;
#endif
}
