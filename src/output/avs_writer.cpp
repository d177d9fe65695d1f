/*
 * Writes one result set as a fixed-width text table: a line of node counts and time, a line of run
 * parameters, a line of column names, then one line per grid node with i running fastest. Solid
 * nodes keep their indices and coordinates but carry a filler in place of flow values.
 */
#include "output/avs_writer.hpp"

#include "common/fixed_format.hpp"
#include "common/runtime.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "grid/transfers.hpp"
#include "output/node_fields.hpp"
#include "output/text_file.hpp"

namespace fluvia {

void write_avs(const std::string& name) {
  TextFile f(join_path(out_path, "AvsD-" + trim_right(name)));
  std::string s;
  // These counts must equal the nx, ny and nz that bound the node loops, or the header would not
  // match the number of lines below.
  append_int(s, ni + 1, 8);
  append_int(s, nj + 1, 8);
  append_int(s, nl + 1, 8);
  append_fixed(s, time, 15, 7);
  f.line(s);

  s.clear();
  // Values are identified by position alone, so their order is part of the format.
  const double params[18] = {1000000.0, ER_PRESS, 1.0,  Q_hyd, AK_bg, EP_bg, 0.09,    1.44, 1.92,
                             SLOPE,     9.81,     1e-8, 1e-8,  dt,    1.0,   1.3,     vel_ref, WL_hyd};
  for (double v : params) append_fixed(s, v, 15, 7);
  f.line(s);
  f.line("i j k X Y Z U V W DP k e Nt SR RGG RYY RTT RGY RYT RTG ELG SII RVL vorX vorY,vorZ vorA WEIS "
         "Bss VEG Css");

  // Without suspended sediment the concentration column reads zeros.
  const Array3<double>& css = Css.allocated() ? Css : zero_field;
  // The vegetation density of the set, formed by OUTPUT_RES before this.
  const View<double, 3> GVEG = vegetation_nodes();
  const auto [uu, vv, ww] = normal_stress_nodes();
  for (int k = 1; k <= nz; ++k)
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= nx; ++i) {
        std::int32_t solid = 0;
        SOLID(1, i, j, k, solid);
        s.clear();
        append_int(s, i, 5);
        append_int(s, j, 5);
        append_int(s, k, 5);
        append_fixed(s, XP(i, j, k), 15, 7);
        append_fixed(s, YP(i, j, k), 15, 7);
        append_fixed(s, ZP(i, j, k), 15, 7);
        if (solid == 1) {
          // The count must match the length of v below, so that solid and fluid lines both have 31
          // columns: 6 for indices and coordinates, 25 for values.
          for (int n = 0; n < 25; ++n) append_fixed(s, -999.0, 15, 7);
        } else {
          // The order follows the column names written above. Elg3D, Suii3D and Bss have no k
          // index, so their values repeat in every layer of a node column.
          const double v[25] = {up(i, j, k),     vp(i, j, k),        wp(i, j, k),     Dynamic_P(i, j, k),
                                turb_k(i, j, k), epsilon(i, j, k),   eddy_vis(i, j, k), SR(i, j, k),
                                uu(i, j, k),     vv(i, j, k),        ww(i, j, k),     uv(i, j, k),
                                vw(i, j, k),     wu(i, j, k),        Elg3D(i, j),  Suii3D(i, j),
                                RVL(i, j, k),    vorg(i, j, k),      vory(i, j, k),   vort(i, j, k),
                                vora(i, j, k),   weiss(i, j, k),     Bss(i, j),    GVEG(i, j, k),
                                css(i, j, k)};
          for (double x : v) append_fixed(s, x, 15, 7);
        }
        f.line(s);
      }
  f.close();
}

}  // namespace fluvia
