// The results of a run: the three-dimensional grid and the result sets, and
// where each write of a set goes.
#include <cgnslib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "host/case_nodes.hpp"
#include "host/dezedav.hpp"
#include "host/layout.hpp"
#include "host/project_state.hpp"

namespace fluvia::host {

// ---------------------------------------------------------------------------
// Where the writes of a set go, and what gives way when one fails
// ---------------------------------------------------------------------------
//
// Every part of a result set (its solution, coordinates, fields, particles,
// end marks) is written by the same calls into two files:
//
//   the set file      set_NNNN.cgn in the results folder, under a temporary
//                     name until the set ends, then renamed: the durable
//                     copy, which the project file links once the set is
//                     published (publish_set, publish.cpp);
//   the final file    whole.cgn there, built alongside while it is sound: a
//                     shortcut for the close, never needed for safety.
//
// The rules, all of them here:
//   - Room goes to the set file first: when a write lacks room there, the
//     final file is given up to make it (set_room).
//   - A write the set file cannot take (no room, or the write itself
//     failed) fails the set: its temporary file is removed, the final file
//     given up (it holds a part of a solution no step will list), and every
//     later call of the set and its end report the same failure (fail_set).
//     The file is closed when the failure was found before HDF5 wrote
//     anything, abandoned otherwise.
//   - The final file is given up, the set going on, when it lacks room for
//     a write (whole_room) or a write into it fails (then abandoned, not
//     closed).
//   - A set that ends but whose file cannot be completed and renamed into
//     place, or that cannot be published, is not listed; the final file is
//     given up with it.
//   - A set still open at the close is dropped, and the final file with it.
// The close puts the final file in place when it is still sound, and
// otherwise resolves the project file's links (publish_final).

void drop_whole(bool abandon) {
  if (g_whole.fn >= 0 && !abandon) cg_close(g_whole.fn);
  if (g_whole.fn >= 0 || g_whole.ok) std::remove(whole_file().c_str());
  g_whole.fn = -1;
  g_whole.ok = false;
}

void drop_open_set() {
  if (!g_set) return;
  // A set whose write failed is already closed or abandoned.
  if (!g_set->failed) cg_close(g_set->fn);
  std::remove(tmp_name(set_file(g_set->no)).c_str());
  drop_whole();
  g_set.reset();
}

namespace {

// The final file starts with the first set: the case and the grid. It
// needs their room again; without it the close resolves the links instead.
// One left by a killed run is not part of its results.
void start_whole(std::uint64_t grid_bytes) {
  cgsize_t size[9] = {g_run.nx, g_run.ny, g_run.nz, g_run.nx - 1, g_run.ny - 1, g_run.nz - 1,
                      0,        0,        0};
  int C = 0;
  const std::string w = whole_file();
  std::remove(w.c_str());
  int afn = -1;
  if (no_room(w, file_bytes(g_project.path) + grid_bytes).empty() &&
      cg_open(w.c_str(), CG_MODE_WRITE, &afn) == CG_OK) {
    g_whole.fn = afn;
    g_whole.ok =
        write_case_nodes(afn, g_project.cas, &g_whole.CB).empty() &&
        cg_base_write(afn, layout::result_base, 3, 3, &g_whole.B) == CG_OK &&
        cg_simulation_type_write(afn, g_whole.B, CGNS_ENUMV(TimeAccurate)) == CG_OK &&
        cg_zone_write(afn, g_whole.B, layout::result_zone, size, CGNS_ENUMV(Structured),
                      &g_whole.Z) == CG_OK &&
        cg_coord_write(afn, g_whole.B, g_whole.Z, CGNS_ENUMV(RealDouble), "CoordinateX",
                       g_run.gx.data(), &C) == CG_OK &&
        cg_coord_write(afn, g_whole.B, g_whole.Z, CGNS_ENUMV(RealDouble), "CoordinateY",
                       g_run.gy.data(), &C) == CG_OK &&
        cg_coord_write(afn, g_whole.B, g_whole.Z, CGNS_ENUMV(RealDouble), "CoordinateZ",
                       g_run.gz.data(), &C) == CG_OK;
    if (!g_whole.ok) drop_whole(true);
  }
}

// Starts set `n`: its file under its temporary name with the set's
// solution, and the same solution in the final file.
std::int32_t open_set(int n) {
  const std::string tmp = tmp_name(set_file(n));
  std::remove(tmp.c_str());
  if (std::string e = no_room(tmp, 0, set_file(n)); !e.empty()) return fail("cannot write " + e);
  int fn = -1, B = 0, Z = 0, S = 0;
  cgsize_t size[9] = {g_run.nx, g_run.ny, g_run.nz, g_run.nx - 1, g_run.ny - 1, g_run.nz - 1,
                      0,        0,        0};
  if (std::string e = open_new(tmp, fn); !e.empty()) return fail(e);
  errno = 0;
  if (cg_base_write(fn, layout::result_base, 3, 3, &B) ||
      cg_zone_write(fn, B, layout::result_zone, size, CGNS_ENUMV(Structured), &Z) ||
      cg_sol_write(fn, B, Z, numbered(layout::sol_prefix, n).c_str(), CGNS_ENUMV(Vertex), &S)) {
    const std::int32_t status = fail("cannot write " + set_file(n) + ": " + write_reason(errno));
    std::remove(tmp.c_str());  // abandoned, not closed
    return status;
  }
  SetInProgress s;
  s.no = n;
  s.fn = fn;
  s.sol = S;
  if (g_whole.ok &&
      cg_sol_write(g_whole.fn, g_whole.B, g_whole.Z, numbered(layout::sol_prefix, n).c_str(),
                   CGNS_ENUMV(Vertex), &s.whole_sol) != CG_OK)
    drop_whole(true);
  g_set = std::move(s);
  return ok();
}

// Gives up the set being written after a failed write into its file (see
// the rules above). Returns the failure's status.
std::int32_t fail_set(const std::string& why, bool abandon) {
  SetInProgress& s = *g_set;
  if (!s.failed) {
    if (!abandon) cg_close(s.fn);
    std::remove(tmp_name(set_file(s.no)).c_str());
    s.failed = true;
    s.error = why;
    drop_whole();  // it holds a part of a solution that no step will list
  }
  return fail(s.error);
}

// Room for a write of `bytes` into the set file; the final file built
// alongside goes first when that makes the room.
std::string set_room(std::uint64_t bytes) {
  const std::string tmp = tmp_name(set_file(g_set->no)), shown = set_file(g_set->no);
  std::string e = no_room(tmp, bytes, shown);
  if (!e.empty() && g_whole.fn >= 0) {
    drop_whole();
    e = no_room(tmp, bytes, shown);
  }
  return e;
}

// Room for the same write into the final file; it is given up otherwise.
bool whole_room(std::uint64_t bytes) {
  if (g_whole.ok && !no_room(whole_file(), bytes).empty()) drop_whole();
  return g_whole.ok;
}

// Writes one part of the set, about `bytes` long, into the set file and
// then into the final file, by the same calls:
// `write(fn, B, Z, sol, pbase)` with the file, its result base and zone,
// the set's solution there and its particle base (which the call may set).
template <class Write>
std::int32_t write_set_part(std::uint64_t bytes, Write&& write) {
  SetInProgress& s = *g_set;
  if (std::string e = set_room(bytes); !e.empty()) return fail_set("cannot write " + e, false);
  errno = 0;
  if (!write(s.fn, 1, 1, s.sol, s.pbase)) {
    const int err = errno;
    return fail_set("cannot write " + set_file(s.no) + ": " + write_reason(err), true);
  }
  if (whole_room(bytes) && !write(g_whole.fn, g_whole.B, g_whole.Z, s.whole_sol, s.whole_pbase))
    drop_whole(true);
  return ok();
}

// One set's coordinates.
bool write_set_grid(int fn, int B, int Z, const double* x, const double* y, const double* z) {
  int G = 0;
  cgsize_t dims[3] = {g_run.nx, g_run.ny, g_run.nz};
  return cg_grid_write(fn, B, Z, numbered(layout::grid_prefix, g_set->no).c_str(), &G) == CG_OK &&
         cg_goto(fn, B, "Zone_t", Z, "GridCoordinates_t", G, "end") == CG_OK &&
         cg_array_write("CoordinateX", CGNS_ENUMV(RealDouble), 3, dims, x) == CG_OK &&
         cg_array_write("CoordinateY", CGNS_ENUMV(RealDouble), 3, dims, y) == CG_OK &&
         cg_array_write("CoordinateZ", CGNS_ENUMV(RealDouble), 3, dims, z) == CG_OK;
}

// The count changes from set to set, so each set's particles get a base of
// their own: points (one-node cells) valid at the set's time. Returns the
// base, 0 on failure.
int write_set_particles(int fn, std::int32_t n, const double* x, const double* y,
                        const double* z) {
  int B = 0, Z = 0, C = 0, S = 0;
  cgsize_t size[3] = {n, n, 0};
  std::vector<cgsize_t> conn(static_cast<std::size_t>(n));
  for (std::int32_t k = 0; k < n; ++k) conn[static_cast<std::size_t>(k)] = k + 1;
  if (cg_base_write(fn, numbered(layout::particle_prefix, g_set->no).c_str(), 1, 3, &B) ||
      cg_simulation_type_write(fn, B, CGNS_ENUMV(TimeAccurate)) ||
      cg_zone_write(fn, B, layout::particle_zone, size, CGNS_ENUMV(Unstructured), &Z) ||
      cg_coord_write(fn, B, Z, CGNS_ENUMV(RealDouble), "CoordinateX", x, &C) ||
      cg_coord_write(fn, B, Z, CGNS_ENUMV(RealDouble), "CoordinateY", y, &C) ||
      cg_coord_write(fn, B, Z, CGNS_ENUMV(RealDouble), "CoordinateZ", z, &C) ||
      cg_section_write(fn, B, Z, "Points", CGNS_ENUMV(NODE), 1, n, 0, conn.data(), &S))
    return 0;
  return B;
}

// The set's time stays with its solution too, so the series can be rebuilt
// from the set files alone; a particle base gets its one-step time.
bool write_set_end(int fn, int B, int Z, int sol, int pbase, double t) {
  bool good = cg_goto(fn, B, "Zone_t", Z, "FlowSolution_t", sol, "end") == CG_OK &&
              cg_descriptor_write(layout::time_descriptor, real_text(t).c_str()) == CG_OK;
  if (good && pbase != 0) {
    cgsize_t one = 1;
    good = cg_biter_write(fn, pbase, layout::base_iter, 1) == CG_OK &&
           cg_goto(fn, pbase, "BaseIterativeData_t", 1, "end") == CG_OK &&
           cg_array_write(layout::time_values, CGNS_ENUMV(RealDouble), 1, &one, &t) == CG_OK;
  }
  return good;
}

// Ends the files of set `s` (no longer in progress, its writes all
// succeeded), valid at time `t`: the end marks, the close and the rename of
// the set file, then the end marks in the final file. The first set of the
// run makes the earlier results give way before its file takes its name.
std::int32_t end_set_files(const SetInProgress& s, double t) {
  const std::string f = set_file(s.no), tmp = tmp_name(f);
  std::string why = no_room(tmp, 0, f);
  errno = 0;
  if (!why.empty())
    cg_close(s.fn);
  else if (!write_set_end(s.fn, 1, 1, s.sol, s.pbase, t))
    why = f + ": " + write_reason(errno);
  else if (cg_close(s.fn) != CG_OK)
    why = f + ": " + write_reason(errno);
  if (why.empty() && !g_run.grid3d && take_over_results() != 0) {
    const std::string e = g_error;
    std::remove(tmp.c_str());
    const std::int32_t status = fail(e);
    drop_whole();
    return status;
  }
  if (why.empty() && std::rename(tmp.c_str(), f.c_str()) != 0) why = f + ": " + std::strerror(errno);
  if (!why.empty()) {
    std::remove(tmp.c_str());
    const std::int32_t status = fail("cannot write " + why);
    drop_whole();  // it holds a solution that no step will list
    return status;
  }
  if (g_whole.ok &&
      !write_set_end(g_whole.fn, g_whole.B, g_whole.Z, s.whole_sol, s.whole_pbase, t))
    drop_whole(true);
  return ok();
}

// ---------------------------------------------------------------------------
// The run's grid and its sets
// ---------------------------------------------------------------------------

// The first result set of a run: the three-dimensional grid goes into its
// file, under a temporary name, and the final file built alongside starts.
// The earlier run's results stay, listed in the project file, until this
// set is complete (take_over_results).
std::int32_t start_results() {
  std::error_code ec;
  std::filesystem::create_directories(results_dir(), ec);
  if (ec) return fail("cannot write " + results_dir() + ": " + ec.message());
  const std::string f = grid_file(), tmp = tmp_name(f);
  const std::uint64_t grid_bytes = 3 * 8 * static_cast<std::uint64_t>(g_run.nx) * g_run.ny * g_run.nz;
  int fn = -1, B = 0, Z = 0, C = 0;
  cgsize_t size[9] = {g_run.nx, g_run.ny, g_run.nz, g_run.nx - 1, g_run.ny - 1, g_run.nz - 1,
                      0,        0,        0};
  if (g_run.grid_written) return ok();  // an earlier attempt at the first set wrote it
  if (std::string e = no_room(tmp, grid_bytes, f); !e.empty()) return fail("cannot write " + e);
  if (std::string e = open_new(tmp, fn); !e.empty()) return fail(e);
  errno = 0;
  const bool good =
      cg_base_write(fn, layout::result_base, 3, 3, &B) == CG_OK &&
      cg_zone_write(fn, B, layout::result_zone, size, CGNS_ENUMV(Structured), &Z) == CG_OK &&
      cg_coord_write(fn, B, Z, CGNS_ENUMV(RealDouble), "CoordinateX", g_run.gx.data(), &C) ==
          CG_OK &&
      cg_coord_write(fn, B, Z, CGNS_ENUMV(RealDouble), "CoordinateY", g_run.gy.data(), &C) ==
          CG_OK &&
      cg_coord_write(fn, B, Z, CGNS_ENUMV(RealDouble), "CoordinateZ", g_run.gz.data(), &C) ==
          CG_OK;
  const int err = errno;
  const std::string e = cg_get_error();
  // A file whose write failed is abandoned, not closed (see H5dont_atexit).
  if (!good || cg_close(fn) != CG_OK) {
    std::remove(tmp.c_str());
    return fail("cannot write " + f + ": " + (good ? e : write_reason(err)));
  }
  g_run.grid_written = true;
  start_whole(grid_bytes);
  std::vector<double>().swap(g_run.gx);
  std::vector<double>().swap(g_run.gy);
  std::vector<double>().swap(g_run.gz);
  return ok();
}

bool set_usable(std::int32_t fid, std::int32_t& status) {
  if (!can_write(fid) || !g_set) {
    status = fail("no open result set");
    return false;
  }
  if (g_set->failed) {
    status = fail(g_set->error);
    return false;
  }
  return true;
}

}  // namespace

}  // namespace fluvia::host

namespace fluvia {

using namespace host;

void CG_KOVA_WRITE_GRID3D_COORDS_F2C(std::int32_t fid, std::int32_t nx, std::int32_t ny,
                                     std::int32_t nz, const double* x, const double* y,
                                     const double* z, std::int32_t& status) {
  if (!can_write(fid)) {
    status = fail("project file not open for a run");
    return;
  }
  if (nx < 2 || ny < 2 || nz < 2 || !x || !y || !z) {
    status = fail("the three-dimensional grid needs at least 2 nodes in every direction");
    return;
  }
  if (g_set || !g_run.times.empty() || g_run.grid3d) {
    status = fail("the three-dimensional grid comes before the result sets");
    return;
  }
  // Kept until the first result set, which writes it beside the earlier
  // results; they stay until that set is complete.
  const std::size_t n = static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny) *
                        static_cast<std::size_t>(nz);
  g_run.gx.assign(x, x + n);
  g_run.gy.assign(y, y + n);
  g_run.gz.assign(z, z + n);
  g_run.nx = nx;
  g_run.ny = ny;
  g_run.nz = nz;
  g_run.grid_pending = true;
  status = ok();
}

void CG_KOVA_WRITE_SOL_START_F2C(std::int32_t fid, std::int32_t& status) {
  if (!can_write(fid) || !(g_run.grid3d || g_run.grid_pending)) {
    status = fail("no result grid to write a result set on");
    return;
  }
  if (g_set) {
    status = fail("a result set is already open");
    return;
  }
  if (g_run.grid_pending && (status = start_results()) != 0) return;
  status = open_set(g_run.set_numbers.empty() ? 1 : g_run.set_numbers.back() + 1);
}

void CG_KOVA_WRITE_SOL_TIME_F2C(std::int32_t fid, double t, std::int32_t& status) {
  if (!set_usable(fid, status)) return;
  g_set->has_time = true;
  g_set->time = t;
  status = ok();
}

void CG_KOVA_WRITE_SOL_GRID3D_COORDS_F2C(std::int32_t fid, const double* x, const double* y,
                                         const double* z, std::int32_t& status) {
  if (!set_usable(fid, status)) return;
  if (!x || !y || !z || g_set->grid) {
    status = fail(g_set->grid ? "coordinates already written in this set" : "no coordinates");
    return;
  }
  const std::uint64_t bytes = 3 * 8 * static_cast<std::uint64_t>(g_run.nx) * g_run.ny * g_run.nz;
  status = write_set_part(bytes, [&](int fn, int B, int Z, int, int&) {
    return write_set_grid(fn, B, Z, x, y, z);
  });
  if (status == 0) g_set->grid = true;
}

void CG_KOVA_WRITE_SOL_NODE_REAL_F2C(std::int32_t fid, const char* name, const double* values,
                                     std::int32_t& status, std::int64_t name_len) {
  if (!set_usable(fid, status)) return;
  const std::string n = arg_text(name, name_len);
  if (!valid_name(n) || values == nullptr) {
    status = fail("bad field name \"" + n + "\"");
    return;
  }
  const std::uint64_t bytes = 8 * static_cast<std::uint64_t>(g_run.nx) * g_run.ny * g_run.nz;
  status = write_set_part(bytes, [&](int fn, int B, int Z, int sol, int&) {
    int F = 0;
    return cg_field_write(fn, B, Z, sol, CGNS_ENUMV(RealDouble), n.c_str(), values, &F) == CG_OK;
  });
}

void CG_KOVA_WRITE_SOL_BASEITERATIVE_REAL_F2C(std::int32_t fid, const char* name, double value,
                                              std::int32_t& status, std::int64_t name_len) {
  if (!set_usable(fid, status)) return;
  const std::string n = arg_text(name, name_len);
  if (!valid_name(n) || n == layout::time_values || n == "NumberOfSteps") {
    status = fail("bad value name \"" + n + "\"");
    return;
  }
  g_set->iter[n] = value;
  status = ok();
}

void CG_KOVA_WRITE_SOL_PARTICLE_POS3D_F2C(std::int32_t fid, std::int32_t n, const double* x,
                                          const double* y, const double* z,
                                          std::int32_t& status) {
  if (!set_usable(fid, status)) return;
  if (n < 0 || (n > 0 && (!x || !y || !z))) {
    status = fail("bad particles");
    return;
  }
  if (g_set->pbase != 0) {
    status = fail("particles already written in this result set");
    return;
  }
  if (n == 0) {  // nothing to show; a zone without cells would upset viewers
    status = ok();
    return;
  }
  const std::uint64_t bytes = 4 * 8 * static_cast<std::uint64_t>(n);
  status = write_set_part(bytes, [&](int fn, int, int, int, int& pbase) {
    pbase = write_set_particles(fn, n, x, y, z);
    return pbase != 0;
  });
}

void CG_KOVA_WRITE_SOL_END_F2C(std::int32_t fid, std::int32_t& status) {
  if (!can_write(fid) || !g_set) {
    status = fail("no open result set");
    return;
  }
  const SetInProgress s = std::move(*g_set);
  g_set.reset();
  if (s.failed) {  // already closed or abandoned, its file removed
    status = fail(s.error);
    return;
  }
  const double t = s.has_time ? s.time : (g_run.times.empty() ? 0.0 : g_run.times.back());
  if ((status = end_set_files(s, t)) != 0) return;
  // Register the completed set, then publish the new version of the project;
  // a set that could not be published is not registered (the next set would
  // otherwise list a solution the project file does not link).
  RunResults& r = g_run;
  const std::size_t before = r.times.size();
  const auto iter_before = r.iter_values;
  const std::size_t particles_before = r.particle_sets.size();
  r.times.push_back(t);
  r.set_numbers.push_back(s.no);
  r.set_has_grid.push_back(s.grid);
  if (s.pbase != 0) r.particle_sets.push_back(s.no);
  const double missing = std::numeric_limits<double>::quiet_NaN();
  for (const auto& [name, v] : s.iter)
    if (!r.iter_values.count(name)) r.iter_values[name].assign(before, missing);
  for (auto& [name, v] : r.iter_values) {
    const auto it = s.iter.find(name);
    v.push_back(it == s.iter.end() ? missing : it->second);
  }
  status = publish_set();
  if (status != 0) {
    drop_whole();  // it holds a solution that no step will list
    r.times.resize(before);
    r.set_numbers.resize(before);
    r.set_has_grid.resize(before);
    r.particle_sets.resize(particles_before);
    r.iter_values = iter_before;
  }
}

}  // namespace fluvia
