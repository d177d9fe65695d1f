#include "fields/sign_pattern.hpp"

#include <cctype>
#include <string>

namespace fluvia {

const char* signs_from_digits(std::string_view digits) {
  int n1 = 0, n2 = 0;
  for (char c : digits) {
    if (c == '1') ++n1;
    if (c == '2') ++n2;
  }
  const bool across = (n2 % 2) != 0;  // reversed by the reflection across the width
  const bool along = (n1 % 2) != 0;   // reversed by the reflection along the channel
  if (across && along) return "---";
  if (across) return "-+-";
  if (along) return "+-+";
  return "+++";
}

namespace {

bool is_digit123(char c) { return c == '1' || c == '2' || c == '3'; }

// Cartesian letter x, y, z -> '1', '2', '3'.
char cart_digit(char c) {
  switch (std::tolower(static_cast<unsigned char>(c))) {
    case 'x': return '1';
    case 'y': return '2';
    case 'z': return '3';
  }
  return 0;
}

// Direction letters gu, yi, tu -> '1', '2', '3'.
char dir_digit(std::string_view s) {
  if (s.size() < 2) return 0;
  const char a = char(std::tolower(static_cast<unsigned char>(s[0])));
  const char b = char(std::tolower(static_cast<unsigned char>(s[1])));
  if (a == 'g' && b == 'u') return '1';
  if (a == 'y' && b == 'i') return '2';
  if (a == 't' && b == 'u') return '3';
  return 0;
}

// Single direction letter of the stress family: G, Y, T.
char letter_digit(char c) {
  switch (c) {
    case 'G': return '1';
    case 'Y': return '2';
    case 'T': return '3';
  }
  return 0;
}

// Accepts exactly n digits 1..3 at the start of s followed by nothing or '_'.
bool take_digits(std::string_view s, std::size_t n, std::string& out) {
  if (s.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (!is_digit123(s[i])) return false;
  if (s.size() > n && s[n] != '_') return false;
  out.assign(s.substr(0, n));
  return true;
}

}  // namespace

bool index_digits_of(std::string_view name, std::string& digits) {
  digits.clear();
  const auto starts = [&](std::string_view p) { return name.substr(0, p.size()) == p; };
  // Metric scalars without indices.
  for (std::string_view p : {"gd_", "rgd_", "Jac_", "rrgd_"})
    if (starts(p)) return true;
  if (starts("gam")) return take_digits(name.substr(3), 3, digits);
  if (starts("gi")) return take_digits(name.substr(2), 2, digits);
  if (starts("rsg")) return take_digits(name.substr(3), 2, digits);
  if (starts("g") && name.size() > 1 && is_digit123(name[1])) return take_digits(name.substr(1), 2, digits);
  if (starts("Om")) return take_digits(name.substr(2), 2, digits);
  if (starts("S") && name.size() > 1 && is_digit123(name[1])) return take_digits(name.substr(1), 2, digits);
  if (starts("RS") && name.size() == 4) {
    const char a = letter_digit(name[2]), b = letter_digit(name[3]);
    if (a == 0 || b == 0) return false;
    digits = {a, b};
    return true;
  }
  if (starts("dk") && name.size() == 6 && name[3] == 'd') {
    const char a = (name[2] == 'u') ? '1' : (name[2] == 'v') ? '2' : (name[2] == 'w') ? '3' : 0;
    const char b = dir_digit(name.substr(4));
    if (a == 0 || b == 0) return false;
    digits = {a, b};
    return true;
  }
  // Base vectors DXDGU.., edge differences dxdgue, inverse base vectors DGUDX..
  if (name.size() >= 5 && (name[0] == 'D' || name[0] == 'd')) {
    std::string_view rest;
    if (cart_digit(name[1]) != 0 && (name[2] == 'D' || name[2] == 'd') && dir_digit(name.substr(3)) != 0) {
      digits = {cart_digit(name[1]), dir_digit(name.substr(3))};
      rest = name.substr(5);
      if (name[0] == 'd') {  // edge difference along a grid line: dxdgue
        if (rest == "e") return true;
        digits.clear();
        return false;
      }
    } else if (name[0] == 'D' && dir_digit(name.substr(1)) != 0 && name.size() >= 6 && name[3] == 'D' &&
               cart_digit(name[4]) != 0) {
      digits = {dir_digit(name.substr(1)), cart_digit(name[4])};
      rest = name.substr(5);
    } else {
      return false;
    }
    // Position: a bare c at the centre, else an underscore suffix.
    if (rest == "c" || (!rest.empty() && rest[0] == '_')) return true;
    digits.clear();
    return false;
  }
  return false;
}

const char* signs_of_field(std::string_view name) {
  std::string d;
  if (!index_digits_of(name, d)) return nullptr;
  return signs_from_digits(d);
}

}  // namespace fluvia
