// Gives back the values of the globals a test changes (switches, options,
// sizes, the thread count) when the test ends, however it ends. A restore
// written at the end of a test body is skipped when an ASSERT fails before
// it (the body returns at once), and the next test run in the same process
// then starts from the changed switches.
//
//   const test::Restore keep(i_REP, i_CLOSED);  // before the test changes them
//   test::Restore threads;                        // a setting with a setter
//   threads.setting(omp_get_max_threads, omp_set_num_threads);
//
// Values are given back in the reverse order of keeping them.
#pragma once

#include <functional>
#include <vector>

namespace fluvia::test {

class Restore {
 public:
  template <class... T>
  explicit Restore(T&... vars) {
    (keep(vars), ...);
  }
  ~Restore() {
    for (auto u = undo_.rbegin(); u != undo_.rend(); ++u) (*u)();
  }
  Restore(const Restore&) = delete;
  Restore& operator=(const Restore&) = delete;

  // Keeps the present value of v.
  template <class T>
  void keep(T& v) {
    undo_.emplace_back([&v, old = v] { v = old; });
  }
  // Keeps a setting read by get() and given back by set(value).
  template <class Get, class Set>
  void setting(Get get, Set set) {
    undo_.emplace_back([set, old = get()] { set(old); });
  }

 private:
  std::vector<std::function<void()>> undo_;
};

}  // namespace fluvia::test
