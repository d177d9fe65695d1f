/*
 * Tests relations that the arrays of the field store must satisfy among themselves, and describes
 * the first breach as text. Each check returns an empty string when its relation holds, so callers
 * can run checks in a row and stop at the first non-empty result. Most of them hand a per-element
 * test to a box walker, which covers ghost positions as well; the cell mask and the vertical grid
 * lines use their own loops over narrower ranges. The fields are only read, and the comparisons
 * are exact except for the roughness relation, which takes a tolerance.
 */
#include "fields/invariants.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"

namespace fluvia {

namespace {

template <class... A>
std::string say(const A&... a) {
  // The comma fold runs left to right, and a blank goes in only once s holds text, so the message
  // has no leading space.
  std::string s;
  ((s += (s.empty() ? "" : " "), s += fmt_value(a)), ...);
  return s;
}

// Stricter than ==: 0.0 and -0.0 differ here, while two NaNs with the same bits agree.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Walks the box of a with i fastest and stops at the first non-empty message. Any other array that
// bad indexes must cover this box too.
template <class T, class F>
std::string each3(const Array3<T>& a, F bad) {
  const Box<3>& b = a.box();
  for (int k = b.lo[2]; k <= b.hi[2]; ++k)
    for (int j = b.lo[1]; j <= b.hi[1]; ++j)
      for (int i = b.lo[0]; i <= b.hi[0]; ++i) {
        std::string m = bad(i, j, k);
        if (!m.empty()) return m;
      }
  return {};
}

template <class T, class F>
std::string each2(const Array2<T>& a, F bad) {
  const Box<2>& b = a.box();
  for (int j = b.lo[1]; j <= b.hi[1]; ++j)
    for (int i = b.lo[0]; i <= b.hi[0]; ++i) {
      std::string m = bad(i, j);
      if (!m.empty()) return m;
    }
  return {};
}

std::string binary3(const Array3<std::int32_t>& a) {
  return each3(a, [&](int i, int j, int k) {
    const std::int32_t v = a(i, j, k);
    return (v == 0 || v == 1) ? std::string() : say(a.name(), "not 0 or 1 at", i, j, k, ":", v);
  });
}

std::string binary2(const Array2<std::int32_t>& a) {
  return each2(a, [&](int i, int j) {
    const std::int32_t v = a(i, j);
    return (v == 0 || v == 1) ? std::string() : say(a.name(), "not 0 or 1 at", i, j, ":", v);
  });
}

// A flag of 1 demands +0.0 and a flag of 0 demands 1.0; -0.0 is rejected. The flag itself may hold
// any integer here, since its range is tested by check_flag_values.
std::string complement(const Array3<double>& w, const Array3<std::int32_t>& f) {
  return each3(w, [&](int i, int j, int k) {
    const double want = 1.0 - double(f(i, j, k));
    return same_bits(w(i, j, k), want)
               ? std::string()
               : say(w.name(), "at", i, j, k, "is", w(i, j, k), "but 1 -", f.name(), "is", want);
  });
}

// a(i,j,k) == sign * b(i,j,k) bit for bit over the whole box.
std::string partner(const Array3<double>& a, const Array3<double>& b, double sign) {
  return each3(a, [&](int i, int j, int k) {
    const double want = sign * b(i, j, k);
    // Zeros of either sign count as equal, because a sign of -1 turns 0.0 into -0.0.
    return same_bits(a(i, j, k), want) || (a(i, j, k) == 0.0 && want == 0.0)
               ? std::string()
               : say(a.name(), "at", i, j, k, "is", a(i, j, k), "but", (sign < 0 ? "-" : ""), b.name(), "is",
                     b(i, j, k));
  });
}

std::string all_zero(const Array3<double>& a) {
  return each3(a, [&](int i, int j, int k) {
    return a(i, j, k) == 0.0 ? std::string() : say(a.name(), "not 0 at", i, j, k, ":", a(i, j, k));
  });
}

}  // namespace

std::string check_flag_values() {
  for (const Array3<std::int32_t>* a : {&LCB, &icb_fx, &L_ob, &VEG_c, &LCB_art})
    if (std::string m = binary3(*a); !m.empty()) return m;
  for (const Array2<std::int32_t>* a : {&L_dry, &LUE})
    if (std::string m = binary2(*a); !m.empty()) return m;
  return {};
}

std::string check_fluid_weight() { return complement(FLCB, LCB); }

std::string check_open_weight() { return complement(open_fx, icb_fx); }

std::string check_cell_mask() {
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) {
        // For flags of 0 and 1 the maximum is a logical or. L_dry has no k, so with icb_fx = 0,
        // L_ob = 0 and L_dry = 1 every layer of that column must have LCB = 1. Ghost cells are not
        // compared.
        const std::int32_t want = std::max({icb_fx(i, j, k), L_ob(i, j, k), L_dry(i, j)});
        if (LCB(i, j, k) != want)
          return say("LCB at", i, j, k, "is", LCB(i, j, k), "but max(icb_fx, L_ob, L_dry) is", want);
      }
  return {};
}

// Pairs are found by name: gam121 is compared with gam112, gi21 with gi12, g32 with g23, any
// suffix kept. Only the name whose first swapped digit is larger starts a comparison, so a pair is
// tested once and equal digits are skipped.
std::string check_metric_copies() {
  for (const FieldEntry& e : field_table()) {
    const std::string_view n = e.name;
    std::string other;
    if (n.size() > 3 && n.substr(0, 3) == "gam" && n[4] > n[5]) {
      other = std::string(n);
      std::swap(other[4], other[5]);
    } else if (n.size() > 3 && n.substr(0, 2) == "gi" && n[2] > n[3] && n[3] >= '1') {
      other = std::string(n);
      std::swap(other[2], other[3]);
    } else if (n.size() > 2 && n[0] == 'g' && n[1] >= '1' && n[1] <= '3' && n[1] > n[2]) {
      other = std::string(n);
      std::swap(other[1], other[2]);
    } else {
      continue;
    }
    const Array3<double>* a = find_field3(n);
    const Array3<double>* b = find_field3(other);
    // A partner that is not in the table, or is not a real three-dimensional field, is passed over
    // without a message. Names sharing one storage agree trivially.
    if (a == nullptr || b == nullptr) continue;
    if (std::string m = partner(*a, *b, 1.0); !m.empty()) return m;
  }
  return {};
}

std::string check_stress_symmetry() {
  struct P {
    const Array3<double>* a;
    const Array3<double>* b;
    double sign;
  };
  const P pairs[] = {{&RSYG, &RSGY, 1.0},      {&RSTY, &RSYT, 1.0},      {&RSGT, &RSTG, 1.0},
                     {&S21_uv, &S12_uv, 1.0},  {&S32_vw, &S23_vw, 1.0},  {&S13_wu, &S31_wu, 1.0}};
  for (const P& p : pairs)
    if (std::string m = partner(*p.a, *p.b, p.sign); !m.empty()) return m;
  // These three have no partner to compare with; they must vanish by themselves.
  for (const Array3<double>* a : {&Om11_c, &Om22_c, &Om33_c})
    if (std::string m = all_zero(*a); !m.empty()) return m;
  return {};
}

std::string check_always_zero() {
  for (const Array3<double>* a :
       {&Ugvel_g, &Vgvel_g, &xgvel_g, &ygvel_g, &Ugvel_up, &Vgvel_vp, &GMsrc_up, &GMsrc_vp, &GVdiv_c, &DXDTUc,
        &DYDTUc, &DGUDZc, &DYIDZc, &DXDTU_g, &DYDTU_g, &DGUDZ_up, &DYIDZ_vp})
    if (std::string m = all_zero(*a); !m.empty()) return m;
  return {};
}

// Levels 2 to nz are compared with level 1 at all i and j of the box, ghosts included; the ghost
// levels in k are left out.
std::string check_vertical_grid_lines() {
  for (const Array3<double>* a : {&XP, &YP}) {
    const Box<3>& b = a->box();
    for (int k = 2; k <= nz; ++k)
      for (int j = b.lo[1]; j <= b.hi[1]; ++j)
        for (int i = b.lo[0]; i <= b.hi[0]; ++i)
          if (!same_bits((*a)(i, j, k), (*a)(i, j, 1)))
            return say(a->name(), "at", i, j, k, "is", (*a)(i, j, k), "but at level 1", (*a)(i, j, 1));
  }
  if (std::string m = partner(XP1, XP, 1.0); !m.empty()) return m;
  return partner(YP1, YP, 1.0);
}

std::string check_roughness_relation(double rel_tol) {
  return each2(ks, [&](int i, int j) {
    const double a = RMAN(i, j) / 0.0417;
    const double want = a * a * a * a * a * a;
    const double got = ks(i, j);
    // Scaling by the larger magnitude treats both values alike, and when both are zero the test
    // becomes 0 > 0, which passes without a division.
    const double scale = std::max(std::fabs(want), std::fabs(got));
    return !(std::fabs(got - want) > rel_tol * scale)
               ? std::string()
               : say("ks at", i, j, "is", got, "but (RMAN/0.0417)^6 is", want);
  });
}

}  // namespace fluvia
