// Three-dimensional field access for the hot loops.
//
// Every three-dimensional field of the store lies on one common index box,
// so one pair of strides addresses them all. A FlatView is a pointer to the
// element (0,0,0) of its field; its strides are the shared pair of
// FlatStrides. In a loop body over many fields the offset i + j sj + k sk of
// a position is then formed once and serves every field read or written
// there, where a View forms it per field from its own lower bounds and
// strides (loaded again and again in the body of a parallel loop, which
// holds its views by reference).
//
//   FlatStrides::fix(b)    the strides of every field on the box b: set when
//                          the field store is allocated (alloc_all), so a
//                          routine of the time step has them at hand
//   FlatStrides::take(v)   the strides of the array v, for arrays outside
//                          the store (serial code, before the views are made)
//   FlatView<T> f = v;     a view of a field with those strides; a field with
//                          other strides stops the run
//   f(i, j, k)             the same element as v(i, j, k)
//
// With FLUVIA_BOUNDS_CHECK the access goes through the view with its checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "common/array.hpp"

namespace fluvia {

struct FlatStrides {
  static inline std::ptrdiff_t j = 0;
  static inline std::ptrdiff_t k = 0;
  static void fix(const Box<3>& b) {
    j = b.extent(0);
    k = b.extent(0) * b.extent(1);
  }
  template <class T>
  static void take(const View<T, 3>& v) {
    j = v.stride()[1];
    k = v.stride()[2];
  }
};

template <class T>
class FlatView {
 public:
  FlatView() = default;
  // From a view of the same elements, or of non-const ones for T const.
  template <class U>
    requires std::is_same_v<U, T> || std::is_same_v<const U, T>
  FlatView(const View<U, 3>& v) {  // NOLINT: converts like a view
    if (v.stride()[1] != FlatStrides::j || v.stride()[2] != FlatStrides::k)
      detail::box_fail(v.name(), "strides differ from the common field box");
    // Element (0,0,0); for the fields of the store, whose lower bounds are
    // not positive, it lies inside the field.
    o_ = v.base() - (std::ptrdiff_t(v.lo(0)) + std::ptrdiff_t(v.lo(1)) * FlatStrides::j +
                     std::ptrdiff_t(v.lo(2)) * FlatStrides::k);
#ifdef FLUVIA_BOUNDS_CHECK
    v_ = View<T, 3>(v);
#endif
  }
  T& operator()(int i, int j, int k) const {
#ifdef FLUVIA_BOUNDS_CHECK
    return v_(i, j, k);
#else
    return o_[std::ptrdiff_t(i) + std::ptrdiff_t(j) * FlatStrides::j + std::ptrdiff_t(k) * FlatStrides::k];
#endif
  }

 private:
  T* o_ = nullptr;
#ifdef FLUVIA_BOUNDS_CHECK
  View<T, 3> v_;
#endif
};

template <class U>
FlatView(const View<U, 3>&) -> FlatView<U>;

// Cell flags, on the flag box, addressed as a FlatView addresses the fields:
// a pointer to the element (0,0,0) and the box's two strides, so that each
// of the many flag reads of a loop body forms i + j sj + k sk without the
// box's lower bounds. With FLUVIA_BOUNDS_CHECK the read goes through the view
// with its checks.
class FlagView {
 public:
  FlagView() = default;
  template <class U>
    requires std::is_same_v<U, std::int32_t> || std::is_same_v<U, const std::int32_t>
  FlagView(const View<U, 3>& v) : sj_(v.stride()[1]), sk_(v.stride()[2]) {  // NOLINT: converts like a view
    // Element (0,0,0); for the flag arrays of the store, whose lower bounds
    // are not positive, it lies inside the array.
    o_ = v.base() - (std::ptrdiff_t(v.lo(0)) + std::ptrdiff_t(v.lo(1)) * sj_ + std::ptrdiff_t(v.lo(2)) * sk_);
#ifdef FLUVIA_BOUNDS_CHECK
    v_ = View<const std::int32_t, 3>(v);
#endif
  }
  std::int32_t operator()(int i, int j, int k) const {
#ifdef FLUVIA_BOUNDS_CHECK
    return v_(i, j, k);
#else
    return o_[std::ptrdiff_t(i) + std::ptrdiff_t(j) * sj_ + std::ptrdiff_t(k) * sk_];
#endif
  }

 private:
  const std::int32_t* o_ = nullptr;
  std::ptrdiff_t sj_ = 0, sk_ = 0;
#ifdef FLUVIA_BOUNDS_CHECK
  View<const std::int32_t, 3> v_;
#endif
};

}  // namespace fluvia
