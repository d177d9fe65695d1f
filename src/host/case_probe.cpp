// Reading the case of a project file at the open. Damage in a file can
// crash the HDF5 library itself, so the case is read in a child process
// first (probe_case); a project file whose run was killed and whose result
// files are gone is read from a copy without its results (read_case).
#include <cgns_io.h>
#include <cgnslib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/case_nodes.hpp"
#include "host/layout.hpp"
#include "host/project_state.hpp"

namespace fluvia::host {

namespace {

// Does the file hold anything of a run (result or particle bases, iterative
// data of the case)?
bool has_results(int fn) {
  int nb = 0;
  if (cg_nbases(fn, &nb)) return false;
  for (int b = 1; b <= nb; ++b) {
    char name[33];
    int cd = 0, pd = 0;
    if (cg_base_read(fn, b, name, &cd, &pd)) continue;
    const std::string n = name;
    if (n == layout::result_base || n.rfind(layout::particle_prefix, 0) == 0) return true;
    if (n == layout::case_base) {
      char bi[33];
      int steps = 0;
      if (cg_biter_read(fn, b, bi, &steps) == CG_OK) return true;
    }
  }
  return false;
}

// When the library refuses a file as a whole, looks for an attribute or a
// coordinate of the case whose length does not fit the grid (the commonest
// damage of a hand-edited file) and names it with both lengths.
std::string wrong_length(const std::string& p) {
  int cg = -1;
  if (cgio_open_file(p.c_str(), CGIO_MODE_READ, CGIO_FILE_NONE, &cg) != 0) return {};
  std::string found;
  double root = 0, cbase = 0, zone = 0;
  char type[CGIO_MAX_DATATYPE_LENGTH + 1] = {};
  int ndim = 0;
  cgsize_t dims[CGIO_MAX_DIMENSIONS] = {};
  long long nx = 0, ny = 0;
  if (cgio_get_root_id(cg, &root) == 0 &&
      cgio_get_node_id(cg, root, layout::case_base, &cbase) == 0 &&
      cgio_get_node_id(cg, cbase, layout::grid_zone, &zone) == 0 &&
      cgio_get_data_type(cg, zone, type) == 0 && cgio_get_dimensions(cg, zone, &ndim, dims) == 0 &&
      ndim == 2 && dims[0] == 2 && dims[1] == 3) {
    if (std::string(type) == "I4") {
      std::int32_t z[6] = {};
      if (cgio_read_all_data_type(cg, zone, "I4", z) == 0) nx = z[0], ny = z[1];
    } else if (std::string(type) == "I8") {
      std::int64_t z[6] = {};
      if (cgio_read_all_data_type(cg, zone, "I8", z) == 0) nx = z[0], ny = z[1];
    }
  }
  const struct {
    const char* node;
    const char* what;
    long long want;
    const char* per;
  } groups[] = {{"GridCoordinates", "coordinate", nx * ny, "node"},
                {layout::node_data, "node attribute", nx * ny, "node"},
                {layout::cell_data, "cell attribute", (nx - 1) * (ny - 1), "cell"}};
  for (const auto& g : groups) {
    double gid = 0;
    int nchild = 0, nret = 0;
    if (nx < 2 || ny < 2 || !found.empty() || cgio_get_node_id(cg, zone, g.node, &gid) != 0 ||
        cgio_number_children(cg, gid, &nchild) != 0 || nchild < 1 || nchild > 100000)
      continue;
    std::vector<double> ids(static_cast<std::size_t>(nchild));
    if (cgio_children_ids(cg, gid, 1, nchild, &nret, ids.data()) != 0) continue;
    for (int k = 0; k < nret && found.empty(); ++k) {
      char name[CGIO_MAX_NAME_LENGTH + 1] = {}, label[CGIO_MAX_LABEL_LENGTH + 1] = {};
      if (cgio_get_name(cg, ids[static_cast<std::size_t>(k)], name) != 0 ||
          cgio_get_label(cg, ids[static_cast<std::size_t>(k)], label) != 0 ||
          std::string(label) != "DataArray_t" ||
          cgio_get_dimensions(cg, ids[static_cast<std::size_t>(k)], &ndim, dims) != 0)
        continue;
      long double have = ndim > 0 ? 1 : 0;
      for (int d = 0; d < ndim; ++d) have *= static_cast<long double>(dims[d]);
      if (have != static_cast<long double>(g.want))
        found = std::string(g.what) + " \"" + name + "\" has " +
                std::to_string(static_cast<long long>(have)) + " values; the " +
                std::to_string(nx) + " by " + std::to_string(ny) + " grid needs " +
                std::to_string(g.want) + " (one per " + g.per + ")";
    }
  }
  cgio_close_file(cg);
  return found;
}

}  // namespace

// Reads the case of the project file at `p`; `earlier` tells whether it
// holds results of a run. A project file whose run was killed refers to the
// result files beside it; when those are gone the file no longer opens as a
// whole, so its case is then read from a copy without the results.
std::string read_case(const std::string& p, CaseDescription& cas, bool& earlier,
                      bool* lost) {
  int fn = -1;
  if (cg_open(p.c_str(), CG_MODE_READ, &fn) == CG_OK) {
    std::string err = read_case_nodes(fn, cas);
    earlier = has_results(fn);
    cg_close(fn);
    return err;
  }
  const std::string first = cg_get_error();
  const std::string tmp = tmp_name(p) + "-case";
  int in = -1, out = -1;
  bool copied = false, linked = false;
  // Only a file with results can have lost them; any other file that does
  // not open is damaged, and a copy would not help.
  if (cgio_open_file(p.c_str(), CGIO_MODE_READ, CGIO_FILE_NONE, &in) == 0) {
    double root = 0.0;
    int nchild = 0, nret = 0;
    if (cgio_get_root_id(in, &root) == 0 && cgio_number_children(in, root, &nchild) == 0 &&
        nchild > 0 && nchild < 100000) {
      std::vector<char> names(static_cast<std::size_t>(nchild) * 33, '\0');
      if (cgio_children_names(in, root, 1, nchild, 33, &nret, names.data()) == 0)
        for (int k = 0; k < nret && k < nchild; ++k) {
          const std::string n(&names[static_cast<std::size_t>(k) * 33], 0,
                              ::strnlen(&names[static_cast<std::size_t>(k) * 33], 33));
          linked = linked || n == layout::result_base || n.rfind(layout::particle_prefix, 0) == 0;
        }
    }
    cgio_close_file(in);
  }
  if (linked && cgio_open_file(p.c_str(), CGIO_MODE_READ, CGIO_FILE_NONE, &in) == 0) {
    if (cgio_open_file(tmp.c_str(), CGIO_MODE_WRITE, CGIO_FILE_HDF5, &out) == 0) {
      copied = cgio_copy_file(in, out, 0) == 0;
      copied = cgio_close_file(out) == 0 && copied;
    }
    cgio_close_file(in);
  }
  if (copied && cgio_open_file(tmp.c_str(), CGIO_MODE_MODIFY, CGIO_FILE_NONE, &out) == 0) {
    double root = 0.0, id = 0.0, cbase = 0.0;
    int nchild = 0, nret = 0;
    cgio_get_root_id(out, &root);
    cgio_number_children(out, root, &nchild);
    std::vector<char> names(static_cast<std::size_t>(std::max(nchild, 1)) * 33, '\0');
    cgio_children_names(out, root, 1, nchild, 33, &nret, names.data());
    for (int k = 0; k < nret; ++k) {
      const std::string n(&names[static_cast<std::size_t>(k) * 33]);
      if ((n == layout::result_base || n.rfind(layout::particle_prefix, 0) == 0) &&
          cgio_get_node_id(out, root, n.c_str(), &id) == 0)
        cgio_delete_node(out, root, id);
    }
    if (cgio_get_node_id(out, root, layout::case_base, &cbase) == 0 &&
        cgio_get_node_id(out, cbase, layout::base_iter, &id) == 0)
      cgio_delete_node(out, cbase, id);
    cgio_close_file(out);
    if (cg_open(tmp.c_str(), CG_MODE_READ, &fn) == CG_OK) {
      std::string err = read_case_nodes(fn, cas);
      cg_close(fn);
      std::remove(tmp.c_str());
      earlier = true;
      if (lost) *lost = true;
      return err;
    }
  }
  std::remove(tmp.c_str());
  if (std::string e = wrong_length(p); !e.empty()) return e;
  return "cannot open: " + first;
}

// Reads the case in a child process first: damage in a file can crash the
// HDF5 library itself, and a crash there must become a message, not the end
// of the solver. The child reads exactly what the open reads and reports by
// its exit status; a child that crashes, or takes longer than a minute,
// marks the file unreadable. Returns false then.
bool probe_case(const std::string& p) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return true;  // no child: read in this process as before
  if (pid == 0) {
    // The child's copy of the lock's descriptor goes (the lock stays with
    // the parent's): a child that outlives a killed parent must not keep
    // the project locked.
    if (g_lock_fd >= 0) ::close(g_lock_fd);
    ::alarm(60);
    // The library's own reports of the damage, or of its crash, are not
    // the user's business: the parent reports the file.
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    int ftype = 0;
    if (cg_is_cgns(p.c_str(), &ftype) != CG_OK) ::_exit(3);
    CaseDescription cas;
    bool earlier = false;
    std::string err = read_case(p, cas, earlier);
    if (err.empty()) err = check_case(cas);
    ::_exit(err.empty() ? 0 : 4);
  }
  int ws = 0;
  while (::waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
  }
  // The child's copy of a file whose links are gone, when it died with it.
  std::remove((p + ".tmp" + std::to_string(static_cast<long>(pid)) + "-case").c_str());
  return WIFEXITED(ws) && (WEXITSTATUS(ws) == 0 || WEXITSTATUS(ws) == 3 || WEXITSTATUS(ws) == 4);
}

}  // namespace fluvia::host
