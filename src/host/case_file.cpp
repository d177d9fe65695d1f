// Writes the case part of a project file (layout in src/host/README.md).
#include "host/case_file.hpp"

#include <cgnslib.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "host/case_nodes.hpp"
#include "host/layout.hpp"
#include "host/project_state.hpp"

namespace fluvia {

namespace {

std::string check_name(const std::string& what, const std::string& name) {
  if (name.empty()) return what + " has an empty name";
  if (static_cast<int>(name.size()) > layout::max_name)
    return what + " \"" + name + "\" is longer than 32 characters";
  if (name.find('/') != std::string::npos) return what + " \"" + name + "\" contains '/'";
  return {};
}

std::string check_impl(const CaseDescription& c) {
  if (c.nx < 2 || c.ny < 2) return "the grid needs at least 2 by 2 nodes";
  const std::size_t nn = static_cast<std::size_t>(c.nx) * static_cast<std::size_t>(c.ny);
  const std::size_t nc = static_cast<std::size_t>(c.nx - 1) * static_cast<std::size_t>(c.ny - 1);
  if (c.x.size() != nn || c.y.size() != nn) return "node coordinates: wrong number of values";
  std::set<std::string> names;
  for (const auto& [name, v] : c.conditions) {
    if (auto e = check_name("condition", name); !e.empty()) return e;
    if (!names.insert(name).second) return "condition \"" + name + "\" given twice";
  }
  names.clear();
  for (const auto& [name, v] : c.node_reals) {
    if (auto e = check_name("node attribute", name); !e.empty()) return e;
    if (v.size() != nn) return "node attribute \"" + name + "\": wrong number of values";
    if (!names.insert(name).second) return "node attribute \"" + name + "\" given twice";
  }
  names.clear();
  for (const auto& [name, v] : c.cell_integers) {
    if (auto e = check_name("cell attribute", name); !e.empty()) return e;
    if (v.size() != nc) return "cell attribute \"" + name + "\": wrong number of values";
    if (!names.insert(name).second) return "cell attribute \"" + name + "\" given twice";
  }
  for (const auto& [name, v] : c.cell_reals) {
    if (auto e = check_name("cell attribute", name); !e.empty()) return e;
    if (v.size() != nc) return "cell attribute \"" + name + "\": wrong number of values";
    if (!names.insert(name).second) return "cell attribute \"" + name + "\" given twice";
  }
  names.clear();
  for (const auto& t : c.tables) {
    if (auto e = check_name("table", t.name); !e.empty()) return e;
    if (!names.insert(t.name).second) return "table \"" + t.name + "\" given twice";
    if (t.columns.empty()) return "table \"" + t.name + "\" has no columns";
    std::set<std::string> cols;
    for (const auto& [cname, v] : t.columns) {
      if (auto e = check_name("table column", cname); !e.empty()) return e;
      if (!cols.insert(cname).second)
        return "table \"" + t.name + "\": column \"" + cname + "\" given twice";
      if (v.empty()) return "table \"" + t.name + "\": column \"" + cname + "\" has no rows";
      if (v.size() != t.columns.front().second.size())
        return "table \"" + t.name + "\": columns of different lengths";
    }
  }
  return {};
}

std::string cg_fail(const std::string& what) { return what + ": " + cg_get_error(); }

// Checks that array `a` of the node reached by the last goto holds `want`
// values; names the array and both lengths when it does not.
std::string check_length(int a, const std::string& what, std::size_t want, int nx, int ny,
                         const char* per) {
  char name[33];
  CGNS_ENUMT(DataType_t) type;
  int ndim = 0;
  cgsize_t dims[12];
  if (cg_array_info(a, name, &type, &ndim, dims) != CG_OK || ndim < 1 || ndim > 12) return {};
  long double have = 1;
  for (int d = 0; d < ndim; ++d) have *= static_cast<long double>(dims[d]);
  if (have == static_cast<long double>(want)) return {};
  return what + " \"" + name + "\" has " + std::to_string(static_cast<long long>(have)) +
         " values; the " + std::to_string(nx) + " by " + std::to_string(ny) + " grid needs " +
         std::to_string(want) + " (one per " + per + ")";
}

}  // namespace

std::string write_case_nodes(int fn, const CaseDescription& c, int* base) {
  int B = 0, Z = 0, C = 0, S = 0, F = 0;
  if (cg_base_write(fn, layout::case_base, 2, 3, &B)) return cg_fail("base");
  if (base) *base = B;
  cgsize_t size[6] = {c.nx, c.ny, c.nx - 1, c.ny - 1, 0, 0};
  if (cg_zone_write(fn, B, layout::grid_zone, size, CGNS_ENUMV(Structured), &Z))
    return cg_fail("zone");
  // The bed elevation doubles as the z coordinate, so that a viewer shows
  // the plan grid in its true relief.
  std::vector<double> z(c.x.size(), 0.0);
  for (const auto& [name, v] : c.node_reals)
    if (name == layout::elevation) z = v;
  if (cg_coord_write(fn, B, Z, CGNS_ENUMV(RealDouble), "CoordinateX", c.x.data(), &C) ||
      cg_coord_write(fn, B, Z, CGNS_ENUMV(RealDouble), "CoordinateY", c.y.data(), &C) ||
      cg_coord_write(fn, B, Z, CGNS_ENUMV(RealDouble), "CoordinateZ", z.data(), &C))
    return cg_fail("coordinates");
  if (!c.node_reals.empty()) {
    if (cg_sol_write(fn, B, Z, layout::node_data, CGNS_ENUMV(Vertex), &S))
      return cg_fail("node attributes");
    for (const auto& [name, v] : c.node_reals)
      if (cg_field_write(fn, B, Z, S, CGNS_ENUMV(RealDouble), name.c_str(), v.data(), &F))
        return cg_fail("node attribute " + name);
  }
  if (!c.cell_integers.empty() || !c.cell_reals.empty()) {
    if (cg_sol_write(fn, B, Z, layout::cell_data, CGNS_ENUMV(CellCenter), &S))
      return cg_fail("cell attributes");
    for (const auto& [name, v] : c.cell_integers)
      if (cg_field_write(fn, B, Z, S, CGNS_ENUMV(Integer), name.c_str(), v.data(), &F))
        return cg_fail("cell attribute " + name);
    for (const auto& [name, v] : c.cell_reals)
      if (cg_field_write(fn, B, Z, S, CGNS_ENUMV(RealDouble), name.c_str(), v.data(), &F))
        return cg_fail("cell attribute " + name);
  }
  // Conditions: one typed array per key under one user-defined node.
  if (cg_goto(fn, B, "end") || cg_user_data_write(layout::conditions))
    return cg_fail("conditions");
  const std::string cpath = std::string("/") + layout::case_base + "/" + layout::conditions;
  if (cg_gopath(fn, cpath.c_str())) return cg_fail("conditions");
  for (const auto& [name, v] : c.conditions) {
    int err = 0;
    cgsize_t len = 1;
    switch (v.kind) {
      case ConditionValue::Kind::Integer:
        err = cg_array_write(name.c_str(), CGNS_ENUMV(Integer), 1, &len, &v.i);
        break;
      case ConditionValue::Kind::Real:
        err = cg_array_write(name.c_str(), CGNS_ENUMV(RealDouble), 1, &len, &v.r);
        break;
      case ConditionValue::Kind::Text: {
        // An empty text is stored as one blank: texts read back blank-padded.
        const std::string s = v.s.empty() ? std::string(" ") : v.s;
        len = static_cast<cgsize_t>(s.size());
        err = cg_array_write(name.c_str(), CGNS_ENUMV(Character), 1, &len, s.data());
        break;
      }
    }
    if (err) return cg_fail("condition " + name);
  }
  if (!c.tables.empty()) {
    if (cg_goto(fn, B, "end") || cg_user_data_write(layout::tables)) return cg_fail("tables");
    const std::string tpath = std::string("/") + layout::case_base + "/" + layout::tables;
    for (const auto& t : c.tables) {
      if (cg_gopath(fn, tpath.c_str()) || cg_user_data_write(t.name.c_str()))
        return cg_fail("table " + t.name);
      if (cg_gopath(fn, (tpath + "/" + t.name).c_str())) return cg_fail("table " + t.name);
      for (const auto& [cname, v] : t.columns) {
        cgsize_t len = static_cast<cgsize_t>(v.size());
        if (cg_array_write(cname.c_str(), CGNS_ENUMV(RealDouble), 1, &len, v.data()))
          return cg_fail("table " + t.name + " column " + cname);
      }
    }
  }
  return {};
}

std::string check_case(const CaseDescription& c) { return check_impl(c); }

std::string read_case_file(const std::string& path, CaseDescription& out) {
  int fn = -1;
  if (cg_open(path.c_str(), CG_MODE_READ, &fn) != CG_OK) return cg_fail("cannot open " + path);
  std::string err = read_case_nodes(fn, out);
  cg_close(fn);
  return err;
}

std::string read_case_nodes(int fn, CaseDescription& out) {
  CaseDescription c;
  int nb = 0, B = 0;
  if (cg_nbases(fn, &nb)) return cg_fail("bases");
  for (int b = 1; b <= nb; ++b) {
    char name[33];
    int cd = 0, pd = 0;
    if (cg_base_read(fn, b, name, &cd, &pd) == CG_OK && std::string(name) == layout::case_base)
      B = b;
  }
  if (B == 0) return "no case in the file";
  int nz = 0, Z = 0;
  cg_nzones(fn, B, &nz);
  cgsize_t size[9] = {};
  for (int z = 1; z <= nz; ++z) {
    char name[33];
    if (cg_zone_read(fn, B, z, name, size) == CG_OK && std::string(name) == layout::grid_zone) {
      Z = z;
      break;
    }
  }
  if (Z == 0) return "no grid in the case";
  c.nx = static_cast<std::int32_t>(size[0]);
  c.ny = static_cast<std::int32_t>(size[1]);
  if (c.nx < 2 || c.ny < 2) return "grid smaller than 2 by 2 nodes";
  const std::size_t nn = static_cast<std::size_t>(c.nx) * static_cast<std::size_t>(c.ny);
  const std::size_t nc = static_cast<std::size_t>(c.nx - 1) * static_cast<std::size_t>(c.ny - 1);
  int ncoords = 0;
  if (cg_goto(fn, B, "Zone_t", Z, "GridCoordinates_t", 1, "end") == CG_OK &&
      cg_narrays(&ncoords) == CG_OK)
    for (int a = 1; a <= ncoords; ++a)
      if (auto e = check_length(a, "coordinate", nn, c.nx, c.ny, "node"); !e.empty()) return e;
  c.x.resize(nn);
  c.y.resize(nn);
  cgsize_t rmin[2] = {1, 1}, rmax[2] = {c.nx, c.ny};
  if (cg_coord_read(fn, B, Z, "CoordinateX", CGNS_ENUMV(RealDouble), rmin, rmax, c.x.data()) ||
      cg_coord_read(fn, B, Z, "CoordinateY", CGNS_ENUMV(RealDouble), rmin, rmax, c.y.data()))
    return cg_fail("grid coordinates");
  int ns = 0;
  cg_nsols(fn, B, Z, &ns);
  for (int s = 1; s <= ns; ++s) {
    char sname[33];
    CGNS_ENUMT(GridLocation_t) loc;
    if (cg_sol_info(fn, B, Z, s, sname, &loc)) return cg_fail("attributes");
    const bool cells = loc == CGNS_ENUMV(CellCenter);
    if (!cells && loc != CGNS_ENUMV(Vertex)) continue;
    int nf = 0;
    cg_nfields(fn, B, Z, s, &nf);
    cgsize_t fmax[2] = {cells ? c.nx - 1 : c.nx, cells ? c.ny - 1 : c.ny};
    for (int f = 1; f <= nf; ++f) {
      char fname[33];
      CGNS_ENUMT(DataType_t) type;
      if (cg_field_info(fn, B, Z, s, f, &type, fname)) return cg_fail("attributes");
      if (cg_goto(fn, B, "Zone_t", Z, "FlowSolution_t", s, "end") == CG_OK)
        if (auto e = check_length(f, cells ? "cell attribute" : "node attribute", cells ? nc : nn,
                                  c.nx, c.ny, cells ? "cell" : "node");
            !e.empty())
          return e;
      const bool integer = type == CGNS_ENUMV(Integer) || type == CGNS_ENUMV(LongInteger);
      if (cells && integer) {
        std::vector<std::int32_t> v(nc);
        if (cg_field_read(fn, B, Z, s, fname, CGNS_ENUMV(Integer), rmin, fmax, v.data()))
          return cg_fail(std::string("attribute ") + fname);
        c.cell_integers.emplace_back(fname, std::move(v));
      } else {
        std::vector<double> v(cells ? nc : nn);
        if (cg_field_read(fn, B, Z, s, fname, CGNS_ENUMV(RealDouble), rmin, fmax, v.data()))
          return cg_fail(std::string("attribute ") + fname);
        (cells ? c.cell_reals : c.node_reals).emplace_back(fname, std::move(v));
      }
    }
  }
  const std::string cpath = std::string("/") + layout::case_base + "/" + layout::conditions;
  int na = 0;
  if (cg_gopath(fn, cpath.c_str()) == CG_OK && cg_narrays(&na) == CG_OK) {
    for (int a = 1; a <= na; ++a) {
      char name[33];
      CGNS_ENUMT(DataType_t) type;
      int ndim = 0;
      cgsize_t dims[12];
      if (cg_array_info(a, name, &type, &ndim, dims) || ndim != 1 || dims[0] < 1) continue;
      if (type == CGNS_ENUMV(Character)) {
        std::string s(static_cast<std::size_t>(dims[0]), ' ');
        if (cg_array_read(a, s.data())) continue;
        while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
        c.conditions.emplace_back(name, ConditionValue::text(s));
      } else if (dims[0] == 1 && (type == CGNS_ENUMV(Integer) || type == CGNS_ENUMV(LongInteger))) {
        std::int32_t v = 0;
        if (cg_array_read_as(a, CGNS_ENUMV(Integer), &v)) continue;
        c.conditions.emplace_back(name, ConditionValue::integer(v));
      } else if (dims[0] == 1 &&
                 (type == CGNS_ENUMV(RealDouble) || type == CGNS_ENUMV(RealSingle))) {
        double v = 0;
        if (cg_array_read_as(a, CGNS_ENUMV(RealDouble), &v)) continue;
        c.conditions.emplace_back(name, ConditionValue::real(v));
      }
    }
  }
  const std::string tpath = std::string("/") + layout::case_base + "/" + layout::tables;
  int nt = 0;
  if (cg_gopath(fn, tpath.c_str()) == CG_OK && cg_nuser_data(&nt) == CG_OK) {
    std::vector<std::string> names;
    for (int t = 1; t <= nt; ++t) {
      char name[33];
      if (cg_gopath(fn, tpath.c_str()) == CG_OK && cg_user_data_read(t, name) == CG_OK)
        names.emplace_back(name);
    }
    for (const auto& name : names) {
      CaseTable table{name, {}};
      if (cg_gopath(fn, (tpath + "/" + name).c_str()) || cg_narrays(&na)) continue;
      for (int a = 1; a <= na; ++a) {
        char cname[33];
        CGNS_ENUMT(DataType_t) type;
        int ndim = 0;
        cgsize_t dims[12];
        if (cg_array_info(a, cname, &type, &ndim, dims) || ndim != 1 ||
            type == CGNS_ENUMV(Character))
          continue;
        std::vector<double> v(static_cast<std::size_t>(dims[0]));
        if (cg_array_read_as(a, CGNS_ENUMV(RealDouble), v.data())) continue;
        table.columns.emplace_back(cname, std::move(v));
      }
      c.tables.push_back(std::move(table));
    }
  }
  out = std::move(c);
  return {};
}

namespace {

// A run holds a write lock on its whole project file (owned by an open file
// description) for its whole life, and a case written over the file while
// it runs would be replaced by the run's next version of it. The file at
// `path` is locked here too, from this check until the new file has
// replaced it (`fd`, -1 when no lock was taken), so that no run takes it in
// between. Returns an empty text, or why the file may not be replaced. A
// file this process may not write is only asked whether a run holds it; one
// on a file system without such locks is replaced as before.
//
// A run puts each new version of the project in place by a rename, the new
// file locked before it appears under the name and the old one released
// after. A file opened here just before such a rename is the old version
// once the lock is asked for: free, though the run holds the file now at
// the path. A free answer therefore counts only where the descriptor still
// names the file at the path; otherwise the file is opened and asked again.
// The lock is taken as a run takes its own (host::lock_project).
std::string hold_old_file(const std::string& path, int& fd) {
  const std::string in_use = "the project file is in use by another process: " + path;
  int err = 0;
  switch (host::lock_project(path, fd, err)) {
    case host::LockResult::taken:
      return {};
    case host::LockResult::in_use:
      fd = -1;
      return in_use;
    case host::LockResult::failed:
      fd = -1;
      break;
  }
  if (err == ENOENT) return {};
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const int rd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (rd < 0) return {};  // nothing to ask; the rename decides
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    const bool asked = ::fcntl(rd, F_OFD_GETLK, &fl) == 0;
    const bool here = host::is_file_at(rd, path);
    ::close(rd);
    if (!asked) return {};  // no lock on this file system: nothing to ask
    if (fl.l_type != F_UNLCK) return in_use;
    if (here) return {};
  }
  // Replaced again at every look: a run is putting versions in place.
  return in_use;
}

}  // namespace

std::string write_case_file(const std::string& path, const CaseDescription& c) {
  if (auto e = check_impl(c); !e.empty()) return e;
  int held = -1;
  if (auto e = hold_old_file(path, held); !e.empty()) return e;
  struct Release {
    int& fd;
    ~Release() {
      if (fd >= 0) ::close(fd);
    }
  } release{held};
  const std::string tmp = path + ".tmp" + std::to_string(static_cast<long>(getpid()));
  std::remove(tmp.c_str());
  if (cg_set_file_type(CG_FILE_HDF5)) return cg_fail("file type");
  int fn = 0;
  if (cg_open(tmp.c_str(), CG_MODE_WRITE, &fn)) {
    std::string e = cg_fail("cannot create " + tmp);
    std::remove(tmp.c_str());
    return e;
  }
  std::string err = write_case_nodes(fn, c);
  if (cg_close(fn) && err.empty()) err = cg_fail("close");
  if (err.empty() && std::rename(tmp.c_str(), path.c_str()) != 0)
    err = "cannot rename " + tmp + " to " + path + ": " + std::strerror(errno);
  if (!err.empty()) std::remove(tmp.c_str());
  return err;
}

}  // namespace fluvia
