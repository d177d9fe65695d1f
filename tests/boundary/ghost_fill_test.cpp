// Ghost fills reproduce a smooth field that already has the symmetry of the
// boundary: sample it at interior and ghost positions of a uniform
// rectangular grid, blank the ghosts, fill, and compare.
#include "boundary/ghost_fill.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "boundary_fixture.hpp"
#include "common/console.hpp"
#include "common/runtime.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

using namespace fluvia;
using fluvia::test::set_bc;
using fluvia::test::set_sizes;

namespace {

// Pauses must never wait for a terminal.
const bool stdin_closed = std::freopen("/dev/null", "r", stdin) != nullptr;

constexpr double pi = 3.14159265358979323846;
constexpr double blank = 1.0e30;

struct Pos {
  const char* code;
  char li;  // position letter in i
  char lj;  // position letter in j
};

const Pos positions[] = {{"grd", 'G', 'G'}, {"cen", 'C', 'C'}, {"upp", 'G', 'C'}, {"vpp", 'C', 'G'},
                         {"wpp", 'C', 'C'}, {"uvp", 'G', 'G'}, {"vwp", 'C', 'G'}, {"wup", 'G', 'C'}};

enum class IMode { plain, mirrored, open };
enum class JMode { periodic, walls };

struct Config {
  const char* name;
  IMode im;
  JMode jm;
};

const Config configs[] = {{"periodic i, periodic j", IMode::plain, JMode::periodic},
                          {"periodic i, side walls", IMode::plain, JMode::walls},
                          {"mirrored periodic i, side walls", IMode::mirrored, JMode::walls},
                          {"mirrored periodic i, periodic j", IMode::mirrored, JMode::periodic},
                          {"open ends, side walls", IMode::open, JMode::walls},
                          {"open ends, periodic j", IMode::open, JMode::periodic}};

// A smooth field with the symmetries of the configuration. s is the parity
// across the channel (+1 even, -1 odd) under the mirrored periodic boundary
// and at the side walls. E is even and O odd about the channel axis y = W/2;
// with side walls both have parity s about y = 0 and y = W, with a periodic
// j both are W-periodic. A is Lx-periodic, B changes sign over one period,
// so A E + B O continues as its own reflection across the channel (even) and
// A O + B E as its negative (odd).
struct Field {
  Config cfg;
  int s;
  Pos pos;
  double dx = 0.7, dy = 0.45;
  double Lx() const { return (nx - 1) * dx; }
  double W() const { return (ny - 1) * dy; }
  double x(int i) const { return pos.li == 'G' ? (i - 1) * dx : (i - 0.5) * dx; }
  double y(int j) const { return pos.lj == 'G' ? (j - 1) * dy : (j - 0.5) * dy; }
  int last_i() const { return pos.li == 'G' ? nx : ni; }
  int last_j() const { return pos.lj == 'G' ? ny : nj; }
  double A(double xx) const { return 0.5 + std::cos(2 * pi * xx / Lx() + 0.4); }
  double B(double xx) const { return std::sin(pi * xx / Lx() + 0.2); }
  double E(double yy) const {
    if (cfg.jm == JMode::periodic) return std::cos(2 * pi * yy / W());
    return s > 0 ? std::cos(2 * pi * yy / W()) : std::sin(pi * yy / W());
  }
  double O(double yy) const {
    if (cfg.jm == JMode::periodic) return std::sin(2 * pi * yy / W());
    return s > 0 ? std::cos(pi * yy / W()) : std::sin(2 * pi * yy / W());
  }
  double value(int i, int j, int k) const {
    double xx = x(i);
    const double yy = y(j);
    double f = 0.0;
    switch (cfg.im) {
      case IMode::plain:
        f = A(xx) * (E(yy) + O(yy)) + 0.3 * E(yy);
        break;
      case IMode::mirrored:
        f = s > 0 ? A(xx) * E(yy) + B(xx) * O(yy) : A(xx) * O(yy) + B(xx) * E(yy);
        break;
      case IMode::open:
        // Zero gradient at the ends: the ghosts repeat the end values.
        if (i < 1) xx = x(1);
        if (i > last_i()) xx = x(last_i());
        f = A(xx) * (E(yy) + O(yy)) + B(xx) * E(yy);
        break;
    }
    return f * (1.0 + 0.1 * k);
  }
  bool ghost(int i, int j) const { return i < 1 || i > last_i() || j < 1 || j > last_j(); }
  // Interior lines whose values the boundary sets: the last grid line of a
  // periodic direction (the image of the first) and the bank lines of a
  // field that is odd across a side wall (zero). The mirrored periodic fill
  // in i, which runs first, reads the last row as the mirror of the first, so
  // there that row must hold its value already.
  bool determined(int i, int j) const {
    if (pos.lj == 'G' && cfg.jm == JMode::periodic && cfg.im != IMode::mirrored && j == ny) return true;
    if (pos.lj == 'G' && cfg.jm == JMode::walls && s < 0 && (j == 1 || j == ny)) return true;
    if (pos.li == 'G' && cfg.im != IMode::open && i == nx) return true;
    return false;
  }

  // Samples the field on the whole box. On grid lines that a boundary
  // determines (the last line of a periodic direction, the bank line of an
  // odd field) the sample takes the boundary's value exactly rather than the
  // formula's rounding of it, so that the fills have a consistent interior.
  void sample(Array3<double>& e) const {
    for (int k = e.lo(2); k <= e.hi(2); ++k) {
      for (int j = e.lo(1); j <= e.hi(1); ++j)
        for (int i = e.lo(0); i <= e.hi(0); ++i) e(i, j, k) = value(i, j, k);
      for (int i = e.lo(0); i <= e.hi(0); ++i) {
        if (pos.lj == 'G' && cfg.jm == JMode::periodic) e(i, ny, k) = e(i, 1, k);
        if (pos.lj == 'G' && cfg.jm == JMode::walls && s < 0) e(i, 1, k) = e(i, ny, k) = 0.0;
      }
      if (pos.li == 'G' && cfg.im == IMode::plain)
        for (int j = 1; j <= last_j(); ++j) e(nx, j, k) = e(1, j, k);
      if (pos.li == 'G' && cfg.im == IMode::mirrored)
        for (int j = 1; j <= last_j(); ++j) e(nx, j, k) = s * e(1, pos.lj == 'G' ? ny + 1 - j : ny - j, k);
    }
  }
};

void apply_config(const Config& c) {
  set_bc(c.im == IMode::open ? 0 : 1, c.im == IMode::mirrored ? 1 : 0, c.jm == JMode::periodic ? 1 : 0,
         c.jm == JMode::walls ? 1 : 0, c.jm == JMode::walls ? 1 : 0);
}

// Fields 0 .. n-1 of a and b alike bit for bit; the first three differing
// values of a field are reported.
void expect_same_bits(const std::vector<Array3<double>>& a, const std::vector<Array3<double>>& b, int n) {
  for (int m = 0; m < n; ++m) {
    const Box<3> bx = a[m].box();
    int bad = 0;
    for (int k = bx.lo[2]; k <= bx.hi[2]; ++k)
      for (int j = bx.lo[1]; j <= bx.hi[1]; ++j)
        for (int i = bx.lo[0]; i <= bx.hi[0]; ++i)
          if (std::memcmp(&a[m](i, j, k), &b[m](i, j, k), sizeof(double)) != 0 && ++bad <= 3)
            ADD_FAILURE() << "field " << m << " (" << i << "," << j << "," << k << ") " << a[m](i, j, k) << " vs "
                          << b[m](i, j, k);
  }
}

}  // namespace

TEST(GhostFill, DispatcherReproducesSymmetricFields) {
  ASSERT_TRUE(stdin_closed);
  const int sizes[][3] = {{6, 5, 3}, {7, 6, 2}};
  const auto pauses0 = pause_count();
  for (const auto& sz : sizes) {
    set_sizes(sz[0], sz[1], sz[2]);
    for (const Config& cfg : configs) {
      apply_config(cfg);
      for (const Pos& pos : positions) {
        for (int s : {1, -1}) {
          for (char s2 : {'+', '-'}) {
            const char sc = s > 0 ? '+' : '-';
            const std::string csig{sc, s2, sc};
            const Field F{cfg, s, pos};
            SCOPED_TRACE(std::string(cfg.name) + " " + pos.code + " " + csig + " nx=" + std::to_string(nx) +
                         " ny=" + std::to_string(ny));
            Array3<double> a("a", box3(-1, nx + 1, -1, ny + 1, 0, nl + 2));
            Array3<double> exact("exact", a.box());
            Array2<double> plan("plan", box2(-1, nx + 1, -1, ny + 1));
            const int kp = 2;
            F.sample(exact);
            for (int k = 0; k <= nl + 2; ++k)
              for (int j = -1; j <= ny + 1; ++j)
                for (int i = -1; i <= nx + 1; ++i) {
                  a(i, j, k) = F.ghost(i, j) || F.determined(i, j) ? blank : exact(i, j, k);
                  if (k == kp) plan(i, j) = a(i, j, k);
                }

            cBCn(a, "b", pos.code, csig.c_str());

            int bad = 0;
            for (int k = 0; k <= nl + 2; ++k)
              for (int j = -1; j <= ny + 1; ++j)
                for (int i = -1; i <= nx + 1; ++i) {
                  if (std::fabs(a(i, j, k) - exact(i, j, k)) > 1e-12 && ++bad <= 3)
                    ADD_FAILURE() << "(" << i << "," << j << "," << k << ") " << a(i, j, k) << " vs "
                                  << exact(i, j, k);
                  if (!F.ghost(i, j) && !F.determined(i, j) && a(i, j, k) != exact(i, j, k) && ++bad <= 3)
                    ADD_FAILURE() << "interior (" << i << "," << j << "," << k << ") changed";
                }

            // A second fill finds nothing to change.
            Array3<double> again("again", a.box());
            for (int k = 0; k <= nl + 2; ++k)
              for (int j = -1; j <= ny + 1; ++j)
                for (int i = -1; i <= nx + 1; ++i) again(i, j, k) = a(i, j, k);
            cBCn(again, "b", pos.code, csig.c_str());
            for (int k = 0; k <= nl + 2; ++k)
              for (int j = -1; j <= ny + 1; ++j)
                for (int i = -1; i <= nx + 1; ++i)
                  if (again(i, j, k) != a(i, j, k) && ++bad <= 3)
                    ADD_FAILURE() << "second fill changed (" << i << "," << j << "," << k << ")";

            // The plan-view dispatcher treats a plane exactly as one level.
            cBCn2D(plan, "b", pos.code, csig.c_str());
            for (int j = -1; j <= ny + 1; ++j)
              for (int i = -1; i <= nx + 1; ++i)
                if (plan(i, j) != a(i, j, kp) && ++bad <= 3)
                  ADD_FAILURE() << "plan view differs at (" << i << "," << j << ")";
          }
        }
      }
    }
  }
  EXPECT_EQ(pause_count(), pauses0);
}

// A level of a larger array (the node box has one more ghost row) filled
// through a view: rows outside the standard box take the same treatment,
// nothing outside the view's box changes.
TEST(GhostFill, ViewOfOneLevelKeepsParentIndices) {
  set_sizes(6, 5, 3);
  set_bc(0, 0, 0, 1, 1);
  Array3<double> ZPx("ZPx", box3(-1, nx + 1, -2, ny + 1, 0, nl + 2));
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) ZPx(i, j, k) = 100.0 * k + 10.0 * j + i;
  cBCn2D(ZPx.level(2), "b", "grd", "+++");
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        if (k != 2) {
          EXPECT_EQ(ZPx(i, j, k), 100.0 * k + 10.0 * j + i);
          continue;
        }
        // i: zero gradient to columns 1 and nx; j: node mirror about rows 1, ny.
        const int ii = i < 1 ? 1 : (i > nx ? nx : i);
        const int jj = j < 1 ? 2 - j : (j > ny ? 2 * ny - j : j);
        EXPECT_EQ(ZPx(i, j, k), 100.0 * k + 10.0 * jj + ii) << i << "," << j;
      }
}

// Which i columns each end code writes, by the position letter in i (no j
// treatment): the upstream ghosts copy i = 1, the downstream ones the last
// interior index (nx on grid lines, nx-1 between them).
TEST(GhostFill, EndCodesWriteOnlyTheirEnds) {
  set_sizes(6, 5, 3);
  set_bc(0, 0, 0, 0, 0);
  struct Case {
    const char* cud;
    const char* cpos;
    std::vector<std::pair<int, int>> written;  // (ghost column, its source)
  } cases[] = {
      {"b", "cen", {{-1, 1}, {0, 1}, {6, 5}, {7, 5}}},
      {"b", "grd", {{-1, 1}, {0, 1}, {7, 6}}},
      {"d", "upp", {{7, 6}}},
      {"d", "vpp", {{6, 5}, {7, 5}}},
      {"u", "wup", {{-1, 1}, {0, 1}}},
      {"u", "vwp", {{-1, 1}, {0, 1}}},
      {"n", "cen", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cud) + " " + c.cpos);
    Array3<double> a("a", box3(-1, nx + 1, -1, ny + 1, 0, nl + 2));
    auto orig = [](int i, int j, int k) { return 1000.0 * k + 10.0 * j + i; };
    for (int k = 0; k <= nl + 2; ++k)
      for (int j = -1; j <= ny + 1; ++j)
        for (int i = -1; i <= nx + 1; ++i) a(i, j, k) = orig(i, j, k);
    cBCn(a, c.cud, c.cpos, "+++");
    for (int k = 0; k <= nl + 2; ++k)
      for (int j = -1; j <= ny + 1; ++j)
        for (int i = -1; i <= nx + 1; ++i) {
          int src = i;
          for (const auto& w : c.written)
            if (w.first == i) src = w.second;
          EXPECT_EQ(a(i, j, k), orig(src, j, k)) << i << "," << j << "," << k;
        }
  }
}

// Windows of a field in i give the zero-gradient ends other widths than the
// whole box (none, one or two ghost columns at either end, an interior end
// column outside the window): each ghost column of the window copies the
// end column, and nothing outside the window changes.
TEST(GhostFill, EndWidthsOfWindowsInI) {
  set_sizes(6, 5, 3);
  set_bc(0, 0, 0, 0, 0);
  struct Case {
    int i0, i1;  // the window's columns
    const char* cpos;
  } cases[] = {
      {-1, 7, "cen"},  // two ghosts at each end
      {0, 6, "cen"},   // one and one
      {1, 7, "grd"},   // none upstream, one downstream
      {-1, 5, "cen"},  // two upstream, none downstream
      {2, 7, "cen"},   // first interior column outside the window
      {-1, 4, "grd"},  // last interior column outside the window
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cpos) + " " + std::to_string(c.i0) + ".." + std::to_string(c.i1));
    const int last = c.cpos[0] == 'g' ? nx : ni;
    Array3<double> a("a", box3(-1, nx + 1, -1, ny + 1, 0, nl + 2));
    auto orig = [](int i, int j, int k) { return 1000.0 * k + 10.0 * j + i; };
    for (int k = 0; k <= nl + 2; ++k)
      for (int j = -1; j <= ny + 1; ++j)
        for (int i = -1; i <= nx + 1; ++i) a(i, j, k) = orig(i, j, k);
    const View<double, 3> v = a.view();
    cBCn(v.window(box3(c.i0, c.i1, -1, ny + 1, 0, nl + 2)), "b", c.cpos, "+++");
    for (int k = 0; k <= nl + 2; ++k)
      for (int j = -1; j <= ny + 1; ++j)
        for (int i = -1; i <= nx + 1; ++i) {
          int src = i;
          if (i >= c.i0 && i <= c.i1) {
            if (i < 1 && c.i0 <= 1 && c.i1 >= 1) src = 1;
            if (i > last && c.i0 <= last && c.i1 >= last) src = last;
          }
          EXPECT_EQ(a(i, j, k), orig(src, j, k)) << i << "," << j << "," << k;
        }
  }
}

// Side walls on one bank only, a switch value other than 1, and a periodic
// j that overrides the walls.
TEST(GhostFill, BankSwitches) {
  set_sizes(6, 5, 3);
  struct Case {
    int jrep, sbcr, sbcl;
    bool low_rows, high_rows;  // ghost rows j <= 0, j >= ny written
    bool periodic;
  } cases[] = {{0, 1, 0, true, false, false},
               {0, 0, 1, false, true, false},
               {0, 2, 1, false, false, false},  // j_SBC = 2: no wall at all
               {0, 0, 0, false, false, false},
               {1, 1, 1, true, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.jrep << " " << c.sbcr << " " << c.sbcl);
    set_bc(0, 0, c.jrep, c.sbcr, c.sbcl);
    Array3<double> a("a", box3(-1, nx + 1, -1, ny + 1, 0, nl + 2));
    auto orig = [](int i, int j, int k) { return 1000.0 * k + 10.0 * j + i; };
    for (int k = 0; k <= nl + 2; ++k)
      for (int j = -1; j <= ny + 1; ++j)
        for (int i = -1; i <= nx + 1; ++i) a(i, j, k) = orig(i, j, k);
    cBCn(a, "n", "cen", "+++");
    for (int k = 0; k <= nl + 2; ++k)
      for (int j = -1; j <= ny + 1; ++j)
        for (int i = -1; i <= nx + 1; ++i) {
          int src = j;
          if (c.periodic) {
            if (j <= 0) src = j + nj;
            if (j >= ny) src = j - nj;
          } else {
            if (j <= 0 && c.low_rows) src = 1 - j;
            if (j >= ny && c.high_rows) src = 2 * ny - 1 - j;
          }
          EXPECT_EQ(a(i, j, k), orig(i, src, k)) << i << "," << j << "," << k;
        }
  }
}

// An odd field mirrored about a side wall takes the negated value of its
// source row as -1 * v + 0 would give it, bit for bit: a zero of either sign
// becomes +0, infinities change sign, a NaN keeps its sign and payload, and
// denormals follow the processor's flush modes. Checked with the default
// modes and with the run's (flush to zero and denormals as zero), through
// the whole-level fill and the row-by-row one, on a row long enough for the
// vector body and its remainder.
TEST(GhostFill, OddMirrorOfSpecialValues) {
  const std::uint64_t specials[] = {
      0x0000000000000000u, 0x8000000000000000u, 0x0000000000000001u, 0x8000000000000001u,  // zeros, least denormals
      0x000fffffffffffffu, 0x800fffffffffffffu, 0x0010000000000000u, 0x8010000000000000u,  // largest denormals, least normals
      0x3ff0000000000000u, 0xbff0000000000000u, 0x7fefffffffffffffu, 0xffefffffffffffffu,  // one, largest finite
      0x7ff0000000000000u, 0xfff0000000000000u, 0x7ff8000000000000u, 0xfff8000000000000u,  // infinities, quiet NaNs
      0x7ff8000000000123u, 0xfff8dead0000beefu, 0x7ff4000000000001u, 0xfff0000000abcdefu,  // NaN payloads, signalling NaNs
  };
  constexpr int ns = int(std::size(specials));
  auto bits_of = [](double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
  };
  auto value_of = [](std::uint64_t b) {
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
  };
  // A small array: the fill stays on this thread, whose flush modes are set.
  set_sizes(ns + 3, 6, 2);
  set_bc(0, 0, 0, 1, 1);
#if defined(__x86_64__) || defined(__i386__)
  const unsigned csr = _mm_getcsr();
#endif
  for (const bool flush : {false, true}) {
#if defined(__x86_64__) || defined(__i386__)
    _mm_setcsr(csr & ~0x8040u);
#endif
    if (flush) set_flush_to_zero();
    // Rows between grid lines in j (mirror about j = 1/2, ny - 1/2), and on
    // grid lines (rows 1 and ny are the banks, where an odd field is 0).
    // Odd fields change sign (0 - s), even ones are copied as s + 0 (a
    // negative zero turns into +0 either way).
    for (const auto& [cpos, on_lines] : {std::pair{"cen", false}, std::pair{"vpp", true}})
      for (const bool odd : {true, false})
        for (const bool by_rows : {false, true}) {
          const char* const csig = odd ? "-+-" : "+-+";
          const bool zeroed = on_lines && odd;  // bank rows of an odd field on the grid lines
          SCOPED_TRACE(::testing::Message() << cpos << " " << csig << (flush ? " flushed" : " default")
                                            << (by_rows ? " rows" : " levels"));
          Array3<double> a("a", box3(-1, nx + 1, -1, ny + 1, 0, nl + 2));
          for (int k = 0; k <= nl + 2; ++k)
            for (int j = -1; j <= ny + 1; ++j)
              for (int i = -1; i <= nx + 1; ++i) a(i, j, k) = value_of(specials[std::size_t(i + j + k + 3) % ns]);
          const View<double, 3> v = a.view();
          Array3<double> src("src", box3(-1, nx + 1, -1, ny + 1, 0, nl + 2));
          for (int k = 0; k <= nl + 2; ++k)
            for (int j = -1; j <= ny + 1; ++j)
              for (int i = -1; i <= nx + 1; ++i) src(i, j, k) = a(i, j, k);
          if (by_rows) {
            GhostRows r;
            ASSERT_TRUE(cBCn_rows_of(GhostFill{v, "n", cpos, csig}, r));
            for (int k = 0; k <= nl + 2; ++k)
              for (int j = 1; j <= (on_lines ? ny : nj); ++j) cBCn_rows_from(v, r, j, k);
          } else {
            cBCn(v, "n", cpos, csig);
          }
          volatile double sign = odd ? -1.0 : 1.0, zero = 0.0;
          for (int k = 0; k <= nl + 2; ++k)
            for (int j = -1; j <= ny + 1; ++j) {
              if (j >= 1 && j <= (on_lines ? ny : ny - 1) && !(zeroed && (j == 1 || j == ny))) continue;
              for (int i = -1; i <= nx + 1; ++i) {
                std::uint64_t want;
                if (zeroed && (j == 1 || j == ny)) {
                  want = 0;
                } else {
                  const int js = on_lines ? (j < 1 ? 2 - j : 2 * ny - j) : (j < 1 ? 1 - j : 2 * ny - 1 - j);
                  want = bits_of(sign * src(i, js, k) + zero);
                }
                EXPECT_EQ(bits_of(a(i, j, k)), want) << std::hex << i << "," << j << "," << k << " from "
                                                     << bits_of(src(i, j, k));
              }
            }
        }
  }
#if defined(__x86_64__) || defined(__i386__)
  _mm_setcsr(csr);
#endif
}

// One cell across (ny = 2): every configuration and position runs inside
// the arrays (the sanitizer build checks it); a ghost whose mirror row lies
// beyond the array keeps its value.
TEST(GhostFill, NarrowChannelStaysInsideArrays) {
  set_sizes(5, 2, 1);
  for (const Config& cfg : configs) {
    apply_config(cfg);
    for (const Pos& pos : positions)
      for (const char* csig : {"+++", "-+-", "+-+", "---"}) {
        Array3<double> a("a", box3(-1, nx + 1, -1, ny + 1, 0, nl + 2));
        a.fill(1.0);
        cBCn(a, "b", pos.code, csig);
        Array2<double> p("p", box2(-1, nx + 1, -1, ny + 1));
        p.fill(1.0);
        cBCn2D(p, "b", pos.code, csig);
        for (int j = -1; j <= ny + 1; ++j)
          for (int i = -1; i <= nx + 1; ++i) ASSERT_EQ(p(i, j), a(i, j, 1));
      }
  }
  set_bc(0, 0, 0, 1, 1);
  Array2<double> node("node", box2(-1, nx + 1, -2, ny + 1));
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) node(i, j) = 10.0 * j + i;
  SBCy3D(node, -1, nx + 1, -2, ny + 1, 1, 1, "nG+");
  for (int i = -1; i <= nx + 1; ++i) {
    EXPECT_EQ(node(i, -2), -20.0 + i);       // mirror row 4 lies beyond the array
    EXPECT_EQ(node(i, -1), 30.0 + i);        // row 3, read before the left bank rewrites it
    EXPECT_EQ(node(i, 0), 20.0 + i);         // row 2
    EXPECT_EQ(node(i, ny + 1), 10.0 + i);    // row 1
  }
}

// Several fields filled in one pass (on the threads where the grid is large
// enough) end exactly as when each is filled in turn: every configuration
// and end code, fields of every parity and of two index boxes, and the
// paths that fall back to one field after another (the same array twice, a
// bad sign) with the same messages.
TEST(GhostFill, SeveralFieldsInOnePassMatchOneAfterAnother) {
  ASSERT_TRUE(stdin_closed);
  set_sizes(21, 11, 8);  // large enough for the threads
  const char* const signs[] = {"+++", "+-+", "-+-", "---", "+++"};
  const int n = int(std::size(signs));
  struct Case {
    const char* name;
    bool same_array;  // the last entry repeats the first array
    const char* bad;  // a sign pattern that replaces the second one
  };
  const Case cases[] = {{"plain", false, nullptr}, {"same array twice", true, nullptr}, {"bad sign", false, "+x+"}};
  for (const Config& cfg : configs)
    for (const char* cud : {"n", "u", "d", "b"})
      for (const Pos& pos : {positions[0], positions[2], positions[4]})
        for (const Case& c : cases) {
          SCOPED_TRACE(std::string(cfg.name) + " cud=" + cud + " " + pos.code + " " + c.name);
          apply_config(cfg);
          std::vector<Array3<double>> one, many;
          one.reserve(n);
          many.reserve(n);
          for (int m = 0; m < n; ++m) {
            // The last field has one ghost row more below, as the node box.
            const Box<3> b = box3(-1, nx + 1, m == n - 1 ? -2 : -1, ny + 1, 0, nl + 2);
            one.emplace_back("one", b);
            many.emplace_back("many", b);
            for (int k = b.lo[2]; k <= b.hi[2]; ++k)
              for (int j = b.lo[1]; j <= b.hi[1]; ++j)
                for (int i = b.lo[0]; i <= b.hi[0]; ++i)
                  one[m](i, j, k) = many[m](i, j, k) = std::sin(0.37 * i + 1.3 * j + 2.1 * k + m);
          }
          std::vector<View<double, 3>> va, vb;
          std::vector<const char*> cs(signs, signs + n);
          if (c.bad != nullptr) cs[1] = c.bad;
          for (int m = 0; m < n; ++m) {
            va.push_back(one[m].view());
            vb.push_back(many[m].view());
          }
          if (c.same_array) va[n - 1] = va[0], vb[n - 1] = vb[0];
          const auto p0 = pause_count();
          for (int m = 0; m < n; ++m) cBCn(va[m], cud, pos.code, cs[m]);
          const auto p1 = pause_count();
          cBCn_many(vb.data(), cs.data(), n, cud, pos.code);
          EXPECT_EQ(pause_count() - p1, p1 - p0);
          expect_same_bits(one, many, n);
        }
}

// The fills called by every thread of a region (the producer's own region)
// end exactly as the same fills on the calling thread: a set of fields and
// a Cartesian pair, every configuration and end code, and the paths that go
// field after field on one thread (a bad sign, periodic ends). The set's
// fill without its closing barrier is complete at the caller's next one.
// Teams of one, two and four threads: the set's levels go out in runs of
// one level, of several with a shorter last run, and whole fields.
TEST(GhostFill, FillsFromInsideARegionMatchTheCallingThread) {
  ASSERT_TRUE(stdin_closed);
  set_sizes(9, 6, 10);
  struct Case {
    const char* name;
    const char* second;  // sign pattern of the second field of the set
  };
  const Case cases[] = {{"plain", "+-+"}, {"bad sign", "+x+"}};
  const Box<3> b = box3(-1, 10, -1, 7, 0, 12);
  auto sample = [&](std::vector<Array3<double>>& f) {
    f.clear();
    for (int m = 0; m < 5; ++m) {
      f.emplace_back("f", b);
      for (int k = b.lo[2]; k <= b.hi[2]; ++k)
        for (int j = b.lo[1]; j <= b.hi[1]; ++j)
          for (int i = b.lo[0]; i <= b.hi[0]; ++i) f[m](i, j, k) = std::cos(0.41 * i - 0.9 * j + 1.7 * k + m);
    }
  };
  for (const Config& cfg : configs)
    for (const char* cud : {"n", "b"})
      for (const Pos& pos : {positions[0], positions[3], positions[6]})
        for (const Case& c : cases)
          for (const int threads : {1, 2, 4}) {
            SCOPED_TRACE(std::string(cfg.name) + " cud=" + cud + " " + pos.code + " " + c.name + " threads " +
                         std::to_string(threads));
            apply_config(cfg);
            std::vector<Array3<double>> one, team, nowait;
            sample(one);
            sample(team);
            sample(nowait);
            enum class Mode { calling_thread, team, team_nowait };
            auto fill = [&](std::vector<Array3<double>>& f, Mode mode) {
              const GhostFill set[3] = {
                  {f[0], cud, pos.code, "+++"}, {f[1], cud, pos.code, c.second}, {f[2], cud, pos.code, "---"}};
              if (mode == Mode::calling_thread) {
                cBCn_set(set, 3);
                cBCn_pair(f[3], f[4], cud, pos.code, "+-+", "-+-");
                return;
              }
#pragma omp parallel num_threads(threads)
              {
                if (mode == Mode::team) {
                  cBCn_set_team(set, 3);
                } else {
                  cBCn_set_team_nowait(set, 3);
#pragma omp barrier
                }
                cBCn_pair_team(f[3], f[4], cud, pos.code, "+-+", "-+-");
              }
            };
          const auto p0 = pause_count();
          fill(one, Mode::calling_thread);
          const auto p1 = pause_count();
          fill(team, Mode::team);
          EXPECT_EQ(pause_count() - p1, p1 - p0);
          const auto p2 = pause_count();
          fill(nowait, Mode::team_nowait);
          EXPECT_EQ(pause_count() - p2, p1 - p0);
          expect_same_bits(one, team, 5);
          expect_same_bits(one, nowait, 5);
          }
}

// A producer that fills the ghost rows of each interior row as soon as it is
// formed (cBCn_rows_from after every row of every level) ends exactly as the
// fill after all rows, for every position, sign pattern and bank choice; the
// fills that do more than mirror rows (ends in i, periodic rows, a grid too
// narrow for the mirror sources to be interior rows) are not offered.
TEST(GhostFill, RowByRowMirrorMatchesTheFill) {
  ASSERT_TRUE(stdin_closed);
  struct Case {
    const char* name;
    int ny;
    int irep, jrep, sbcr, sbcl;
    const char* cud;
    bool offered;
  };
  const Case cases[] = {
      {"both walls", 7, 0, 0, 1, 1, "n", true},     {"right wall", 7, 0, 0, 1, 0, "n", true},
      {"left wall", 7, 0, 0, 0, 1, "n", true},      {"open banks", 7, 0, 0, 0, 0, "n", true},
      {"narrowest walls", 4, 0, 0, 1, 1, "n", true}, {"too narrow", 3, 0, 0, 1, 1, "n", false},
      {"ends in i", 7, 0, 0, 1, 1, "b", false},     {"periodic in i", 7, 1, 0, 1, 1, "n", false},
      {"periodic across", 7, 0, 1, 0, 0, "n", false},
  };
  // Ghost rows beyond the standard ones (-2 and ny + 2) reach further into
  // the interior for their mirror sources.
  for (const Case& c : cases)
    for (const Pos& pos : positions)
      for (const char* sign : {"+++", "+-+", "-+-", "---"})
        for (const int extra : {0, 1}) {
          SCOPED_TRACE(std::string(c.name) + " " + pos.code + " " + sign + " extra ghost rows " +
                       std::to_string(extra));
          set_sizes(9, c.ny, 3);
          set_bc(c.irep, 0, c.jrep, c.sbcr, c.sbcl);
          const Box<3> b = box3(-1, nx + 1, -1 - extra, ny + 1 + extra, 0, nl + 2);
          std::vector<Array3<double>> fill, rows;
          fill.emplace_back("fill", b);
          rows.emplace_back("rows", b);
          for (int k = b.lo[2]; k <= b.hi[2]; ++k)
            for (int j = b.lo[1]; j <= b.hi[1]; ++j)
              for (int i = b.lo[0]; i <= b.hi[0]; ++i)
                fill[0](i, j, k) = rows[0](i, j, k) = std::sin(0.53 * i - 1.1 * j + 0.7 * k);
          GhostRows r;
          const bool offered = cBCn_rows_of(GhostFill{rows[0], c.cud, pos.code, sign}, r);
          EXPECT_EQ(offered, c.offered);
          if (!offered) continue;
          cBCn(fill[0], c.cud, pos.code, sign);
          const int last_j = pos.lj == 'G' ? ny : nj;
          for (int k = b.lo[2]; k <= b.hi[2]; ++k)
            for (int j = 1; j <= last_j; ++j) cBCn_rows_from(rows[0], r, j, k);
          expect_same_bits(fill, rows, 1);
        }
}

// The mirror images of a set of fields row by row (cBCn_rows_from_set, as a
// transfer writes them for all its destinations at once) end exactly as
// each field's fill: fields of every sign pattern sharing one box, and
// fields of two boxes, whose banks mirror into different ghost rows; sets
// of many fields (more images of a row than are gathered for one sweep),
// and a set with one field shorter in i than the others.
TEST(GhostFill, RowByRowMirrorOfASetMatchesTheFills) {
  ASSERT_TRUE(stdin_closed);
  struct Case {
    const char* name;
    int ny;
    int sbcr, sbcl;
  };
  const Case cases[] = {{"both walls", 7, 1, 1}, {"right wall", 7, 1, 0}, {"left wall", 7, 0, 1},
                        {"open banks", 7, 0, 0}, {"narrowest walls", 4, 1, 1}};
  const char* const signs[] = {"+++", "+-+", "-+-", "---"};
  struct SetShape {
    const char* name;
    int nf;          // fields in the set
    bool short_row;  // field 2 ends a column early in i
  };
  const SetShape shapes[] = {{"four fields", 4, false}, {"twenty fields", 20, false}, {"one field shorter", 5, true}};
  for (const Case& c : cases)
    for (const Pos& pos : positions)
      for (const bool two_boxes : {false, true})
        for (const SetShape& sh : shapes) {
          SCOPED_TRACE(std::string(c.name) + " " + pos.code + (two_boxes ? " two boxes " : " one box ") + sh.name);
          set_sizes(9, c.ny, 3);
          set_bc(0, 0, 0, c.sbcr, c.sbcl);
          std::vector<Array3<double>> fill, rows;
          std::vector<View<double, 3>> views;
          std::vector<GhostRows> codes;
          const int nf = sh.nf;
          for (int m = 0; m < nf; ++m) {
            // With two boxes the odd-numbered fields reach a row further.
            const int extra = two_boxes && m % 2 == 1 ? 1 : 0;
            const int i_end = sh.short_row && m == 2 ? nx : nx + 1;
            const Box<3> b = box3(-1, i_end, -1 - extra, ny + 1 + extra, 0, nl + 2);
            fill.emplace_back("fill", b);
            rows.emplace_back("rows", b);
            for (int k = b.lo[2]; k <= b.hi[2]; ++k)
              for (int j = b.lo[1]; j <= b.hi[1]; ++j)
                for (int i = b.lo[0]; i <= b.hi[0]; ++i)
                  fill[m](i, j, k) = rows[m](i, j, k) = std::sin(0.53 * i - 1.1 * j + 0.7 * k + m);
          }
          for (int m = 0; m < nf; ++m) {
            views.push_back(rows[m].view());
            GhostRows r;
            ASSERT_TRUE(cBCn_rows_of(GhostFill{views[m], "n", pos.code, signs[m % 4]}, r));
            codes.push_back(r);
            cBCn(fill[m], "n", pos.code, signs[m % 4]);
          }
          const int last_j = pos.lj == 'G' ? ny : nj;
          for (int k = 0; k <= nl + 2; ++k)
            for (int j = 1; j <= last_j; ++j) cBCn_rows_from_set(views.data(), codes.data(), nf, j, k);
          expect_same_bits(fill, rows, nf);
        }
}

// The same with the ends in i: a producer that gives each row of the range
// offered its ends and mirror images as soon as it is formed ends exactly
// as the fill, for every end code, position and even sign pattern; fills
// whose ghost rows are not all mirror images of both banks (one wall,
// periodic rows, rows beyond the standard ghosts, an odd field zeroed on
// the bank grid lines) are not offered.
TEST(GhostFill, RowByRowEndsMatchTheFill) {
  ASSERT_TRUE(stdin_closed);
  struct Case {
    const char* name;
    int ny;
    int jrep, sbcr, sbcl;
    int extra;  // ghost rows beyond -1 and ny + 1
    bool offered;
  };
  const Case cases[] = {
      {"both walls", 7, 0, 1, 1, 0, true},   {"narrowest walls", 4, 0, 1, 1, 0, true},
      {"too narrow", 3, 0, 1, 1, 0, false},  {"right wall", 7, 0, 1, 0, 0, false},
      {"open banks", 7, 0, 0, 0, 0, false},  {"periodic across", 7, 1, 0, 0, 0, false},
      {"extra ghost rows", 7, 0, 1, 1, 1, false},
  };
  for (const Case& c : cases)
    for (const char* cud : {"n", "u", "d", "b"})
      for (const Pos& pos : positions)
        for (const char* sign : {"+++", "+-+", "-+-", "---"}) {
          SCOPED_TRACE(std::string(c.name) + " " + cud + " " + pos.code + " " + sign);
          set_sizes(9, c.ny, 3);
          set_bc(0, 0, c.jrep, c.sbcr, c.sbcl);
          const Box<3> b = box3(-1, nx + 1, -1 - c.extra, ny + 1 + c.extra, 0, nl + 2);
          std::vector<Array3<double>> fill, rows;
          fill.emplace_back("fill", b);
          rows.emplace_back("rows", b);
          for (int k = b.lo[2]; k <= b.hi[2]; ++k)
            for (int j = b.lo[1]; j <= b.hi[1]; ++j)
              for (int i = b.lo[0]; i <= b.hi[0]; ++i)
                fill[0](i, j, k) = rows[0](i, j, k) = std::sin(0.53 * i - 1.1 * j + 0.7 * k);
          GhostRowEnds r;
          const bool odd_on_lines = pos.lj == 'G' && sign[2] == '-';
          const bool offered = cBCn_row_ends_of(GhostFill{rows[0], cud, pos.code, sign}, r);
          EXPECT_EQ(offered, c.offered && !odd_on_lines);
          if (!offered) continue;
          EXPECT_EQ(r.j0, 1);
          EXPECT_EQ(r.j1, pos.lj == 'G' ? ny : nj);
          cBCn(fill[0], cud, pos.code, sign);
          for (int k = b.lo[2]; k <= b.hi[2]; ++k)
            for (int j = r.j0; j <= r.j1; ++j) cBCn_row_ends(rows[0], r, j, k);
          expect_same_bits(fill, rows, 1);
        }
}
