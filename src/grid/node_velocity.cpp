#include "grid/node_velocity.hpp"

#include <algorithm>
#include <cmath>

#include "boundary/ghost_fill.hpp"
#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "grid/transfers.hpp"

namespace fluvia {

namespace {
// Weighted sum term: a face without fluid beside it contributes nothing.
inline double wterm(double w, double a) { return w != 0.0 ? w * a : 0.0; }

// The base vectors at the nodes of one level: the centre base vectors
// carried to the nodes by the fluid-weighted transfer, with the ghost and
// bank values of their sign patterns (the horizontal pairs reflected in the
// bank's tangent). Only the node velocities read them, at result sets and
// in the driftwood steps, so they are formed one level at a time where they
// are read instead of being kept as full-size fields. Order: dx/dGU,
// dy/dGU, dz/dGU, dx/dYI, dy/dYI, dz/dYI, dz/dTU.
struct NodeBase {
  Array2<double> a[7];
};

NodeBase& node_base_work() {
  static NodeBase w;
  const Box<2> b = plan_box();
  if (!w.a[0].allocated() || !(w.a[0].box() == b)) {
    static const char* const names[7] = {"DXDGU_g", "DYDGU_g", "DZDGU_g", "DXDYI_g", "DYDYI_g", "DZDYI_g", "DZDTU_g"};
    for (int n = 0; n < 7; ++n) w.a[n].allocate(names[n], b);
  }
  return w;
}

// Level k of a plan array, as a field view with that one level.
View<double, 3> at_level(Array2<double>& a, int k) {
  const auto v = a.view();
  return View<double, 3>(v.base(), box3(v.lo(0), v.hi(0), v.lo(1), v.hi(1), k, k), {1, v.stride()[1], 0},
                         v.name());
}

// The seven node base vectors of level k, bit for bit the values the
// transfer of the whole field gives on that level.
void node_base_level(NodeBase& w, int k) {
  View<double, 3> d[7];
  for (int n = 0; n < 7; ++n) d[n] = at_level(w.a[n], k);
  const CenTransfer t[] = {
      {DXDGUc, d[0], nullptr}, {DYDGUc, d[1], nullptr}, {DZDGUc, d[2], "+-+"}, {DXDYIc, d[3], nullptr},
      {DYDYIc, d[4], nullptr}, {DZDYIc, d[5], "-+-"},   {DZDTUc, d[6], "+++"},
  };
  cen_to_many(Stag::grd, t, 7, k, k);
  cBCn_pair(d[0], d[1], "n", "grd", "+++", "---");
  cBCn_pair(d[3], d[4], "n", "grd", "---", "+++");
}
}  // namespace

void UGRID() {
  const auto U = U_up.view();
  const auto V = V_vp.view();
  const auto W = W_wp.view();
  const auto L = LCB.view();
  const auto F = FLCB.view();
  const auto xt = DXDTU_g.view(), yt = DYDTU_g.view();  // 0: the k lines are vertical
  NodeBase& base = node_base_work();
  const auto pu = up.view(), pv = vp.view(), pw = wp.view();

  for (int k = 1; k <= nz; ++k) {
    node_base_level(base, k);
    const auto xg = at_level(base.a[0], k), yg = at_level(base.a[1], k), zg = at_level(base.a[2], k);
    const auto xy = at_level(base.a[3], k), yy = at_level(base.a[4], k), zy = at_level(base.a[5], k);
    const auto zt = at_level(base.a[6], k);
    const int ku = std::min(k, int(nl));  // upper faces at the surface node: last layer
    for (int j = 1; j <= ny - j_REP; ++j)
      for (int i = 1; i <= nx - i_REP; ++i) {
        const int all = L(i - 1, j - 1, k - 1) * L(i, j - 1, k - 1) * L(i - 1, j, k - 1) *
                        L(i, j, k - 1) * L(i - 1, j - 1, k) * L(i, j - 1, k) * L(i - 1, j, k) * L(i, j, k);
        if (all == 1) {
          pu(i, j, k) = 0.0;
          pv(i, j, k) = 0.0;
          pw(i, j, k) = 0.0;
          continue;
        }
        // U from the u-faces on node line i.
        const double wu1 = F(i - 1, j, k) + F(i, j, k);
        const double wu2 = F(i - 1, j - 1, k) + F(i, j - 1, k);
        const double wu3 = F(i - 1, j, k - 1) + F(i, j, k - 1);
        const double wu4 = F(i - 1, j - 1, k - 1) + F(i, j - 1, k - 1);
        const double u1 = U(i, j, ku), u2 = U(i, j - 1, ku), u3 = U(i, j, k - 1), u4 = U(i, j - 1, k - 1);
        const double su = wu1 + wu2 + wu3 + wu4;
        const double Un = (wterm(wu1, u1) + wterm(wu2, u2) + wterm(wu3, u3) + wterm(wu4, u4)) / su;
        if (std::isnan(Un)) {
          print_line("UGRID nan", i, j, k, Un, wu1, wu2, wu3, wu4, su, u1, u2, u3, u4);
          stop_with_status(1);
        }
        // V from the v-faces on node line j.
        const double wv1 = F(i, j - 1, k) + F(i, j, k);
        const double wv2 = F(i - 1, j - 1, k) + F(i - 1, j, k);
        const double wv3 = F(i, j - 1, k - 1) + F(i, j, k - 1);
        const double wv4 = F(i - 1, j - 1, k - 1) + F(i - 1, j, k - 1);
        const double Vn = (wterm(wv1, V(i, j, ku)) + wterm(wv2, V(i - 1, j, ku)) +
                           wterm(wv3, V(i, j, k - 1)) + wterm(wv4, V(i - 1, j, k - 1))) /
                          (wv1 + wv2 + wv3 + wv4);
        // W from the w-faces on node level k.
        const double ww1 = F(i, j, k - 1) + F(i, j, k);
        const double ww2 = F(i - 1, j, k - 1) + F(i - 1, j, k);
        const double ww3 = F(i, j - 1, k - 1) + F(i, j - 1, k);
        const double ww4 = F(i - 1, j - 1, k - 1) + F(i - 1, j - 1, k);
        const double w1 = W(i, j, k), w2 = W(i - 1, j, k), w3 = W(i, j - 1, k), w4 = W(i - 1, j - 1, k);
        const double Wn = (wterm(ww1, w1) + wterm(ww2, w2) + wterm(ww3, w3) + wterm(ww4, w4)) /
                          (ww1 + ww2 + ww3 + ww4);
        if (std::isnan(Wn)) {
          print_line("wgrid", i, j, k, Wn, w1, w2, w3, w4);
          stop_with_status(1);
        }
        const double u = xg(i, j, k) * Un + xy(i, j, k) * Vn + xt(i, j, k) * Wn;
        const double v = yg(i, j, k) * Un + yy(i, j, k) * Vn + yt(i, j, k) * Wn;
        const double w = zg(i, j, k) * Un + zy(i, j, k) * Vn + zt(i, j, k) * Wn;
        pu(i, j, k) = u;
        pv(i, j, k) = v;
        pw(i, j, k) = w;
        if (std::isnan(u)) {
          print_line("up nan", i, j, k, u, Un, Vn, Wn, xg(i, j, k), xy(i, j, k), xt(i, j, k));
          stop_with_status(1);
        }
        if (std::isnan(v)) {
          print_line("vp nan", i, j, k, v);
          stop_with_status(1);
        }
        if (std::isnan(w)) {
          print_line("wp nan", i, j, k, w);
          stop_with_status(1);
        }
      }
  }
  // The horizontal velocity is reflected in the bank's own direction: on a
  // bank node it keeps its component along the bank, whichever way the bank
  // runs.
  cBCn_pair(pu, pv, "b", "grd", "+-+", "-+-");
  cBCn(pw, "b", "grd", "+++");
}

void UGRID_inv() {
  const auto pu = up.view(), pv = vp.view(), pw = wp.view();
  const auto L = LCB.view();

  {
    const auto f = U_up.view();
    const auto dx = DGUDX_up.view(), dy = DGUDY_up.view(), dz = DGUDZ_up.view();
    const auto g = Ugvel_up.view();
    for (int k = 1; k <= nl; ++k)
      for (int j = 1; j <= nj; ++j)
        for (int i = 1; i <= nx - i_REP; ++i) {
          const int s = L(i - 1, j, k) + L(i, j, k);
          if (s == 0) {
            const double su = pu(i, j, k) + pu(i, j + 1, k) + pu(i, j, k + 1) + pu(i, j + 1, k + 1);
            const double sv = pv(i, j, k) + pv(i, j + 1, k) + pv(i, j, k + 1) + pv(i, j + 1, k + 1);
            const double sw = pw(i, j, k) + pw(i, j + 1, k) + pw(i, j, k + 1) + pw(i, j + 1, k + 1);
            f(i, j, k) = 0.25 * (su * dx(i, j, k) + sv * dy(i, j, k) + sw * dz(i, j, k));
          } else {
            f(i, j, k) = s == 1 ? g(i, j, k) : 0.0;
          }
        }
  }
  {
    const auto f = V_vp.view();
    const auto dx = DYIDX_vp.view(), dy = DYIDY_vp.view(), dz = DYIDZ_vp.view();
    const auto g = Vgvel_vp.view();
    for (int k = 1; k <= nl; ++k)
      for (int j = 1; j <= ny - j_REP; ++j)
        for (int i = 1; i <= ni; ++i) {
          const int s = L(i, j - 1, k) + L(i, j, k);
          if (s == 0) {
            const double su = pu(i, j, k) + pu(i + 1, j, k) + pu(i, j, k + 1) + pu(i + 1, j, k + 1);
            const double sv = pv(i, j, k) + pv(i + 1, j, k) + pv(i, j, k + 1) + pv(i + 1, j, k + 1);
            const double sw = pw(i, j, k) + pw(i + 1, j, k) + pw(i, j, k + 1) + pw(i + 1, j, k + 1);
            f(i, j, k) = 0.25 * (su * dx(i, j, k) + sv * dy(i, j, k) + sw * dz(i, j, k));
          } else {
            f(i, j, k) = s == 1 ? g(i, j, k) : 0.0;
          }
        }
  }
  {
    const auto f = W_wp.view();
    const auto dx = DTUDX_wp.view(), dy = DTUDY_wp.view(), dz = DTUDZ_wp.view();
    const auto g = Wgvel_wp.view();
    for (int k = 1; k <= nz; ++k)
      for (int j = 1; j <= nj; ++j)
        for (int i = 1; i <= ni; ++i) {
          const int s = L(i, j, k - 1) + L(i, j, k);
          if (s == 0) {
            const double su = pu(i, j, k) + pu(i + 1, j, k) + pu(i, j + 1, k) + pu(i + 1, j + 1, k);
            const double sv = pv(i, j, k) + pv(i + 1, j, k) + pv(i, j + 1, k) + pv(i + 1, j + 1, k);
            const double sw = pw(i, j, k) + pw(i + 1, j, k) + pw(i, j + 1, k) + pw(i + 1, j + 1, k);
            f(i, j, k) = 0.25 * (su * dx(i, j, k) + sv * dy(i, j, k) + sw * dz(i, j, k));
          } else {
            f(i, j, k) = s == 1 ? g(i, j, k) : 0.0;
          }
        }
  }
  cBCn(U_up, "b", "upp", "+-+");
  cBCn(V_vp, "b", "vpp", "-+-");
  cBCn(W_wp, "b", "wpp", "+++");
}

}  // namespace fluvia
