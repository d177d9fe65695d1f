#include "output/restart_file.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

#include "common/array.hpp"
#include "common/console.hpp"
#include "common/runtime.hpp"
#include "fields/conditions.hpp"
#include "fields/driftwood_fields.hpp"
#include "fields/fields.hpp"
#include "output/output_names.hpp"

namespace fluvia {

namespace {

constexpr int kIntWidth = 4;
constexpr int kRealWidth = 15;
constexpr int kRealDecimals = 8;
constexpr int kPerLine = 10;
constexpr int kRecords = 61;

// One array record: a section of an integer or a real array, seen as a 3-D
// view (plan arrays have one level, line arrays one row and one level), and
// whether the fields-only reader keeps it.
struct HotRecord {
  int number;
  View<std::int32_t, 3> iv;
  View<double, 3> rv;
  bool is_int;
  bool fields_only_keeps;

  std::int64_t count() const { return is_int ? iv.box().size() : rv.box().size(); }
};

template <class T>
View<T, 3> as3(View<T, 3> v) {
  return v;
}
template <class T>
View<T, 3> as3(View<T, 2> v) {
  return View<T, 3>(v.base(), box3(v.lo(0), v.hi(0), v.lo(1), v.hi(1), 0, 0),
                    {1, v.stride()[1], 0}, v.name());
}
template <class T>
View<T, 3> as3(View<T, 1> v) {
  return View<T, 3>(v.base(), box3(v.lo(0), v.hi(0), 0, 0, 0, 0), {1, 0, 0}, v.name());
}

// The driftwood cell maps exist only with driftwood on. Without them their
// records keep their place and length in the file and hold zeros: the
// section is seen as one row of zeros repeated (strides of 0 across rows and
// levels), and a reader reads such a record past. The row is as long as the
// widest section, that of the cell maps (-2:nx+2).
//
// A run with driftwood reads a map record of zeros past as well: such a
// record comes from a run that had no driftwood (a fence mask always closes
// the layers at and below the bed, so a written mask is never all zeros),
// and the run keeps the maps it forms from its own case.
std::vector<std::int32_t> absent_map_row;

template <class A>
bool inside(const std::int32_t* p, const A& a) {
  return a.allocated() && p >= a.data() && p < a.data() + a.size();
}
bool is_driftwood_map(const View<std::int32_t, 3>& v) {
  return inside(v.base(), LCB_dri) || inside(v.base(), LDR);
}

View<std::int32_t, 3> map_or_zeros(Array3<std::int32_t>& a, const Box<3>& section, const char* name) {
  if (a.allocated()) return a.window(section);
  return View<std::int32_t, 3>(absent_map_row.data(), section, {1, 0, 0}, name);
}
View<std::int32_t, 3> map_or_zeros(Array2<std::int32_t>& a, const Box<2>& section, const char* name) {
  if (a.allocated()) return as3(a.window(section));
  const Box<3> b = box3(section.lo[0], section.hi[0], section.lo[1], section.hi[1], 0, 0);
  return View<std::int32_t, 3>(absent_map_row.data(), b, {1, 0, 0}, name);
}

// The record table. Sections, inclusive:
//   cell box   (-2:nx+2, -3:ny+2, -2:nl+2)   wide plan  (-2:nx+2, -3:ny+2)
//   node box   (-1:nx+1, -2:ny+1, 0:nl+2)    node plan  (-1:nx+1, -2:ny+1)
//   field box  (-1:nx+1, -1:ny+1, 0:nl+2)    field plan (-1:nx+1, -1:ny+1)
//   row        (-1:nx+1)
// Each array is windowed onto its section, so an array allocated on a smaller
// box stops the run at once instead of being read past its end.
std::vector<HotRecord> hot_records() {
  absent_map_row.assign(std::size_t(nx) + 5, 0);
  const Box<3> cell = box3(-2, nx + 2, -3, ny + 2, -2, nl + 2);
  const Box<2> wide = box2(-2, nx + 2, -3, ny + 2);
  const Box<3> node = box3(-1, nx + 1, -2, ny + 1, 0, nl + 2);
  const Box<2> nplan = box2(-1, nx + 1, -2, ny + 1);
  const Box<3> field = box3(-1, nx + 1, -1, ny + 1, 0, nl + 2);
  const Box<2> fplan = box2(-1, nx + 1, -1, ny + 1);
  const Box<1> row = box1(-1, nx + 1);

  std::vector<HotRecord> r;
  r.reserve(kRecords - 1);
  int no = 1;
  auto add_i = [&](auto v, bool keep) { r.push_back({++no, as3(v), {}, true, keep}); };
  auto add_r = [&](auto v, bool keep) { r.push_back({++no, {}, as3(v), false, keep}); };

  add_i(icb_fx.window(cell), false);    // 2
  add_i(L_ob.window(cell), false);      // 3
  add_i(L_dry.window(wide), false);     // 4
  add_i(VEG_c.window(cell), false);     // 5
  add_i(LCB_art.window(cell), false);   // 6
  add_i(map_or_zeros(LCB_dri, cell, "LCB_dri"), false);  // 7
  add_r(open_fx.window(cell), false);   // 8
  add_i(LUE.window(nplan), false);      // 9  (outermost ring not stored)
  add_i(map_or_zeros(LDR, nplan, "LDR"), false);  // 10 (outermost ring not stored)
  add_i(kst.window(nplan), false);      // 11
  add_i(kst_c.window(nplan), false);    // 12
  add_r(XP.window(node), false);        // 13
  add_r(YP.window(node), false);        // 14
  add_r(ZP.window(node), true);         // 15
  add_r(XP1.window(node), false);       // 16
  add_r(YP1.window(node), false);       // 17
  add_r(ZP1.window(node), true);        // 18
  add_r(sigA_g.window(node), true);     // 19
  add_r(sigB_g.window(node), true);     // 20
  add_r(Uflx_up.window(field), true);   // 21
  add_r(Vflx_vp.window(field), true);   // 22
  add_r(Wflx_wp.window(field), true);   // 23
  add_r(rgdk_c.window(field), true);    // 24
  add_r(rgdeps_c.window(field), true);  // 25
  add_r(U_up.window(field), true);      // 26
  add_r(V_vp.window(field), true);      // 27
  add_r(W_wp.window(field), true);      // 28
  add_r(DP_c.window(field), true);      // 29
  add_r(up.window(field), true);        // 30
  add_r(vp.window(field), true);        // 31
  add_r(wp.window(field), true);        // 32
  add_r(k_c.window(field), true);       // 33
  add_r(eps_c.window(field), true);     // 34
  add_r(GMsrc_up.window(field), true);  // 35
  add_r(GMsrc_vp.window(field), true);  // 36
  add_r(GMsrc_wp.window(field), true);  // 37
  add_r(Ugvel_g.window(field), true);   // 38
  add_r(Vgvel_g.window(field), true);   // 39
  add_r(Wgvel_g.window(field), true);   // 40
  add_r(xgvel_g.window(field), true);   // 41
  add_r(ygvel_g.window(field), true);   // 42
  add_r(zgvel_g.window(field), true);   // 43
  add_r(Ugvel_up.window(field), true);  // 44
  add_r(Vgvel_vp.window(field), true);  // 45
  add_r(Wgvel_wp.window(field), true);  // 46
  add_r(Wgvel_up.window(field), true);  // 47
  add_r(Wgvel_vp.window(field), true);  // 48
  add_r(GVdiv_c.window(field), true);   // 49
  add_r(fuold.window(field), true);     // 50
  add_r(fvold.window(field), true);     // 51
  add_r(fwold.window(field), true);     // 52
  // Without suspended sediment the concentration is written as zeros and
  // read past.
  add_r((Cs_c.allocated() ? Cs_c : zero_field).window(field), true);  // 53
  add_r(zpc.window(nplan), true);       // 54
  add_r(zb0.window(nplan), true);       // 55
  add_r(ELB.window(nplan), true);       // 56
  add_r(zs_g.window(nplan), true);      // 57
  add_r(zb_g.window(nplan), true);      // 58
  add_r(dzb_old.window(fplan), true);   // 59
  add_r(us_bed.window(fplan), true);    // 60
  add_r(SDIST.window(row), false);      // 61
  return r;
}

// ---------------------------------------------------------------- writing

void right_align(std::string& out, const char* p, std::size_t n, int width) {
  if (n < std::size_t(width)) out.append(std::size_t(width) - n, ' ');
  out.append(p, n);
}

void append_hot_int(std::string& out, std::int32_t v) {
  char buf[16];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  const std::size_t n = std::size_t(res.ptr - buf);
  if (n > std::size_t(kIntWidth))
    out.append(std::size_t(kIntWidth), '*');
  else
    right_align(out, buf, n, kIntWidth);
}

void append_hot_real(std::string& out, double v) {
  char buf[64];
  if (std::isnan(v)) {
    right_align(out, "NaN", 3, kRealWidth);
    return;
  }
  if (std::isinf(v)) {
    if (v > 0)
      right_align(out, "Infinity", 8, kRealWidth);
    else
      right_align(out, "-Infinity", 9, kRealWidth);
    return;
  }
  // Fixed point with 8 decimals when it fits the field (at most six
  // characters before the point, the sign included).
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, kRealDecimals);
  std::size_t n = std::size_t(res.ptr - buf);
  if (n <= std::size_t(kRealWidth)) {
    right_align(out, buf, n, kRealWidth);
    return;
  }
  // Exponent form, 8 decimals where the width allows (a negative value with a
  // three-digit exponent keeps 7).
  for (int prec = kRealDecimals; prec >= 0; --prec) {
    res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, prec);
    n = std::size_t(res.ptr - buf);
    if (n <= std::size_t(kRealWidth)) {
      for (std::size_t c = 0; c < n; ++c)
        if (buf[c] == 'e') buf[c] = 'E';
      right_align(out, buf, n, kRealWidth);
      return;
    }
  }
  out.append(std::size_t(kRealWidth), '*');  // not reached for finite doubles
}

// The time step of the next step, after the arrays: exponent form with
// eight decimals (nine significant digits), in the same 15 characters,
// whatever its size, so that a small step keeps its precision.
void append_hot_step(std::string& out, double v) {
  char buf[64];
  if (!std::isfinite(v) || !(v > 0.0)) {
    append_hot_real(out, v);
    return;
  }
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, kRealDecimals);
  std::size_t n = std::size_t(res.ptr - buf);
  for (std::size_t c = 0; c < n; ++c)
    if (buf[c] == 'e') buf[c] = 'E';
  if (n > std::size_t(kRealWidth)) {  // a three-digit exponent: one decimal less
    append_hot_real(out, v);
    return;
  }
  right_align(out, buf, n, kRealWidth);
}

// Time step of the next step as the last restart file read holds it; NaN
// when the file ends after the arrays (files of earlier versions).
double g_restored_step = std::numeric_limits<double>::quiet_NaN();

[[noreturn]] void hot_write_stop(const std::string& what, const std::string& path) {
  const int err = errno;
  fatal_stop("Restart file " + what + ": " + path + (err != 0 ? std::string(": ") + std::strerror(err) : std::string()));
}

// ---------------------------------------------------------------- reading

struct HotReader {
  std::ifstream in;
  std::string path;
  std::string line;
  std::int64_t line_no = 0;

  [[noreturn]] void stop(const std::string& what) const {
    fatal_stop("Restart file " + what + ": " + path);
  }

  // Next line without its line end (LF or CR LF).
  void next_line(int record) {
    if (!std::getline(in, line))
      stop("ends early, after line " + std::to_string(line_no) + " (record " +
           std::to_string(record) + " of " + std::to_string(kRecords) + ")");
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }

  // Checks that the current line holds exactly m fields of width w; only
  // blanks may follow them.
  void check_line(int record, int m, int w) const {
    const std::size_t need = std::size_t(m) * std::size_t(w);
    bool ok = line.size() >= need;
    for (std::size_t c = need; ok && c < line.size(); ++c)
      if (line[c] != ' ' && line[c] != '\t') ok = false;
    // A short last line without its line end: the file was cut off there.
    if (!ok && line.size() < need && in.eof())
      stop("ends early, in line " + std::to_string(line_no) + " (record " +
           std::to_string(record) + " of " + std::to_string(kRecords) + ")");
    if (!ok) mismatch(record);
  }

  [[noreturn]] void mismatch(int record) const {
    stop("does not match this grid (record " + std::to_string(record) + ", line " +
         std::to_string(line_no) + ")");
  }

  std::string_view field(int p, int w) const {
    std::string_view f(line.data() + std::size_t(p) * std::size_t(w), std::size_t(w));
    while (!f.empty() && f.front() == ' ') f.remove_prefix(1);
    while (!f.empty() && f.back() == ' ') f.remove_suffix(1);
    return f;
  }

  std::int32_t parse_int(std::string_view f, int record) const {
    std::int32_t v = 0;
    if (!f.empty() && f.front() == '+') f.remove_prefix(1);
    auto res = std::from_chars(f.data(), f.data() + f.size(), v);
    if (f.empty() || res.ec != std::errc() || res.ptr != f.data() + f.size()) bad_value(record);
    return v;
  }

  double parse_real(std::string_view f, int record) const {
    // Either number form; a Fortran-style D exponent is taken as E.
    char buf[40];
    if (f.empty() || f.size() >= sizeof buf) bad_value(record);
    for (std::size_t c = 0; c < f.size(); ++c) buf[c] = (f[c] == 'D' || f[c] == 'd') ? 'E' : f[c];
    buf[f.size()] = '\0';
    char* end = nullptr;
    const double v = std::strtod(buf, &end);
    if (end != buf + f.size()) bad_value(record);
    return v;
  }

  [[noreturn]] void bad_value(int record) const {
    stop("holds a value that is not a number (record " + std::to_string(record) + ", line " +
         std::to_string(line_no) + ")");
  }

  // Reads one record of n values, ten a line, handing each value to put(idx).
  template <class Put>
  void read_values(int record, std::int64_t n, int w, bool is_int, Put put) {
    std::int64_t done = 0;
    while (done < n) {
      next_line(record);
      const int m = int(std::min<std::int64_t>(kPerLine, n - done));
      check_line(record, m, w);
      for (int p = 0; p < m; ++p, ++done) {
        const std::string_view f = field(p, w);
        if (is_int)
          put(done, double(0), parse_int(f, record));
        else
          put(done, parse_real(f, record), std::int32_t(0));
      }
    }
  }
};

// Element number idx of a section in storage order (i fastest, then j, k).
template <class T>
T& element(const View<T, 3>& v, std::int64_t idx) {
  const std::int64_t ni_ = v.box().extent(0), nj_ = v.box().extent(1);
  const int i = v.lo(0) + int(idx % ni_);
  const int j = v.lo(1) + int((idx / ni_) % nj_);
  const int k = v.lo(2) + int(idx / (ni_ * nj_));
  return v(i, j, k);
}

template <class T, class F>
void for_each_in_order(const View<T, 3>& v, F f) {
  for (int k = v.lo(2); k <= v.hi(2); ++k)
    for (int j = v.lo(1); j <= v.hi(1); ++j)
      for (int i = v.lo(0); i <= v.hi(0); ++i) f(v(i, j, k));
}

bool in_zero_field(const View<double, 3>& v) {
  const double* const p = v.base();
  return p != nullptr && p >= zero_field.data() && p < zero_field.data() + zero_field.size();
}

void read_hot_file(const std::string& path_arg, bool fields_only) {
  HotReader rd;
  rd.path = trim_right(path_arg);
  // A folder opens for reading on this platform and then reads as empty,
  // which would be reported as a file that ends early.
  std::error_code ec;
  if (std::filesystem::is_directory(rd.path, ec)) rd.stop("names a folder");
  errno = 0;
  rd.in.open(rd.path, std::ios::in | std::ios::binary);
  if (!rd.in) {
    const int err = errno;
    fatal_stop("Restart file could not be opened: " + rd.path +
               (err != 0 ? std::string(": ") + std::strerror(err) : std::string()));
  }
  print_line("==== DATA READING !!!!");

  // Record 1: the time.
  double t = 0.0;
  rd.read_values(1, 1, kRealWidth, false, [&](std::int64_t, double v, std::int32_t) { t = v; });

  const std::vector<HotRecord> records = hot_records();
  for (const HotRecord& rec : records) {
    // The terms that vanish on this grid share the store's array of zeros:
    // their records are read (the format keeps them) but not stored.
    const bool zeros = rec.is_int ? rec.iv.base() == absent_map_row.data() : in_zero_field(rec.rv);
    // A record of an array whose storage an earlier record already filled
    // (XP1, YP1 share that of XP, YP) is read past as well.
    bool again = false;
    for (const HotRecord& e : records) {
      if (&e == &rec) break;
      if (!rec.is_int && !e.is_int && e.rv.base() == rec.rv.base()) again = true;
    }
    const bool keep = (!fields_only || rec.fields_only_keeps) && !zeros && !again;
    const int w = rec.is_int ? kIntWidth : kRealWidth;
    if (rec.is_int && keep && is_driftwood_map(rec.iv)) {
      // A driftwood map is stored only when the file holds one.
      std::vector<std::int32_t> values(std::size_t(rec.count()), 0);
      rd.read_values(rec.number, rec.count(), w, true,
                     [&](std::int64_t idx, double, std::int32_t x) { values[std::size_t(idx)] = x; });
      if (std::any_of(values.begin(), values.end(), [](std::int32_t x) { return x != 0; }))
        for (std::size_t n = 0; n < values.size(); ++n) element(rec.iv, std::int64_t(n)) = values[n];
    } else if (rec.is_int) {
      const View<std::int32_t, 3>& v = rec.iv;
      rd.read_values(rec.number, rec.count(), w, true,
                     [&](std::int64_t idx, double, std::int32_t x) {
                       if (keep) element(v, idx) = x;
                     });
    } else {
      const View<double, 3>& v = rec.rv;
      rd.read_values(rec.number, rec.count(), w, false,
                     [&](std::int64_t idx, double x, std::int32_t) {
                       if (keep) element(v, idx) = x;
                     });
    }
  }

  // The time step of the next step may follow, alone on its line (files of
  // earlier versions end here). Nothing else but blank lines may follow: more
  // records or longer records mean a file from a bigger grid.
  double step = std::numeric_limits<double>::quiet_NaN();
  bool step_read = false;
  while (std::getline(rd.in, rd.line)) {
    ++rd.line_no;
    if (!rd.line.empty() && rd.line.back() == '\r') rd.line.pop_back();
    if (rd.line.find_first_not_of(" \t") == std::string::npos) continue;
    bool one_value = !step_read && rd.line.size() >= std::size_t(kRealWidth) &&
                     rd.line.find_first_not_of(" \t", std::size_t(kRealWidth)) == std::string::npos;
    if (one_value) {
      const std::string_view f = rd.field(0, kRealWidth);
      char buf[40];
      char* end = nullptr;
      if (!f.empty() && f.size() < sizeof buf) {
        std::memcpy(buf, f.data(), f.size());
        buf[f.size()] = '\0';
        step = std::strtod(buf, &end);
      }
      one_value = end == buf + f.size() && !f.empty();
    }
    if (!one_value)
      rd.stop("is longer than this grid's restart file (line " + std::to_string(rd.line_no) + ")");
    step_read = true;
  }
  g_restored_step = (std::isfinite(step) && step > 0.0) ? step : std::numeric_limits<double>::quiet_NaN();

  time = t;
  if (ITST == 0) time = 0.0;
  time0 = time;
}

}  // namespace

std::string hot_int_field(std::int32_t v) {
  std::string s;
  append_hot_int(s, v);
  return s;
}

std::string hot_real_field(double v) {
  std::string s;
  append_hot_real(s, v);
  return s;
}

void write_hot(const std::string& name) {
  const std::string path = out_file_path(trim_right(name));
  // Written under a name of this process, so that another process writing
  // the same name (another project with the same out_path and fname) never
  // writes into this file: each rename puts a whole file in place.
  const std::string tmp = path + ".tmp" + std::to_string(static_cast<long>(::getpid()));

  errno = 0;
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) hot_write_stop("could not be created", tmp);
  print_line("==== DATA WRITING !!!!");

  std::string buf;
  auto flush = [&]() {
    if (!buf.empty() && std::fwrite(buf.data(), 1, buf.size(), f) != buf.size()) {
      const int err = errno;
      std::fclose(f);
      std::remove(tmp.c_str());
      errno = err;
      hot_write_stop("could not be written", tmp);
    }
    buf.clear();
  };

  append_hot_real(buf, time);
  buf += '\n';

  for (const HotRecord& rec : hot_records()) {
    std::int64_t n = 0;
    if (rec.is_int) {
      bool fits = true;
      for_each_in_order(rec.iv, [&](const std::int32_t& x) {
        if (x < -999 || x > 9999) fits = false;
        append_hot_int(buf, x);
        if (++n % kPerLine == 0) buf += '\n';
      });
      if (!fits) {
        std::fclose(f);
        std::remove(tmp.c_str());
        fatal_stop("Restart file: a value of " + std::string(rec.iv.name()) +
                   " does not fit its 4-character field: " + tmp);
      }
    } else {
      for_each_in_order(rec.rv, [&](const double& x) {
        append_hot_real(buf, x);
        if (++n % kPerLine == 0) buf += '\n';
      });
    }
    if (n % kPerLine != 0) buf += '\n';
    if (buf.size() > (1u << 20)) flush();
  }
  // The time step the run takes next: with a step from the Courant
  // condition it was formed on the grid before the step's move, which the
  // file does not hold, so a resumed run takes it from here.
  append_hot_step(buf, dt);
  buf += '\n';
  flush();

  if (std::fflush(f) != 0 || std::ferror(f)) {
    const int err = errno;
    std::fclose(f);
    std::remove(tmp.c_str());
    errno = err;
    hot_write_stop("could not be written", tmp);
  }
  if (std::fclose(f) != 0) {
    const int err = errno;
    std::remove(tmp.c_str());
    errno = err;
    hot_write_stop("could not be written", tmp);
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    std::remove(tmp.c_str());
    errno = err;
    hot_write_stop("could not be renamed into place", path);
  }
}

void read_hot(const std::string& path) { read_hot_file(path, false); }

double hot_restored_step() { return g_restored_step; }

void read_hot_fields(const std::string& path) { read_hot_file(path, true); }

void hot_rebuild_weighted_sediment() {
  if (!rgdCs_c.allocated()) return;
  for (int k = rgdCs_c.lo(2); k <= rgdCs_c.hi(2); ++k)
    for (int j = rgdCs_c.lo(1); j <= rgdCs_c.hi(1); ++j)
      for (int i = rgdCs_c.lo(0); i <= rgdCs_c.hi(0); ++i) rgdCs_c(i, j, k) = rgd_c(i, j, k) * Cs_c(i, j, k);
}

}  // namespace fluvia
