#include "output/node_fields.hpp"

#include <cmath>

#include "boundary/wall_law.hpp"
#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/driftwood_fields.hpp"
#include "fields/fields.hpp"
#include "grid/transfers.hpp"

namespace fluvia {

// ---------------------------------------------------------------------------
// Water level, depth, bed, bed change and bed shear stress per node column.
// The friction velocity comes from the horizontal speed at node level 2, the
// first level above the bed, at its height h above the bed; a one-layer flow
// uses the one-layer form of the law with the depth instead.
// ---------------------------------------------------------------------------
void bed_node_fields() {
  const auto L = LCB.view();
  const auto F = FLCB.view();
  const auto Z = ZP.view();

  // Every value depends on the column only: it is formed once per column
  // and read on every level through column_nodes.
  for (int j = 1; j <= ny; ++j)
    for (int i = 1; i <= nx; ++i) {
      // 1. Surface and depth. Under cells closed at the top the flow
      // ends at the top of the highest open cell around the node (a
      // passage under a deck); where none is open, 0.
      int top = nl;
      while (top >= 1 && L(i - 1, j - 1, top) == 1 && L(i, j - 1, top) == 1 && L(i - 1, j, top) == 1 &&
             L(i, j, top) == 1)
        --top;
      if (top < 1) {
        Suii3D(i, j) = 0.0;
        Dep3D(i, j) = 0.0;
      } else {
        Suii3D(i, j) = Z(i, j, top + 1);
        Dep3D(i, j) = Z(i, j, top + 1) - Z(i, j, 1);
      }

      // 2. Bed shear stress: 0 over a column closed at the bed.
      const bool bed_closed = L(i - 1, j - 1, 1) == 1 && L(i, j - 1, 1) == 1 &&
                              L(i - 1, j, 1) == 1 && L(i, j, 1) == 1;
      if (bed_closed) {
        Bss(i, j) = 0.0;
      } else {
        const double U = std::sqrt(up(i, j, 2) * up(i, j, 2) + vp(i, j, 2) * vp(i, j, 2));
        const double h = 1.0 / std::sqrt(0.5 * (gi33_g(i, j, 2) + gi33_g(i, j, 1)));
        const double depth = Dep3D(i, j);
        const FrictionLaw law = bed_law();
        if (!known_law(law)) fatal_stop("!!!!! i_UFRI ERROR !!!!!");
        // The mean roughness of the four cells around the column.
        const WallRoughness w{0.25 * (ks(i - 1, j - 1) + ks(i, j - 1) + ks(i - 1, j) + ks(i, j)),
                              0.25 * (RMAN(i - 1, j - 1) + RMAN(i, j - 1) + RMAN(i - 1, j) + RMAN(i, j))};
        const double us = nl == 1 ? ustar_one_layer(law, U, depth, w) : ustar_layered(law, U, h, w);
        Bss(i, j) = (1000.0 * us) * us;
      }

      // 3. Bed height.
      Bed3D(i, j) = Z(i, j, 1);

      // 4. Bed change: mean erodible-layer thickness over the open bottom cells.
      if (bed_closed) {
        Elg3D(i, j) = 0.0;
      } else {
        const double s = ELB(i - 1, j - 1) * F(i - 1, j - 1, 1) + ELB(i, j - 1) * F(i, j - 1, 1) +
                         ELB(i - 1, j) * F(i - 1, j, 1) + ELB(i, j) * F(i, j, 1);
        const double w = F(i - 1, j - 1, 1) + F(i, j - 1, 1) + F(i - 1, j, 1) + F(i, j, 1);
        Elg3D(i, j) = s / w;
      }
    }
}

View<const double, 3> column_nodes(const Array2<double>& a) {
  const Box<2>& b = a.box();
  return View<const double, 3>(a.data(), box3(b.lo[0], b.hi[0], b.lo[1], b.hi[1], 1, nz),
                               {1, std::ptrdiff_t(b.extent(0)), 0}, a.name());
}

namespace {
View<double, 3> node_block_in(Array3<double>& a, const char* name) {
  const Box<3> b = output_box();
  if (!a.allocated() || a.size() < std::size_t(b.size())) fatal_stop("no storage for the node block", name);
  return View<double, 3>(a.data(), b, {1, b.extent(0), b.extent(0) * b.extent(1)}, name);
}
}  // namespace

View<double, 3> obstacle_nodes() { return node_block_in(SR_c, "GLCB"); }
View<double, 3> vegetation_nodes() { return node_block_in(vorticity_work(), "GVEG"); }

// ---------------------------------------------------------------------------
// Vorticity and Weiss function at the nodes.
// ---------------------------------------------------------------------------
Array3<double>& vorticity_work() { return dkwdtu; }

void vorticity_nodes() {
  // The Weiss function at the cell centres uses the storage of the vertical
  // gradient of w, which the turbulence closure forms afresh in every step
  // before anything reads it; OUTPUT_RES clears it after the set.
  Array3<double>& weiss_c = vorticity_work();
  if (!weiss_c.allocated() || !(weiss_c.box() == standard_box()))
    weiss_c.allocate("weiss_c", standard_box());
  else
    weiss_c.zero();

  // 1. Weiss function at the cell centres of the layers, one ghost ring in i, j.
  //    The strain and rotation parameters are formed by the non-linear
  //    closure only; with the linear one they are 0.
  const bool nonlin = Sstr_c.allocated();
  for (int k = 1; k <= nl; ++k)
    for (int j = 0; j <= nj + 1; ++j)
      for (int i = 0; i <= ni + 1; ++i) {
        // A NaN k is not below the floor, so it reaches the result.
        if (LCB(i, j, k) != 0 || k_c(i, j, k) < 1e-8) {
          weiss_c(i, j, k) = 0.0;
        } else {
          const double r = eps_c(i, j, k) / k_c(i, j, k);
          const double ro = nonlin ? Srot_c(i, j, k) : 0.0, st = nonlin ? Sstr_c(i, j, k) : 0.0;
          weiss_c(i, j, k) = (0.25 * r) * r * (ro * ro - st * st);
        }
      }

  // 2. To the nodes.
  cen_to_grd(weiss_c.view(), weiss.view(), "+++");

  // 3. Vorticity where all eight cells around the node are open.
  for (int k = 1; k <= nz; ++k)
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= nx; ++i) {
        std::int32_t n = 0;
        SOLID(2, i, j, k, n);
        if (n != 0) {
          vorg(i, j, k) = 0.0;
          vory(i, j, k) = 0.0;
          vort(i, j, k) = 0.0;
          vora(i, j, k) = 0.0;
          continue;
        }
        vorg(i, j, k) = -0.5 * (Om23_vw(i - 1, j, k) + Om23_vw(i, j, k)) *
                        std::sqrt(g22_g(i, j, k) / gi33_g(i, j, k));
        vory(i, j, k) = -0.5 * (Om31_wu(i, j - 1, k) + Om31_wu(i, j, k)) *
                        std::sqrt(g33_g(i, j, k) / gi11_g(i, j, k));
        vort(i, j, k) = -0.5 * (Om12_uv(i, j, k - 1) + Om12_uv(i, j, k)) *
                        std::sqrt(g11_g(i, j, k) / gi22_g(i, j, k));
        vora(i, j, k) = std::sqrt(vorg(i, j, k) * vorg(i, j, k) + vory(i, j, k) * vory(i, j, k) +
                                  vort(i, j, k) * vort(i, j, k));
      }
}

// ---------------------------------------------------------------------------
// Reynolds stresses in physical components at the nodes. The turbulence model
// keeps R^ab in contravariant grid components; multiplying by the lengths of
// the two covariant base vectors, sqrt(g_aa g_bb), gives stresses in m2/s2
// (sign: the model stores -u'u').
// ---------------------------------------------------------------------------
NormalStressNodes normal_stress_nodes() {
  if (uu.allocated()) return {uu.view(), vv.view(), ww.view()};
  return {S12_uv.view(), S23_vw.view(), S31_wu.view()};
}

void PHYSICAL_REY() {
  const auto [uu, vv, ww] = normal_stress_nodes();
  const CenTransfer centre[] = {
      {RSGG.view(), uu, "+++"},
      {RSYY.view(), vv, "+++"},
      {RSTT.view(), ww, "+++"},
  };
  cen_to_many(Stag::grd, centre, 3);
  uvp_to_grd(RSGY.view(), uv.view(), "---");
  vwp_to_grd(RSYT.view(), vw.view(), "-+-");
  wup_to_grd(RSTG.view(), wu.view(), "+-+");

  for (int k = 1; k <= nz; ++k)
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= nx; ++i) {
        std::int32_t s = 0;
        SOLID(1, i, j, k, s);
        if (s == 1) {
          uu(i, j, k) = 0.0;
          vv(i, j, k) = 0.0;
          ww(i, j, k) = 0.0;
          uv(i, j, k) = 0.0;
          vw(i, j, k) = 0.0;
          wu(i, j, k) = 0.0;
        } else {
          const double a = g11_g(i, j, k);
          const double b = g22_g(i, j, k);
          const double c = g33_g(i, j, k);
          uu(i, j, k) = -std::sqrt(a * a) * uu(i, j, k);
          vv(i, j, k) = -std::sqrt(b * b) * vv(i, j, k);
          ww(i, j, k) = -std::sqrt(c * c) * ww(i, j, k);
          uv(i, j, k) = -std::sqrt(a * b) * uv(i, j, k);
          vw(i, j, k) = -std::sqrt(b * c) * vw(i, j, k);
          wu(i, j, k) = -std::sqrt(a * c) * wu(i, j, k);
        }
        if (std::isnan(uv(i, j, k)))
          print_line("NAN PHYSICAL_REY", i, j, k, uv(i, j, k), g11_g(i, j, k), gi22_g(i, j, k));
      }
}

// ---------------------------------------------------------------------------
// Node indicator of flagged cells.
// ---------------------------------------------------------------------------
void node_indicator(View<const std::int32_t, 3> flag, View<double, 3> g, int ni_, int nj_, int nl_) {
  for (int k = 1; k <= nl_ + 1; ++k)
    for (int j = 1; j <= nj_ + 1; ++j)
      for (int i = 1; i <= ni_ + 1; ++i) g(i, j, k) = -1.0;

  for (int k = 1; k <= nl_; ++k)
    for (int j = 1; j <= nj_; ++j)
      for (int i = 1; i <= ni_; ++i) {
        if (flag(i, j, k) != 1) continue;
        for (int c = k; c <= k + 1; ++c)
          for (int b = j; b <= j + 1; ++b)
            for (int a = i; a <= i + 1; ++a) g(a, b, c) = 0.0001;
        // Faces of the cell on the outer face of the block.
        auto face = [&](int a0, int a1, int b0, int b1, int c0, int c1) {
          for (int c = c0; c <= c1; ++c)
            for (int b = b0; b <= b1; ++b)
              for (int a = a0; a <= a1; ++a) g(a, b, c) = -1e-17;
        };
        if (i == 1) face(1, 1, j, j + 1, k, k + 1);
        if (i == ni_) face(ni_ + 1, ni_ + 1, j, j + 1, k, k + 1);
        if (j == 1) face(i, i + 1, 1, 1, k, k + 1);
        if (j == nj_) face(i, i + 1, nj_ + 1, nj_ + 1, k, k + 1);
        if (k == 1) face(i, i + 1, j, j + 1, 1, 1);
        if (k == nl_) face(i, i + 1, j, j + 1, nl_ + 1, nl_ + 1);
      }
}

// ---------------------------------------------------------------------------
// Vegetation density at the nodes: every cell writes its eight corners in
// turn, so a node keeps the value of the last cell that touches it.
// ---------------------------------------------------------------------------
void node_vegetation(View<const std::int32_t, 3> flag, View<double, 3> g, int ni_, int nj_, int nl_,
                     double lambda) {
  for (int k = 1; k <= nl_ + 1; ++k)
    for (int j = 1; j <= nj_ + 1; ++j)
      for (int i = 1; i <= ni_ + 1; ++i) g(i, j, k) = 0.0;

  for (int k = 1; k <= nl_; ++k)
    for (int j = 1; j <= nj_; ++j)
      for (int i = 1; i <= ni_; ++i) {
        const double v = double(flag(i, j, k)) * lambda;
        for (int c = k; c <= k + 1; ++c)
          for (int b = j; b <= j + 1; ++b)
            for (int a = i; a <= i + 1; ++a) g(a, b, c) = v;
      }
}

// ---------------------------------------------------------------------------
// Depth-averaged horizontal speed: every node level counts equally.
// ---------------------------------------------------------------------------
void depth_average_speed(View<const double, 3> a, View<const double, 3> b, View<double, 3> v,
                         int nx_, int ny_, int nz_) {
  for (int j = 1; j <= ny_; ++j)
    for (int i = 1; i <= nx_; ++i) {
      double S = 0.0;
      for (int k = 1; k <= nz_; ++k)
        S += std::sqrt(a(i, j, k) * a(i, j, k) + b(i, j, k) * b(i, j, k));
      for (int k = 1; k <= nz_; ++k) v(i, j, k) = S / nz_;
    }
}

}  // namespace fluvia
