/*
 * Dumps the grid and the current fields as one text file, in sections: points, cells, cell types,
 * node data, cell data. Values carry no indices, so each belongs to its point or cell only by
 * position. Node loops and cell loops therefore all run i fastest, then j, then k, and the count
 * in a section's heading must match what its loops write. Failed writes stop the run inside
 * TextFile, so no result is checked here.
 */
#include "output/vtk_writer.hpp"

#include "common/fixed_format.hpp"
#include "common/runtime.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "output/node_fields.hpp"
#include "output/text_file.hpp"

namespace fluvia {

namespace {
// One node data block: the start of its heading, to which the component count is added later, and
// the values read over 1..nx, 1..ny, 1..nz.
struct NodeScalar {
  const char* header;
  View<const double, 3> field;
};
}  // namespace

void write_vtk(const std::string& name) {
  // The file name keeps the whole base name: cutting it would drop the
  // output number and make outputs overwrite each other. The title line is
  // the name padded or cut to 25 characters.
  const std::string file = trim_right(name) + ".vtk";
  std::string title = file.substr(0, 25);
  title.resize(25, ' ');

  // Widened before multiplying, since 2000 x 2000 x 1000 nodes would already overflow a 32-bit
  // int.
  const long long npt = (long long)nx * ny * nz;
  const long long ncell = (long long)ni * nj * nl;
  // Zero-based point number of a node with 1-based indices, matching the order of the POINTS loop.
  // With nx = 3 and ny = 2, node (1, 2, 1) is point 3 and node (1, 1, 2) is point 6.
  auto p = [](int i, int j, int k) {
    return (long long)(i - 1) + (long long)(j - 1) * nx + (long long)(k - 1) * nx * ny;
  };

  TextFile f(join_path(out_path, file));
  f.line("# vtk DataFile Version 2.0");
  f.line(title);
  f.line("ASCII");
  f.line("DATASET UNSTRUCTURED_GRID");
  std::string s = "POINTS";
  append_int(s, npt, 7);
  s += "     FLOAT";
  f.line(s);
  for (int k = 1; k <= nz; ++k)
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= nx; ++i) f.line(free_form(XP(i, j, k), YP(i, j, k), ZP(i, j, k)));

  s = "CELLS";
  append_int(s, ncell, 8);
  // The list size counts nine integers per cell: the leading 8 and the eight point numbers.
  append_int(s, 9 * ncell, 8);
  f.line(s);
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) {
        s.clear();
        append_int(s, 8, 3);
        // VTK's hexahedron order: round the lower face, then round the upper face from the same
        // corner. Swapping two corners would twist the cell.
        for (long long q : {p(i, j, k), p(i + 1, j, k), p(i + 1, j + 1, k), p(i, j + 1, k),
                            p(i, j, k + 1), p(i + 1, j, k + 1), p(i + 1, j + 1, k + 1),
                            p(i, j + 1, k + 1)})
          append_int(s, q, 8);
        f.line(s);
      }
  s = "CELL_TYPES";
  append_int(s, ncell, 8);
  f.line(s);
  // 12 is VTK's type number for a hexahedron.
  const std::string hex = fmt_int(12, 3);
  for (long long c = 0; c < ncell; ++c) f.line(hex);

  s = "POINT_DATA";
  append_int(s, npt, 8);
  f.line(s);
  const auto [uu, vv, ww] = normal_stress_nodes();
  // The suspended load falls back to zero_field when Css is not allocated, so the file has the
  // same blocks in either case.
  const NodeScalar scalars[] = {
      {"SCALARS velocity FLOAT", RVL.view()},   {"SCALARS D_pressure FLOAT", Dynamic_P.view()},
      {"SCALARS turb_k FLOAT", turb_k.view()},  {"SCALARS VOR_x FLOAT", vorg.view()},
      {"SCALARS VOR_y FLOAT", vory.view()},     {"SCALARS VOR_z FLOAT", vort.view()},
      {"SCALARS VOR_t FLOAT", vora.view()},     {"SCALARS Weiss FLOAT", weiss.view()},
      {"SCALARS epsilon FLOAT", epsilon.view()}, {"SCALARS eddy_vis FLOAT", eddy_vis.view()},
      {"SCALARS Re_uu FLOAT", uu},            {"SCALARS Re_vv FLOAT", vv},
      {"SCALARS Re_ww FLOAT", ww},       {"SCALARS Re_uv FLOAT", uv.view()},
      {"SCALARS Re_vw FLOAT", vw.view()},       {"SCALARS Re_wu FLOAT", wu.view()},
      {"SCALARS Bed_SS FLOAT", column_nodes(Bss)},
      {"SCALARS C_sus FLOAT", (Css.allocated() ? Css : zero_field).view()},
  };
  for (const auto& sc : scalars) {
    s = sc.header;
    append_int(s, 1, 5);
    f.line(s);
    f.line("LOOKUP_TABLE DEFAULT");
    const auto& a = sc.field;
    for (int k = 1; k <= nz; ++k)
      for (int j = 1; j <= ny; ++j)
        for (int i = 1; i <= nx; ++i) f.line(free_form(a(i, j, k)));
  }
  f.line("Vectors velocity FLOAT");
  for (int k = 1; k <= nz; ++k)
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= nx; ++i) f.line(free_form(up(i, j, k), vp(i, j, k), wp(i, j, k)));

  s = "CELL_DATA";
  append_int(s, ncell, 8);
  f.line(s);
  s = "SCALARS obstacle int";
  append_int(s, 1, 5);
  f.line(s);
  f.line("LOOKUP_TABLE DEFAULT");
  // Same loop order as CELLS, so the flags land on their own cells.
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) f.line(fmt_int(LCB(i, j, k), 2));
  s = "SCALARS Vegetation FLOAT";
  append_int(s, 1, 5);
  f.line(s);
  f.line("LOOKUP_TABLE DEFAULT");
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) f.line(free_form(double(VEG_c(i, j, k)) * aLambda_veg));
  // Closed explicitly so that a failure of the final flush also stops the run.
  f.close();
}

}  // namespace fluvia
