// Fixed-width number fields for text result and restart files.
//
// A real field of width w with d decimals is right-aligned fixed-point when
// that leaves at least one leading blank; otherwise the value is written in
// exponent form inside the same width (as many mantissa digits as fit, at
// most d), so neighbouring fields never run into each other and every value
// reads back. An integer field is right-aligned in w characters; a number
// too long for it is widened to keep one blank before it.
#pragma once

#include <string>

namespace fluvia {

// Appends the field to out.
void append_fixed(std::string& out, double v, int w, int d);
void append_int(std::string& out, long long v, int w);

inline std::string fmt_fixed(double v, int w, int d) {
  std::string s;
  append_fixed(s, v, w, d);
  return s;
}
inline std::string fmt_int(long long v, int w) {
  std::string s;
  append_int(s, v, w);
  return s;
}

}  // namespace fluvia
