// Row and level bodies shared by the ghost fills: the code characters and
// messages, the level loops that share the levels of one or more fields
// among the threads, and the per-row and per-level bodies of the
// zero-gradient ends, the side-wall mirror and the periodic rows across.
// Used by the dispatcher (ghost_fill.cpp) and the single-rule fills
// (ghost_rules.cpp) only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "common/array.hpp"
#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/threads.hpp"

namespace fluvia::ghost {

// Character n (from 0) of a code; '\0' past the end of a shorter text.
inline char code_at(const char* s, int n) {
  if (s == nullptr) return '\0';
  for (int p = 0; p < n; ++p)
    if (s[p] == '\0') return '\0';
  return s[n];
}

inline std::string one_char(char c) { return c == '\0' ? std::string(" ") : std::string(1, c); }

inline void message_and_pause(const char* text) {
  print_line(text);
  pause_enter();
}

// Whether c is a sign character of a code.
inline bool is_sign(char c) { return c == '+' || c == '-'; }

// A plan-view array (or one level of a 3-D array) as a 3-D view with the
// single level k = 1, indices and strides unchanged.
template <class T>
View<T, 3> as_level1(View<T, 2> v) {
  return View<T, 3>(v.base(), box3(v.lo(0), v.hi(0), v.lo(1), v.hi(1), 1, 1),
                    {v.stride()[0], v.stride()[1], 0}, v.name());
}

inline int max_of(int p, int q) { return p > q ? p : q; }
inline int min_of(int p, int q) { return p < q ? p : q; }

// body(m, k) for the fields m = 0 .. n-1 and the levels k = k0 .. k1, shared
// as s says (a fill too small to pay for the start of the threads, or
// called from inside a region by one thread, runs serial, without entering
// the OpenMP runtime at all). Each thread works on its own copy of the body
// (and of the views it holds), so that the loops read the views from
// registers. With wait unset a team goes on without the barrier at the end
// (the caller's next barrier completes the levels). A team takes the
// levels (m, k), m outer, in blocks of the team's shares (no hand-out at
// run time): a level's ghost values come from that level alone, so the
// split never changes them.
template <class F>
void over_fields_levels(Share s, int n, int k0, int k1, const F& body, bool wait = true) {
  in_team(s, [&](Share t) {
    if (t == Share::serial) {
      for (int m = 0; m < n; ++m)
        for (int k = k0; k <= k1; ++k) body(m, k);
      return;
    }
    const F b = body;
    const int levels = k1 - k0 + 1;
    int first = 0, end = 0;
    team_share(levels > 0 ? n * levels : 0, first, end);
    {
      const ShareClock clock;
      for (int r = first; r < end; ++r) b(r / levels, k0 + r % levels);
    }
    if (wait) {
#pragma omp barrier
    }
  });
}

// The same in runs of levels: body(m, ka, kb) for the levels ka .. kb of
// field m, the runs of each field covering k0 .. k1 in turn. On one thread
// (serial, or a team of one) each field is one run; a team shares runs of
// as many levels as leave about eight runs per thread, so that a body's
// setting-up is paid once per run rather than once per level.
template <class F>
void over_fields_level_runs(Share s, int n, int k0, int k1, const F& body, bool wait = true) {
  in_team(s, [&](Share t) {
    if (t == Share::serial) {
      for (int m = 0; m < n; ++m)
        if (k0 <= k1) body(m, k0, k1);
      return;
    }
    const int levels = k1 - k0 + 1;
    const int team = omp_get_num_threads();
    const int run = levels <= 0 ? 1 : team == 1 ? levels : std::clamp((n * levels) / (8 * team), 1, levels);
    const int nrun = levels <= 0 ? 0 : (levels + run - 1) / run;
    const F b = body;
    // The runs (m, c), m outer, in blocks of the team's shares.
    int first = 0, end = 0;
    team_share(n * nrun, first, end);
    {
      const ShareClock clock;
      for (int r = first; r < end; ++r) {
        const int m = r / nrun, c = r % nrun;
        b(m, k0 + c * run, std::min(k1, k0 + c * run + run - 1));
      }
    }
    if (wait) {
#pragma omp barrier
    }
  });
}

template <class F>
void over_levels(Share s, int k0, int k1, const F& body, bool wait = true) {
  over_fields_levels(s, 1, k0, k1, [body](int, int k) { body(k); }, wait);
}

// Ghost values a fill of levels k0 .. k1 of a writes, about: two columns at
// each end of every row and two rows beyond each bank of every column.
template <class T>
std::int64_t ghost_values(const View<T, 3>& a, int k0, int k1) {
  if (k1 <= k0) return 0;  // one level: nothing to share out
  return std::int64_t(k1 - k0 + 1) * 4 * ((a.hi(0) - a.lo(0) + 1) + (a.hi(1) - a.lo(1) + 1));
}
template <class T>
inline bool row_in(const View<T, 3>& a, int j) {
  return j >= a.lo(1) && j <= a.hi(1);
}

// Whole-row copies over the columns i0 .. i1 of level k, i innermost:
// a(i, j, k) = r * a(i, js, k) + shift (real fields; the integer maps' plain
// copy is row_copy_plain of the single-rule fills). Rows and columns are
// already clipped to the array.
// The two rows are distinct rows of one level, so they never overlap.
// Always inlined, so that it is compiled with the instruction set of the
// (row-kernel) function it sits in.
[[gnu::always_inline]] inline void row_copy(View<double, 3> a, int j, int js, int k, int i0, int i1, double r,
                                            double shift) {
  if (i1 < i0) return;
  double* __restrict d = &a(i0, j, k);
  const double* __restrict s = &a(i0, js, k);
  const int n = i1 - i0 + 1;
  if (r == 1.0) {
    // 1 * s is s itself: the same values without the product.
#pragma omp simd
    for (int q = 0; q < n; ++q) d[q] = s[q] + shift;
    return;
  }
  if (r == -1.0 && shift == 0.0 && !std::signbit(shift)) {
    // -1 * s + 0 is 0 - s bit for bit (a zero of either sign gives +0, a
    // NaN passes through unchanged either way): one operation, not two.
    // Flushing denormal results alone would part them (a positive denormal
    // s: -0 here, +0 there); the run flushes denormal inputs as well, and
    // then they agree. A shift of -0 keeps -0 for s = +0, so only +0 takes
    // this form.
#pragma omp simd
    for (int q = 0; q < n; ++q) d[q] = 0.0 - s[q];
    return;
  }
#pragma omp simd
  for (int q = 0; q < n; ++q) d[q] = r * s[q] + shift;
}

// ---- Per-level bodies of the plain fills ----

// Zero-gradient ends of one row: the ghosts before the first interior index
// f, or after the last one e up to ub1.
inline void zg_up_row(View<double, 3> a, int f, int j, int k) {
  if (!a.in_box(f, j, k)) return;
  const double v = a(f, j, k);
  for (int i = a.lo(0); i < f; ++i) a(i, j, k) = v;
}

inline void zg_dn_row(View<double, 3> a, int e, int ub1, int j, int k) {
  if (!a.in_box(e, j, k)) return;
  const double v = a(e, j, k);
  const int last = ub1 < a.hi(0) ? ub1 : a.hi(0);
  for (int i = e + 1; i <= last; ++i) a(i, j, k) = v;
}

// Plain side-wall mirror (no coordinate tag) of level k over the columns
// i0 .. i1 and the rows lb2 .. ub2: the bank j = 1 first, then the bank
// j = ny, whole rows with i innermost. Reads and writes level k only, so
// that levels may go to different threads. Always inlined, as row_copy.
[[gnu::always_inline]] inline void sbc_plain_level(View<double, 3> a, int k, int i0, int i1, int lb2, int ub2, char letter, double S_imr,
                     bool right, bool left) {
  const bool odd = S_imr < 0.0;
  if (right) {
    if (letter == 'C') {
      for (int j = lb2; j <= 0; ++j)
        if (row_in(a, j) && row_in(a, 1 - j)) row_copy(a, j, 1 - j, k, i0, i1, S_imr, 0.0);
    } else {
      // An odd field vanishes on the bank grid line.
      if (odd && row_in(a, 1))
        for (int i = i0; i <= i1; ++i) a(i, 1, k) = 0.0;
      for (int j = lb2; j <= 0; ++j)
        if (row_in(a, j) && row_in(a, 2 - j)) row_copy(a, j, 2 - j, k, i0, i1, S_imr, 0.0);
    }
  }
  if (left) {
    if (letter == 'C') {
      for (int j = ny; j <= ub2; ++j)
        if (row_in(a, j) && row_in(a, 2 * ny - 1 - j)) row_copy(a, j, 2 * ny - 1 - j, k, i0, i1, S_imr, 0.0);
    } else {
      if (odd && row_in(a, ny))
        for (int i = i0; i <= i1; ++i) a(i, ny, k) = 0.0;
      for (int j = ny + 1; j <= ub2; ++j)
        if (row_in(a, j) && row_in(a, 2 * ny - j)) row_copy(a, j, 2 * ny - j, k, i0, i1, S_imr, 0.0);
    }
  }
}

// Periodic rows across the channel of level k over the columns i0 .. i1:
// the lower ghost rows in ascending order, then the upper ones, each from
// one period away with the shift s. Always inlined, as row_copy.
[[gnu::always_inline]] inline void pbcy_level(View<double, 3> a, int k, int i0, int i1, int lb2, int ub2, double s) {
  for (int j = lb2; j <= 0; ++j)
    if (row_in(a, j) && row_in(a, j + nj)) row_copy(a, j, j + nj, k, i0, i1, 1.0, -s);
  for (int j = ny; j <= ub2; ++j)
    if (row_in(a, j) && row_in(a, j - nj)) row_copy(a, j, j - nj, k, i0, i1, 1.0, s);
}

}  // namespace fluvia::ghost
