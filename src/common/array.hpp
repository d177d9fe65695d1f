// Index-box arrays.
//
// The solver's fields live on inclusive index boxes whose lower bounds may be
// negative or zero (two ghost layers at the low end of i and j, a ghost level
// 0 below the bed). Storage is contiguous with i fastest, then j, then k.
//
//   Box<R>       inclusive lower and upper bound per dimension
//   View<T,R>    non-owning: a pointer to the element at the view's lower
//                corner, the parent's strides and the view's own box. A view
//                never re-bases indices: v(i,j,k) is the parent's (i,j,k).
//   Array<T,R>   owning, zero-filled at allocation, hands out views.
//
// With FLUVIA_BOUNDS_CHECK (debug and sanitizer builds) every access checks
// its indices against the box and aborts with the array's name, the index and
// the box. Without it an access is plain index arithmetic.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <type_traits>
#include <vector>

#include "common/field_memory.hpp"

namespace fluvia {

template <int R>
struct Box {
  static_assert(R >= 1 && R <= 3, "boxes have 1 to 3 dimensions");
  std::array<int, R> lo{};
  std::array<int, R> hi{};

  // Number of indices along dimension d; an empty range counts as zero.
  constexpr std::ptrdiff_t extent(int d) const {
    const std::ptrdiff_t n = std::ptrdiff_t(hi[d]) - lo[d] + 1;
    return n > 0 ? n : 0;
  }
  constexpr std::ptrdiff_t size() const {
    std::ptrdiff_t n = 1;
    for (int d = 0; d < R; ++d) n *= extent(d);
    return n;
  }
  constexpr bool contains(const Box& b) const {
    for (int d = 0; d < R; ++d)
      if (b.extent(d) > 0 && (b.lo[d] < lo[d] || b.hi[d] > hi[d])) return false;
    return true;
  }
  constexpr bool operator==(const Box&) const = default;
};

inline Box<1> box1(int ilo, int ihi) { return Box<1>{{ilo}, {ihi}}; }
inline Box<2> box2(int ilo, int ihi, int jlo, int jhi) { return Box<2>{{ilo, jlo}, {ihi, jhi}}; }
inline Box<3> box3(int ilo, int ihi, int jlo, int jhi, int klo, int khi) {
  return Box<3>{{ilo, jlo, klo}, {ihi, jhi, khi}};
}

namespace detail {
// Reports an index outside a box and aborts. Kept out of line so that the
// checked accessor stays small.
[[noreturn]] void bounds_fail(const char* name, int rank, const int* idx, const int* lo,
                              const int* hi);
[[noreturn]] void box_fail(const char* name, const char* what);
}  // namespace detail

template <class T, int R>
class View {
 public:
  using value_type = std::remove_const_t<T>;

  View() = default;
  View(T* base, const Box<R>& box, const std::array<std::ptrdiff_t, R>& stride, const char* name)
      : base_(base), box_(box), stride_(stride), name_(name) {}

  // A view of non-const elements converts to a view of const elements.
  template <class U, class = std::enable_if_t<std::is_same_v<const U, T> && !std::is_same_v<U, T>>>
  View(const View<U, R>& o) : base_(o.base()), box_(o.box()), stride_(o.stride()), name_(o.name()) {}

  T& operator()(int i) const requires(R == 1) {
    check({i});
    return base_[std::ptrdiff_t(i) - box_.lo[0]];
  }
  T& operator()(int i, int j) const requires(R == 2) {
    check({i, j});
    return base_[(std::ptrdiff_t(i) - box_.lo[0]) + (std::ptrdiff_t(j) - box_.lo[1]) * stride_[1]];
  }
  T& operator()(int i, int j, int k) const requires(R == 3) {
    check({i, j, k});
    return base_[(std::ptrdiff_t(i) - box_.lo[0]) + (std::ptrdiff_t(j) - box_.lo[1]) * stride_[1] +
                 (std::ptrdiff_t(k) - box_.lo[2]) * stride_[2]];
  }

  // Sub-box of this view with the same indices and strides.
  View window(const Box<R>& b) const {
    if (!box_.contains(b)) detail::box_fail(name_, "window outside the array's box");
    T* p = base_;
    for (int d = 0; d < R; ++d) p += (std::ptrdiff_t(b.lo[d]) - box_.lo[d]) * stride_[d];
    return View(p, b, stride_, name_);
  }

  // The plane or line at a fixed index of dimension D >= 1; the remaining
  // dimensions keep their indices (a k-level of a 3-D field is a 2-D view
  // indexed (i,j)). Every view keeps unit stride in its first dimension, so
  // i cannot be the fixed index.
  template <int D>
  View<T, R - 1> fix(int idx) const requires(R >= 2) {
    static_assert(D >= 1 && D < R, "the first dimension keeps unit stride");
    if (idx < box_.lo[D] || idx > box_.hi[D]) detail::box_fail(name_, "fixed index outside the array's box");
    Box<R - 1> b;
    std::array<std::ptrdiff_t, R - 1> s{};
    int e = 0;
    for (int d = 0; d < R; ++d) {
      if (d == D) continue;
      b.lo[e] = box_.lo[d];
      b.hi[e] = box_.hi[d];
      s[e] = stride_[d];
      ++e;
    }
    T* p = base_ + (std::ptrdiff_t(idx) - box_.lo[D]) * stride_[D];
    return View<T, R - 1>(p, b, s, name_);
  }
  // Level k of a 3-D field, indexed (i,j).
  View<T, 2> level(int k) const requires(R == 3) { return fix<2>(k); }

  T* base() const { return base_; }
  const Box<R>& box() const { return box_; }
  const std::array<std::ptrdiff_t, R>& stride() const { return stride_; }
  const char* name() const { return name_; }
  int lo(int d) const { return box_.lo[d]; }
  int hi(int d) const { return box_.hi[d]; }
  bool empty() const { return base_ == nullptr; }
  bool in_box(int i) const requires(R == 1) { return i >= box_.lo[0] && i <= box_.hi[0]; }
  bool in_box(int i, int j) const requires(R == 2) {
    return i >= box_.lo[0] && i <= box_.hi[0] && j >= box_.lo[1] && j <= box_.hi[1];
  }
  bool in_box(int i, int j, int k) const requires(R == 3) {
    return i >= box_.lo[0] && i <= box_.hi[0] && j >= box_.lo[1] && j <= box_.hi[1] &&
           k >= box_.lo[2] && k <= box_.hi[2];
  }
  // True when the view covers one contiguous block (a whole array or a range
  // of whole planes), so that it can be handed on as a flat array.
  bool contiguous() const {
    std::ptrdiff_t s = 1;
    for (int d = 0; d < R; ++d) {
      if (box_.extent(d) > 1 && stride_[d] != s) return false;
      s *= box_.extent(d);
    }
    return true;
  }
  void fill(value_type v) const requires(!std::is_const_v<T>) {
    if constexpr (R == 1) {
      for (int i = box_.lo[0]; i <= box_.hi[0]; ++i) (*this)(i) = v;
    } else if constexpr (R == 2) {
      for (int j = box_.lo[1]; j <= box_.hi[1]; ++j)
        for (int i = box_.lo[0]; i <= box_.hi[0]; ++i) (*this)(i, j) = v;
    } else {
      for (int k = box_.lo[2]; k <= box_.hi[2]; ++k)
        for (int j = box_.lo[1]; j <= box_.hi[1]; ++j)
          for (int i = box_.lo[0]; i <= box_.hi[0]; ++i) (*this)(i, j, k) = v;
    }
  }

 private:
  void check([[maybe_unused]] std::array<int, R> idx) const {
#ifdef FLUVIA_BOUNDS_CHECK
    for (int d = 0; d < R; ++d)
      if (idx[d] < box_.lo[d] || idx[d] > box_.hi[d])
        detail::bounds_fail(name_, R, idx.data(), box_.lo.data(), box_.hi.data());
#endif
  }

  T* base_ = nullptr;
  Box<R> box_{};
  std::array<std::ptrdiff_t, R> stride_{};
  const char* name_ = "";
};

// Owning array over a box, zero-filled, contiguous, i fastest. The optimised
// builds take large arrays' storage from the field blocks (large pages,
// field_memory.hpp); the builds with bounds checks keep the heap's, where the
// address sanitizer watches every array's ends.
#ifdef FLUVIA_BOUNDS_CHECK
template <class T>
using ArrayStorage = std::vector<T>;
#else
template <class T>
using ArrayStorage = std::vector<T, field_memory::Allocator<T>>;
#endif

template <class T, int R>
class Array {
 public:
  Array() = default;
  Array(const char* name, const Box<R>& b) { allocate(name, b); }
  Array(const Array&) = delete;
  Array& operator=(const Array&) = delete;
  Array(Array&&) noexcept = default;
  Array& operator=(Array&&) noexcept = default;

  // (Re)allocates on the box and zero-fills. The element count is checked
  // against overflow before anything is obtained.
  void allocate(const char* name, const Box<R>& b) {
    std::size_t n = 1;
    for (int d = 0; d < R; ++d) {
      const std::size_t e = std::size_t(b.extent(d));
      if (e != 0 && n > std::numeric_limits<std::size_t>::max() / sizeof(T) / e) throw std::bad_alloc();
      n *= e;
    }
    data_.assign(n, T{});
    std::array<std::ptrdiff_t, R> s{};
    std::ptrdiff_t acc = 1;
    for (int d = 0; d < R; ++d) {
      s[d] = acc;
      acc *= b.extent(d);
    }
    view_ = View<T, R>(data_.data(), b, s, name);
  }

  T& operator()(int i) requires(R == 1) { return view_(i); }
  T& operator()(int i, int j) requires(R == 2) { return view_(i, j); }
  T& operator()(int i, int j, int k) requires(R == 3) { return view_(i, j, k); }
  const T& operator()(int i) const requires(R == 1) { return view_(i); }
  const T& operator()(int i, int j) const requires(R == 2) { return view_(i, j); }
  const T& operator()(int i, int j, int k) const requires(R == 3) { return view_(i, j, k); }

  View<T, R> view() { return view_; }
  View<const T, R> view() const { return View<const T, R>(view_); }
  operator View<T, R>() { return view_; }
  operator View<const T, R>() const { return View<const T, R>(view_); }
  View<T, R> window(const Box<R>& b) { return view_.window(b); }
  View<T, 2> level(int k) requires(R == 3) { return view_.level(k); }

  const Box<R>& box() const { return view_.box(); }
  int lo(int d) const { return view_.lo(d); }
  int hi(int d) const { return view_.hi(d); }
  const char* name() const { return view_.name(); }
  T* data() { return data_.data(); }
  const T* data() const { return data_.data(); }
  std::size_t size() const { return data_.size(); }
  bool allocated() const { return !view_.empty(); }
  void fill(T v) { std::fill(data_.begin(), data_.end(), v); }
  void zero() { fill(T{}); }

 private:
  ArrayStorage<T> data_;
  View<T, R> view_;
};

template <class T>
using Array1 = Array<T, 1>;
template <class T>
using Array2 = Array<T, 2>;
template <class T>
using Array3 = Array<T, 3>;
using RView1 = View<double, 1>;
using RView2 = View<double, 2>;
using RView3 = View<double, 3>;
using IView2 = View<std::int32_t, 2>;
using IView3 = View<std::int32_t, 3>;

}  // namespace fluvia
