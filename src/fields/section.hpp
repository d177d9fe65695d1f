// Contiguous sections of shared arrays.
//
// Where a step works on part of a shared array (the interior nodes of a
// field, one row of cells or nodes), the part is handed over as a contiguous
// array of its own, i fastest, then j, then k, indexed from 1 in every
// dimension; what the step writes into it is stored back into the shared
// array after the call:
//
//   auto s = section_copy(ZP.window(box3(1, nx, 1, ny, 1, nz)));   // s(1..nx, 1..ny, 1..nz)
//   step(s.view());
//   section_store(s, ZP.window(box3(1, nx, 1, ny, 1, nz)));
//
// A line along j of a plan-view array (one cell column, i fixed) has no unit
// stride in the parent, so it has its own pair: line_copy_j, line_store_j.
#pragma once

#include <type_traits>

#include "common/array.hpp"

namespace fluvia {

namespace detail {
template <int R>
Box<R> one_based(const Box<R>& b) {
  Box<R> r;
  for (int d = 0; d < R; ++d) {
    r.lo[d] = 1;
    r.hi[d] = int(b.extent(d));
  }
  return r;
}
}  // namespace detail

// Copies `part` into a new contiguous array with the same extents, indexed
// from 1.
template <class T, int R>
Array<std::remove_const_t<T>, R> section_copy(View<T, R> part, const char* name = "section") {
  Array<std::remove_const_t<T>, R> s(name, detail::one_based(part.box()));
  const Box<R>& b = part.box();
  if constexpr (R == 1) {
    for (int i = b.lo[0]; i <= b.hi[0]; ++i) s(i - b.lo[0] + 1) = part(i);
  } else if constexpr (R == 2) {
    for (int j = b.lo[1]; j <= b.hi[1]; ++j)
      for (int i = b.lo[0]; i <= b.hi[0]; ++i) s(i - b.lo[0] + 1, j - b.lo[1] + 1) = part(i, j);
  } else {
    for (int k = b.lo[2]; k <= b.hi[2]; ++k)
      for (int j = b.lo[1]; j <= b.hi[1]; ++j)
        for (int i = b.lo[0]; i <= b.hi[0]; ++i)
          s(i - b.lo[0] + 1, j - b.lo[1] + 1, k - b.lo[2] + 1) = part(i, j, k);
  }
  return s;
}

// Stores a section back into the part it was copied from. The extents must
// agree (checked always: a mismatch would write the wrong cells).
template <class T, int R>
void section_store(const Array<T, R>& s, View<T, R> part) {
  const Box<R>& b = part.box();
  for (int d = 0; d < R; ++d)
    if (s.box().extent(d) != b.extent(d)) detail::box_fail(part.name(), "section of another shape");
  if constexpr (R == 1) {
    for (int i = b.lo[0]; i <= b.hi[0]; ++i) part(i) = s(i - b.lo[0] + 1);
  } else if constexpr (R == 2) {
    for (int j = b.lo[1]; j <= b.hi[1]; ++j)
      for (int i = b.lo[0]; i <= b.hi[0]; ++i) part(i, j) = s(i - b.lo[0] + 1, j - b.lo[1] + 1);
  } else {
    for (int k = b.lo[2]; k <= b.hi[2]; ++k)
      for (int j = b.lo[1]; j <= b.hi[1]; ++j)
        for (int i = b.lo[0]; i <= b.hi[0]; ++i)
          part(i, j, k) = s(i - b.lo[0] + 1, j - b.lo[1] + 1, k - b.lo[2] + 1);
  }
}

// The line a(i, jlo..jhi) of a plan-view array as a contiguous array 1..n.
template <class T>
Array1<std::remove_const_t<T>> line_copy_j(View<T, 2> a, int i, int jlo, int jhi, const char* name = "line") {
  if (jhi >= jlo && (!a.in_box(i, jlo) || !a.in_box(i, jhi))) detail::box_fail(a.name(), "line outside the array's box");
  Array1<std::remove_const_t<T>> s(name, box1(1, jhi - jlo + 1));
  for (int j = jlo; j <= jhi; ++j) s(j - jlo + 1) = a(i, j);
  return s;
}

// Stores a line back into a(i, jlo..jlo+n-1).
template <class T>
void line_store_j(const Array1<T>& s, View<T, 2> a, int i, int jlo) {
  const int n = int(s.box().extent(0));
  if (n > 0 && (!a.in_box(i, jlo) || !a.in_box(i, jlo + n - 1))) detail::box_fail(a.name(), "line outside the array's box");
  for (int j = jlo; j < jlo + n; ++j) a(i, j) = s(j - jlo + 1);
}

}  // namespace fluvia
