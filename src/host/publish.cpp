// New versions of the project file. The project file is never changed in
// place while a run goes on: every version is written under a temporary
// name and put in place by a rename (replace_project), so a run killed at
// any moment leaves the previous version or the new one, each complete.
//
//   publish_set        at the end of every set: a byte copy of the current
//                      version plus the new set's links, then "iter.cgn"
//   publish            a version written afresh from the case, the grid and
//                      the completed sets (when the earlier results go)
//   take_over_results  the first set of a run is complete: the earlier
//                      results make way for this run's
//   publish_final      at the close: the final file built alongside, or else
//                      every link resolved into one self-contained file
#include <cgns_io.h>
#include <cgnslib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "host/case_nodes.hpp"
#include "host/layout.hpp"
#include "host/project_state.hpp"

namespace fluvia::host {

// Writes the iterative data of the run into the open new version `fn`:
// base "Result" (B, zone Z) and the case base (CB).
static bool write_iterative_data(int fn, int B, int Z, int CB) {
  const int n = static_cast<int>(g_run.times.size());
  cgsize_t len = n;
  if (cg_biter_write(fn, B, layout::base_iter, n)) return false;
  if (cg_goto(fn, B, "BaseIterativeData_t", 1, "end")) return false;
  if (cg_array_write(layout::time_values, CGNS_ENUMV(RealDouble), 1, &len, g_run.times.data()))
    return false;
  for (const auto& [name, v] : g_run.iter_values)
    if (cg_array_write(name.c_str(), CGNS_ENUMV(RealDouble), 1, &len, v.data())) return false;
  // Which grid and which solution belong to each step, 32 blank-padded
  // characters per name.
  if (cg_ziter_write(fn, B, Z, layout::zone_iter)) return false;
  if (cg_goto(fn, B, "Zone_t", Z, "ZoneIterativeData_t", 1, "end")) return false;
  std::string sols, grids;
  for (int k = 0; k < n; ++k) {
    const auto u = static_cast<std::size_t>(k);
    std::string a = numbered(layout::sol_prefix, g_run.set_numbers[u]);
    std::string b = g_run.set_has_grid[u] ? numbered(layout::grid_prefix, g_run.set_numbers[u])
                                       : std::string("GridCoordinates");
    a.resize(32, ' ');
    b.resize(32, ' ');
    sols += a;
    grids += b;
  }
  cgsize_t dims[2] = {32, n};
  if (cg_array_write("FlowSolutionPointers", CGNS_ENUMV(Character), 2, dims, sols.data()) ||
      cg_array_write("GridCoordinatesPointers", CGNS_ENUMV(Character), 2, dims, grids.data()))
    return false;
  // The case base carries the same times, so that a reader merging the
  // bases' time lists shows the plan grid at every step.
  if (cg_biter_write(fn, CB, layout::base_iter, n)) return false;
  if (cg_goto(fn, CB, "BaseIterativeData_t", 1, "end")) return false;
  return cg_array_write(layout::time_values, CGNS_ENUMV(RealDouble), 1, &len, g_run.times.data()) ==
         CG_OK;
}

// Writes a new version of the project file (case, links to the grid and
// the completed sets, iterative data) and puts it in place by a rename.
std::int32_t publish() {
  const std::string tmp = tmp_name(g_project.path);
  std::remove(tmp.c_str());
  if (std::string e = no_room(tmp, file_bytes(g_project.path), g_project.path); !e.empty())
    return fail("cannot write " + e);
  int fn = -1;
  if (std::string e = open_new(tmp, fn); !e.empty()) return fail(e);
  int CB = 0;
  std::string err = write_case_nodes(fn, g_project.cas, &CB);
  if (err.empty() && g_run.grid3d) {
    int B = 0, Z = 0;
    cgsize_t size[9] = {g_run.nx, g_run.ny, g_run.nz, g_run.nx - 1, g_run.ny - 1, g_run.nz - 1, 0, 0, 0};
    bool good = cg_base_write(fn, layout::result_base, 3, 3, &B) == CG_OK &&
                cg_simulation_type_write(fn, B, CGNS_ENUMV(TimeAccurate)) == CG_OK &&
                cg_zone_write(fn, B, layout::result_zone, size, CGNS_ENUMV(Structured), &Z) ==
                    CG_OK &&
                cg_goto(fn, B, "Zone_t", Z, "end") == CG_OK;
    const std::string in_file = std::string("/") + layout::result_base + "/" + layout::result_zone;
    if (good)
      good = cg_link_write("GridCoordinates", grid_file_rel().c_str(),
                           (in_file + "/GridCoordinates").c_str()) == CG_OK;
    for (std::size_t k = 0; good && k < g_run.set_numbers.size(); ++k) {
      const int n = g_run.set_numbers[k];
      const std::string sol = numbered(layout::sol_prefix, n);
      good = cg_link_write(sol.c_str(), set_file_rel(n).c_str(), (in_file + "/" + sol).c_str()) ==
             CG_OK;
      if (good && g_run.set_has_grid[k]) {
        const std::string g = numbered(layout::grid_prefix, n);
        good = cg_link_write(g.c_str(), set_file_rel(n).c_str(), (in_file + "/" + g).c_str()) ==
               CG_OK;
      }
    }
    if (good && !g_run.times.empty()) good = write_iterative_data(fn, B, Z, CB);
    if (!good) err = std::string("results: ") + cg_get_error();
  }
  if (cg_close(fn) != CG_OK && err.empty()) err = std::string("close: ") + cg_get_error();
  // The particle bases of the sets live in the set files; link them at the
  // root of the new version.
  if (err.empty() && !g_run.particle_sets.empty()) {
    int cg = -1;
    double root = 0.0, id = 0.0;
    if (cgio_open_file(tmp.c_str(), CGIO_MODE_MODIFY, CGIO_FILE_NONE, &cg) != 0 ||
        cgio_get_root_id(cg, &root) != 0) {
      err = "cannot link the particles";
    } else {
      for (int n : g_run.particle_sets) {
        const std::string b = numbered(layout::particle_prefix, n);
        if (cgio_create_link(cg, root, b.c_str(), set_file_rel(n).c_str(), ("/" + b).c_str(),
                             &id) != 0)
          err = "cannot link the particles";
      }
    }
    if (cg >= 0) cgio_close_file(cg);
  }
  if (err.empty() && !replace_project(tmp))
    err = "cannot replace " + g_project.path + ": " + std::strerror(errno);
  if (!err.empty()) {
    std::remove(tmp.c_str());
    return fail(err);
  }
  return ok();
}

// Writes the iterative data of the completed sets into "iter.cgn" of the
// results folder (temporary name, then a rename), laid out as in the project
// file, so that the project file links to them.
static std::string write_iter_file() {
  const std::string f = iter_file(), tmp = tmp_name(f);
  std::remove(tmp.c_str());
  if (std::string e = no_room(tmp, 128 * (g_run.times.size() + 1) * (g_run.iter_values.size() + 3), f);
      !e.empty())
    return "cannot write " + e;
  int fn = -1, CB = 0, B = 0, Z = 0;
  cgsize_t size[9] = {g_run.nx, g_run.ny, g_run.nz, g_run.nx - 1, g_run.ny - 1, g_run.nz - 1, 0, 0, 0};
  if (std::string e = open_new(tmp, fn); !e.empty()) return e;
  errno = 0;
  bool good = cg_base_write(fn, layout::case_base, 2, 3, &CB) == CG_OK &&
              cg_base_write(fn, layout::result_base, 3, 3, &B) == CG_OK &&
              cg_zone_write(fn, B, layout::result_zone, size, CGNS_ENUMV(Structured), &Z) ==
                  CG_OK &&
              write_iterative_data(fn, B, Z, CB);
  int err = errno;
  const std::string e = cg_get_error();
  bool placed = false;
  if (cg_close(fn) == CG_OK && good) {
    placed = std::rename(tmp.c_str(), f.c_str()) == 0;
    if (!placed) err = errno;
  } else if (err == 0) {
    err = errno;
  }
  if (!placed) {
    std::remove(tmp.c_str());
    return "cannot write " + f + ": " + (err != 0 ? std::string(std::strerror(err)) : e);
  }
  return {};
}

// Publishes the set just completed at a cost that hardly grows with the
// number of sets before it. The project file is copied byte for byte under a
// temporary name, the copy gets links to the new set's nodes, and a rename
// puts it in place; the project file itself is never modified. The
// iterative data (the list of steps) live in "iter.cgn", linked from the
// project file under one fixed name and replaced by a rename of their own
// after the new version is in place. A kill between the two renames leaves
// the new set linked but not yet listed: every step listed is always there.
// (The first set writes "iter.cgn" before the version that links it.)
std::int32_t publish_set() {
  const int n = g_run.set_numbers.back();
  const bool first = g_run.set_numbers.size() == 1;
  if (first) {
    if (std::string e = write_iter_file(); !e.empty()) return fail(e);
  }
  const std::string tmp = tmp_name(g_project.path);
  if (std::string e = no_room(tmp, file_bytes(g_project.path), g_project.path); !e.empty())
    return fail("cannot write " + e);
  std::error_code ec;
  std::filesystem::copy_file(g_project.path, tmp, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) {
    std::remove(tmp.c_str());
    return fail("cannot copy " + g_project.path + ": " + ec.message());
  }
  // The copy has the project file's permissions, which may deny its owner
  // the writing (a file its group may write): the copy is this process's
  // own until it is put in place, with those permissions again.
  ::chmod(tmp.c_str(), (g_project.perms | S_IRUSR | S_IWUSR) & 07777);
  const std::string zone_path = std::string("/") + layout::result_base + "/" + layout::result_zone;
  const std::string set_rel = set_file_rel(n), iter_rel = iter_file_rel();
  int cg = -1;
  double root = 0.0, cbase = 0.0, rbase = 0.0, zone = 0.0, id = 0.0;
  bool good = cgio_open_file(tmp.c_str(), CGIO_MODE_MODIFY, CGIO_FILE_NONE, &cg) == 0 &&
              cgio_get_root_id(cg, &root) == 0 &&
              cgio_get_node_id(cg, root, layout::case_base, &cbase) == 0 &&
              cgio_get_node_id(cg, root, layout::result_base, &rbase) == 0 &&
              cgio_get_node_id(cg, rbase, layout::result_zone, &zone) == 0;
  // A node of that name is there only when an earlier attempt at this set
  // failed half-way: replace it.
  const auto link = [&](double parent, const std::string& name, const std::string& file,
                        const std::string& target) {
    if (good && cgio_get_node_id(cg, parent, name.c_str(), &id) == 0)
      good = cgio_delete_node(cg, parent, id) == 0;
    if (good)
      good = cgio_create_link(cg, parent, name.c_str(), file.c_str(), target.c_str(), &id) == 0;
  };
  const std::string sol = numbered(layout::sol_prefix, n);
  link(zone, sol, set_rel, zone_path + "/" + sol);
  if (g_run.set_has_grid.back()) {
    const std::string g = numbered(layout::grid_prefix, n);
    link(zone, g, set_rel, zone_path + "/" + g);
  }
  if (!g_run.particle_sets.empty() && g_run.particle_sets.back() == n) {
    const std::string b = numbered(layout::particle_prefix, n);
    link(root, b, set_rel, "/" + b);
  }
  if (first) {
    link(rbase, layout::base_iter, iter_rel,
         std::string("/") + layout::result_base + "/" + layout::base_iter);
    link(zone, layout::zone_iter, iter_rel, zone_path + "/" + layout::zone_iter);
    link(cbase, layout::base_iter, iter_rel,
         std::string("/") + layout::case_base + "/" + layout::base_iter);
  }
  if (cg >= 0 && cgio_close_file(cg) != 0) good = false;
  if (good) good = replace_project(tmp);
  if (!good) {
    const int err = errno;
    std::remove(tmp.c_str());
    return fail("cannot publish result set " + std::to_string(n) + " in " + g_project.path + ": " +
                write_reason(err));
  }
  if (!first) {
    if (std::string e = write_iter_file(); !e.empty()) return fail(e);
  }
  return ok();
}

// The first result set of the run is complete (its file written under its
// temporary name): the earlier results make way. The project file first
// drops them (a version with the case alone), then their files go, then
// this run's grid takes its name and a version linking it replaces the
// project file. A kill at any point leaves a project file whose listed
// sets are all there: the earlier ones until the first version, none of
// the earlier ones after it.
std::int32_t take_over_results() {
  if (g_run.earlier) {
    if (const std::int32_t s = publish(); s != 0) return s;
    g_run.earlier = false;
  }
  remove_results_dir(true);
  std::error_code ec;
  std::filesystem::create_directories(results_dir(), ec);
  const std::string f = grid_file(), tmp = tmp_name(f);
  if (std::rename(tmp.c_str(), f.c_str()) != 0)
    return fail("cannot write " + f + ": " + std::strerror(errno));
  g_run.grid3d = true;
  g_run.grid_pending = false;
  g_run.grid_written = false;
  return publish();
}

// Finishes the final file built alongside: the step list, a check that it
// opens, then a rename over the project file.
static bool finish_whole() {
  if (g_whole.fn < 0 || !g_whole.ok) return false;
  bool good =
      g_run.times.empty() || write_iterative_data(g_whole.fn, g_whole.B, g_whole.Z, g_whole.CB);
  good = cg_close(g_whole.fn) == CG_OK && good;
  g_whole.fn = -1;
  const std::string f = whole_file();
  int fn = -1;
  if (good) good = cg_open(f.c_str(), CG_MODE_READ, &fn) == CG_OK;
  if (good) cg_close(fn);
  if (good) good = replace_project(f);
  if (!good) {
    std::remove(f.c_str());
    g_whole.ok = false;
    return false;
  }
  remove_results_dir();
  return true;
}

// Copies the project file with every link resolved into one self-contained
// file and puts it in place; the results folder is then no longer needed.
bool consolidate() {
  const std::string tmp = tmp_name(g_project.path);
  std::remove(tmp.c_str());
  // The copy holds the project file and every result file it links.
  std::uint64_t bytes = file_bytes(g_project.path);
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(results_dir(), ec))
    if (e.path().filename() != "whole.cgn") bytes += file_bytes(e.path().string());
  if (!no_room(tmp, bytes).empty()) return false;
  int in = -1, out = -1;
  bool good = false;
  if (cgio_open_file(g_project.path.c_str(), CGIO_MODE_READ, CGIO_FILE_NONE, &in) == 0) {
    if (cgio_open_file(tmp.c_str(), CGIO_MODE_WRITE, CGIO_FILE_HDF5, &out) == 0) {
      good = cgio_copy_file(in, out, 1) == 0;
      good = cgio_close_file(out) == 0 && good;
    }
    cgio_close_file(in);
  }
  if (good) {
    // Check the copy before it replaces the linked version.
    int fn = -1;
    good = cg_open(tmp.c_str(), CG_MODE_READ, &fn) == CG_OK;
    if (good) cg_close(fn);
  }
  if (good) good = replace_project(tmp);
  if (!good) {
    std::remove(tmp.c_str());
    return false;
  }
  remove_results_dir();
  return true;
}

// The close of a run with results: the final file built alongside goes in
// place when it is sound; otherwise it is given up and the project file's
// links are resolved into one self-contained file instead.
bool publish_final() {
  if (finish_whole()) return true;
  drop_whole();
  return consolidate();
}

}  // namespace fluvia::host
