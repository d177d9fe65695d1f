#include "common/fixed_format.hpp"

#include <cmath>
#include <cstdio>

namespace fluvia {

namespace {
void pad_to(std::string& out, const char* text, int len, int w) {
  for (int n = len; n < w; ++n) out += ' ';
  out.append(text, std::size_t(len));
}
}  // namespace

void append_fixed(std::string& out, double v, int w, int d) {
  char buf[512];
  if (std::isnan(v)) {
    pad_to(out, "NaN", 3, w);
    return;
  }
  if (std::isinf(v)) {
    const char* t = v > 0 ? "Infinity" : "-Infinity";
    pad_to(out, t, v > 0 ? 8 : 9, w);
    return;
  }
  int len = std::snprintf(buf, sizeof buf, "%.*f", d, v);
  if (len >= 0 && len < w) {
    pad_to(out, buf, len, w);
    return;
  }
  // Exponent form: mantissa digits chosen so that the field keeps one blank.
  for (int p = d; p >= 0; --p) {
    len = std::snprintf(buf, sizeof buf, "%.*E", p, v);
    if (len < w) {
      pad_to(out, buf, len, w);
      return;
    }
  }
  // Even the shortest form is too long for this width: widen the field.
  out += ' ';
  out.append(buf, std::size_t(len));
}

void append_int(std::string& out, long long v, int w) {
  char buf[32];
  const int len = std::snprintf(buf, sizeof buf, "%lld", v);
  if (len < w) {
    pad_to(out, buf, len, w);
  } else {
    out += ' ';
    out.append(buf, std::size_t(len));
  }
}

}  // namespace fluvia
