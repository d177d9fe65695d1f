#include "output/tecplot_writer.hpp"

#include <cmath>
#include <cstdio>
#include <string>

#include "common/fixed_format.hpp"
#include "common/runtime.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "output/node_fields.hpp"
#include "output/text_file.hpp"

namespace fluvia {

namespace {
// Whole seconds of t cut toward zero, clamped in double before the
// conversion so that a huge or NaN time cannot overflow the integer.
long long whole_seconds(double t) {
  if (!(t == t)) return 0;
  const double c = std::trunc(t);
  if (c >= 9.0e18) return 9000000000000000000LL;
  if (c <= -9.0e18) return -9000000000000000000LL;
  return (long long)c;
}
}  // namespace

long long tecplot_seconds(double t) { return whole_seconds(t + 0.1); }

void write_tecplot() {
  const std::string file = std::to_string(tecplot_seconds(time)) + "sec.plt";
  TextFile f(join_path(out_path, file));
  f.line(free_form("TITLE =\"output data\""));
  f.line("variables=x,y,z,u,v,w,DP,k,e,DM,SR,uu,vv,ww,uv,vw,wu  ,el,depth,rvl,vorx,vory,vorz,vort,"
         "weiss,obst,Bss,Veg,Css");
  f.line(free_form("Zone T=\"Zone-", whole_seconds(time), "\",I=", nx, ",J=", ny, ",K=", nz, ",F=point"));
  std::string s;
  // Without suspended sediment the concentration column reads zeros.
  const Array3<double>& css = Css.allocated() ? Css : zero_field;
  // The vegetation density of the set, formed by OUTPUT_RES before this.
  const View<double, 3> GVEG = vegetation_nodes();
  const auto [uu, vv, ww] = normal_stress_nodes();
  for (int k = 1; k <= nz; ++k)
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= nx; ++i) {
        const double v[29] = {XP(i, j, k),       YP(i, j, k),     ZP(i, j, k),     up(i, j, k),
                              vp(i, j, k),       wp(i, j, k),     Dynamic_P(i, j, k), turb_k(i, j, k),
                              epsilon(i, j, k),  eddy_vis(i, j, k), SR(i, j, k),   uu(i, j, k),
                              vv(i, j, k),       ww(i, j, k),     uv(i, j, k),     vw(i, j, k),
                              wu(i, j, k),       Elg3D(i, j),  Dep3D(i, j),  RVL(i, j, k),
                              vorg(i, j, k),     vory(i, j, k),   vort(i, j, k),   vora(i, j, k),
                              weiss(i, j, k),    double(LCB(i, j, k)), Bss(i, j), GVEG(i, j, k),
                              css(i, j, k)};
        s.clear();
        for (double x : v) append_fixed(s, x, 15, 7);
        f.line(s);
      }
  f.close();
}

}  // namespace fluvia
