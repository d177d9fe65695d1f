#include "turbulence/tkephy.hpp"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "boundary/ghost_fill.hpp"
#include "common/console.hpp"
#include "common/flat_view.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "flow/flux_muscl.hpp"
#include "inflow/kep_inlet.hpp"
#include "turbulence/kep_boundary.hpp"
#include "turbulence/kep_gradflux.hpp"
#include "turbulence/work_arrays.hpp"
#include "fields/threads.hpp"

namespace fluvia {

namespace {

// All bits set where c holds, none where it does not.
[[gnu::always_inline]] inline std::uint64_t mask_if(bool c) { return std::uint64_t(0) - std::uint64_t(c); }

// x1 where the mask m has every bit set, x0 where it has none: a select on
// the bits, which keeps the arithmetic of both sides in a vectorised loop.
[[gnu::always_inline]] inline double pick(std::uint64_t m, double x1, double x0) {
  return std::bit_cast<double>((std::bit_cast<std::uint64_t>(x1) & m) | (std::bit_cast<std::uint64_t>(x0) & ~m));
}

// First-order upwind flux through a face between qL (lower index) and qR.
inline double upwind(double qL, double qR, double u) { return 0.5 * ((qL + qR) * u + (qL - qR) * std::fabs(u)); }

[[gnu::cold, gnu::noinline]] void report_large_k(int i, int j, int k, double q_old, double r, double pk,
                                                 double eP, const double (&F)[6], double xd) {
  const ReportLock lock;
  print_line("qk>100000a", i, j, k, H_min);
  print_line("qk>100000b", q_old, r, pk, eP);
  print_line("qk>100000c", F[0], F[1], F[2], F[3], F[4], F[5]);
  print_line("qk>100000d", xd);
}

// Commit of the row (j,k): negative values become 0. At open ends the
// outflow ghosts take the last cell (zero gradient).
FLUVIA_WIDE_LOOPS
void commit_row(int j, int k, int i_in) {
  const FlatView qk = qk_new.view(), qe = qe_new.view();
  const FlatView RK = rgdk_c.view(), RE = rgdeps_c.view();
#pragma omp simd
  for (int i = i_in; i <= ni; ++i) {
    const double a = qk(i, j, k), b = qe(i, j, k);
    RK(i, j, k) = (a > 0.0) ? a : 0.0;
    RE(i, j, k) = (b > 0.0) ? b : 0.0;
  }
  if (i_REP == 0) {
    RK(nx, j, k) = RK(nx + 1, j, k) = RK(ni, j, k);
    RE(nx, j, k) = RE(nx + 1, j, k) = RE(ni, j, k);
  }
}

// Ghost cells of level k of the committed values on the calling thread,
// once that level is committed: the fill of a level reads and writes that
// level alone. The top layer's values, with their ghosts, then repeat in the
// two levels above it (which therefore need no fill of their own). Both
// fields lie on the standard box.
void commit_ghosts_level(int k) {
  const View<double, 3> RK = rgdk_c.view(), RE = rgdeps_c.view();
  const auto level = [k](const View<double, 3>& v) {
    return v.window(box3(v.lo(0), v.hi(0), v.lo(1), v.hi(1), k, k));
  };
  cBCn_set({{level(RK), "n", "cen", "+++"}, {level(RE), "n", "cen", "+++"}});
  if (k != nl) return;
  // The copies of the top layer: a whole plane in one copy where its rows
  // follow each other without a gap (the standard box), row by row
  // otherwise.
  const int j0 = RK.lo(1), j1 = RK.hi(1), i0 = RK.lo(0), i1 = RK.hi(0);
  const std::ptrdiff_t row = std::ptrdiff_t(i1) - i0 + 1;
  for (const View<double, 3>& v : {RK, RE}) {
    if (v.stride()[0] == 1 && v.stride()[1] == row && v.lo(0) == i0 && v.hi(0) == i1 && v.lo(1) == j0 &&
        v.hi(1) == j1) {
      const std::ptrdiff_t n = row * (j1 - j0 + 1);
      const double* __restrict top = &v(i0, j0, nl);
      for (const int kk : {nl + 1, nl + 2}) {
        double* __restrict d = &v(i0, j0, kk);
#pragma omp simd
        for (std::ptrdiff_t q = 0; q < n; ++q) d[q] = top[q];
      }
      continue;
    }
    for (const int kk : {nl + 1, nl + 2})
      for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i) v(i, j, kk) = v(i, j, nl);
  }
}

// Reverse of a diffusive face term: the term (nu + nu_t) (q_lo - q_up) g r
// of the upper cell from the term (nu + nu_t) (q_up - q_lo) g r of the lower
// one. Every factor's sign turns with the difference, so the product is the
// exact negative, except where the difference is zero or the product is not
// a number (the same one). Two equal values give +0 in both orders, the same
// product; a -0 beside a +0 gives zeros of opposite sign, and the term kept
// here is then the lower cell's zero, not its negative. Such a zero enters
// the cell's diffusion sum, and through it the new value, whose sign of zero
// the commit drops (a value not above 0 becomes +0).
inline double reverse_term(double term, double diff) {
  return (diff != 0.0 && term == term) ? -term : term;
}

// Per face of a row of faces between two rows of cells (lower and upper in
// j or in k): the orthogonal diffusion terms of k and epsilon as the upper
// cell takes them (up), the cross-derivative terms of both cells (the same
// for both), the first-order advective fluxes of k and epsilon, and with
// the third-order scheme also the limited third-order fluxes (where the
// face's four-cell stencil lies inside the arrays; each cell chooses
// between the two). The diffusion terms as the lower cell takes them are
// read only by the row that forms the faces (its faces north and above),
// so they go to two lines of that row's work space instead (k, epsilon).
enum FaceSlot { kDkUp, kDeUp, kXk, kXe, kFk, kFe, kMk, kMe, kFaceSlots };

// Metric and centre fluxes of one face direction: the diagonal inverse
// metric g and sqrt(g) r at the face, and the two cross components (ga, gb)
// with the centre fluxes they carry (ka, kb for k; ea, eb for epsilon).
struct FaceMetric {
  FlatView<double> g, r, ga, gb, ka, kb, ea, eb;
};

// The diffusion terms of the faces between cells (i, jl, kl) and
// (i, ju, ku), i = i0..i1, into the block b of slots of length len, and
// the terms as the lower cells take them into the two lines at lo.
FLUVIA_WIDE_LOOPS
void diffusion_faces(int i0, int i1, int jl, int kl, int ju, int ku, const FlatView<double>& nt,
                     const FlatView<double>& K, const FlatView<double>& E, const FaceMetric& m, double* b,
                     double* lo, std::size_t len) {
  constexpr double nu = 1e-6;
  double* const dkl = lo;
  double* const dku = b + kDkUp * len;
  double* const del = lo + len;
  double* const deu = b + kDeUp * len;
  double* const xk = b + kXk * len;
  double* const xe = b + kXe * len;
  // The rows of the fields at the lower (l) and upper (u) cells, as plain
  // pointers. The orthogonal and the cross terms go in two loops: one loop
  // for both would keep about two dozen row pointers, more than there are
  // registers, and reload a dozen of them per vector of faces.
  const double *const ntl = &nt(0, jl, kl), *const ntu = &nt(0, ju, ku);
  const double *const g = &m.g(0, ju, ku), *const r = &m.r(0, ju, ku);
  const double *const Kl = &K(0, jl, kl), *const Ku = &K(0, ju, ku);
  const double *const El = &E(0, jl, kl), *const Eu = &E(0, ju, ku);
#pragma omp simd
  for (int i = i0; i <= i1; ++i) {
    const double ntf = 0.5 * (ntl[i] + ntu[i]);
    const double gf = g[i], rf = r[i];
    const double dk = Ku[i] - Kl[i];
    const double de = Eu[i] - El[i];
    const double tk = (nu + ntf) * dk * gf * rf;
    const double te = (ntf / 1.3 + nu) * de * gf * rf;
    dkl[i] = tk;
    dku[i] = reverse_term(tk, dk);
    del[i] = te;
    deu[i] = reverse_term(te, de);
  }
  const double *const ga = &m.ga(0, ju, ku), *const gb = &m.gb(0, ju, ku);
  const double *const kal = &m.ka(0, jl, kl), *const kau = &m.ka(0, ju, ku);
  const double *const kbl = &m.kb(0, jl, kl), *const kbu = &m.kb(0, ju, ku);
  const double *const eal = &m.ea(0, jl, kl), *const eau = &m.ea(0, ju, ku);
  const double *const ebl = &m.eb(0, jl, kl), *const ebu = &m.eb(0, ju, ku);
#pragma omp simd
  for (int i = i0; i <= i1; ++i) {
    const double gaf = ga[i], gbf = gb[i], rf = r[i];
    xk[i] = ((kal[i] + kau[i]) * gaf + (kbl[i] + kbu[i]) * gbf) * rf;
    xe[i] = ((eal[i] + eau[i]) * gaf + (ebl[i] + ebu[i]) * gbf) * rf;
  }
}

// The advective fluxes of the faces between cells (i, jl, kl) and
// (i, ju, ku), i = i0..i1, with the face velocity C(i, ju, ku) (less the
// grid velocity Cg there where the grid moves through the faces), into the
// block b of slots of length len: the first-order upwind fluxes, and with
// muscl also the limited third-order ones from the cells one step beyond
// each side.
template <bool Moving>
FLUVIA_WIDE_LOOPS
void advective_faces(int i0, int i1, int jl, int kl, int ju, int ku, const FlatView<double>& RK,
                     const FlatView<double>& RE, const FlatView<double>& C, const FlatView<double>& Cg, bool muscl,
                     double* b, std::size_t len) {
  double* const fk = b + kFk * len;
  double* const fe = b + kFe * len;
  if (!muscl) {
#pragma omp simd
    for (int i = i0; i <= i1; ++i) {
      const double c = Moving ? C(i, ju, ku) - Cg(i, ju, ku) : C(i, ju, ku);
      fk[i] = upwind(RK(i, jl, kl), RK(i, ju, ku), c);
      fe[i] = upwind(RE(i, jl, kl), RE(i, ju, ku), c);
    }
    return;
  }
  double* const mk = b + kMk * len;
  double* const me = b + kMe * len;
  const int jb = 2 * jl - ju, kb = 2 * kl - ku, jt = 2 * ju - jl, kt = 2 * ku - kl;
#pragma omp simd
  for (int i = i0; i <= i1; ++i) {
    const double c = Moving ? C(i, ju, ku) - Cg(i, ju, ku) : C(i, ju, ku);
    const double k1 = RK(i, jb, kb), k2 = RK(i, jl, kl), k3 = RK(i, ju, ku), k4 = RK(i, jt, kt);
    const double e1 = RE(i, jb, kb), e2 = RE(i, jl, kl), e3 = RE(i, ju, ku), e4 = RE(i, jt, kt);
    fk[i] = upwind(k2, k3, c);
    fe[i] = upwind(e2, e3, c);
    mk[i] = flux_muscl(k1, k2, k3, k4, c);
    me[i] = flux_muscl(e1, e2, e3, e4, c);
  }
}

// Work space of one thread for the rows it transports, kept between calls
// (sized at the first step): per row of cells the diffusion (k and
// epsilon), and per i face (face i
// between cells i-1 and i) the first-order and the limited third-order
// fluxes and the diffusion terms; the diffusion terms of the faces north
// of and above the row as its cells take them (k, epsilon each);
// blocks of face slots for the k faces below and above the row, for the j
// faces north of it, and one per layer for the j faces north of the last
// row the thread transported in that layer (the south faces of the next
// row of the layer), with that row's j (tag). The slots of the limited
// fluxes, last in a row and in a block, exist only for the third-order
// scheme.
enum RowSlot {
  kXdk, kXde, kFxk, kFxe, kIdkLo, kIdkUp, kIdeLo, kIdeUp, kIxk, kIxe, kNdLo, kNdLoE, kAdLo, kAdLoE, kMxk, kMxe,
  kRowSlots
};
struct TransportWork {
  std::size_t len = 0;
  int layers = -1;
  bool limited = false;
  std::vector<double> row, faces;
  std::vector<double*> layer_block;
  std::vector<int> tag;
  double *below = nullptr, *above = nullptr, *north = nullptr;
  void ensure(std::size_t n, int nlayers, bool with_limited) {
    if (n <= len && nlayers <= layers && (limited || !with_limited)) return;
    len = n;
    layers = nlayers;
    limited = with_limited;
    row.assign(std::size_t(limited ? kRowSlots : kMxk) * len, 0.0);
    const std::size_t block = std::size_t(limited ? kFaceSlots : kMk) * len;
    faces.assign((std::size_t(layers) + 3) * block, 0.0);
    below = faces.data();
    above = below + block;
    north = above + block;
    layer_block.assign(std::size_t(layers), nullptr);
    for (int l = 0; l < layers; ++l) layer_block[std::size_t(l)] = north + (std::size_t(l) + 1) * block;
    tag.assign(std::size_t(layers), 0);
  }
};
thread_local TransportWork transport_work;

// Centre diffusive fluxes, transport step of layers 1..nl-1 (background,
// wall values or transport), the surface layer, the slip side walls, the
// commit and its ghost cells, in one team: the new values are cleared
// first, since the wall-slip copy reads the ghost row next to the side
// wall, which no loop of this step writes.
FLUVIA_WIDE_LOOPS
void cell_loop(int i_in) {
  const FlagView L = LCB.view();
  const FlatView qk = qk_new.view(), qe = qe_new.view();
  const FlatView RK = rgdk_c.view(), RE = rgdeps_c.view();
  const FlatView K = k_c.view(), E = eps_c.view(), nt = Nt_c.view(), pk = Pk_c.view();
  const FlatView U = U_up.view(), V = V_vp.view(), W = W_wp.view(), Wg = Wgvel_wp.view();
  const FlatView rc = rgd_c.view(), ru = rgd_up.view(), rv = rgd_vp.view(), rw = rgd_wp.view();
  const FlatView gu11 = gi11_up.view(), gu21 = gi21_up.view(), gu31 = gi31_up.view();
  const FlatView gv12 = gi12_vp.view(), gv22 = gi22_vp.view(), gv32 = gi32_vp.view();
  const FlatView gw13 = gi13_wp.view(), gw23 = gi23_wp.view(), gw33 = gi33_wp.view();
  const KepWallFields walls = KepWallFields::take();
  const FlatView kgu = dfk_gu.view(), kyi = dfk_yi.view(), ktu = dfk_tu.view();
  const FlatView egu = dfe_gu.view(), eyi = dfe_yi.view(), etu = dfe_tu.view();
  // j faces: cross components along i and k; k faces: along i and j.
  const FaceMetric jm{gv22, rv, gv12, gv32, kgu, ktu, egu, etu};
  const FaceMetric km{gw33, rw, gw13, gw23, kgu, kyi, egu, eyi};

  const bool third = (i_SCHEME != 1);
  const bool per_i = (i_REP == 1), per_j = (j_REP == 1);
  const double nu = 1e-6;
  const double step = dt;
  const bool debug = (i_debug2 == 1);

  {
  TransportWork& work = transport_work;
  work.ensure(std::size_t(ni) + 2, nl, third && !debug);
  const std::size_t len = work.len;
  double* const xdk = work.row.data() + kXdk * len;
  double* const xde = work.row.data() + kXde * len;
  double* const fxk = work.row.data() + kFxk * len;
  double* const fxe = work.row.data() + kFxe * len;
  // The limited fluxes' lines exist only for the vectorised third order.
  double* const mxk = work.limited ? work.row.data() + kMxk * len : nullptr;
  double* const mxe = work.limited ? work.row.data() + kMxe * len : nullptr;
  double* const idkl = work.row.data() + kIdkLo * len;
  double* const idku = work.row.data() + kIdkUp * len;
  double* const idel = work.row.data() + kIdeLo * len;
  double* const ideu = work.row.data() + kIdeUp * len;
  double* const ixk = work.row.data() + kIxk * len;
  double* const ixe = work.row.data() + kIxe * len;
  double* const nlo = work.row.data() + kNdLo * len;
  double* const alo = work.row.data() + kAdLo * len;
  // The last row this thread transported, and per layer the j of the row
  // whose north faces its block holds (none yet in this step).
  int last_j = -1, last_k = -1;
  for (int l = 0; l < work.layers; ++l) work.tag[std::size_t(l)] = -1;
  // All face terms of the j faces north of row (jl, kk), or of the k faces
  // above row (j, kl). The third-order scheme reads the limited flux of a j
  // face wherever it is inside the arrays (every j face of the rows), that
  // of a k face only between layers 2 and nl-1 (its stencil inside the
  // layers); the cell loop of the debugging run forms its own fluxes.
  const bool vector_third = third && !debug;
  // The face rows and the diffusion sums of a row start a few columns
  // before the first transported one when column 1 allows it, so that their
  // count is a whole number of vector widths: the vectorised loops then end
  // without a scalar remainder, which costs more than the columns added.
  // Those columns land in this thread's buffers only, where only the
  // diffusion sums of the same columns read them, and nothing reads those
  // sums (the cells take the faces from i_in on).
  const int pad = (4 - (ni - i_in + 1) % 4) % 4;
  const int i_face = i_in - pad >= 1 ? i_in - pad : i_in;
  auto j_faces = [&](int jl, int kk, double* b) {
    diffusion_faces(i_face, ni, jl, kk, jl + 1, kk, nt, K, E, jm, b, nlo, len);
    if (!third || vector_third)
      advective_faces<false>(i_face, ni, jl, kk, jl + 1, kk, RK, RE, V, V, third, b, len);
  };
  auto k_faces = [&](int j, int kl, double* b) {
    diffusion_faces(i_face, ni, j, kl, j, kl + 1, nt, K, E, km, b, alo, len);
    if (!third || vector_third)
      advective_faces<true>(i_face, ni, j, kl, j, kl + 1, RK, RE, W, Wg, third && kl >= 2 && kl <= nl - 2, b, len);
  };
  // The transport loop and the surface layer write every cell of the
  // layers from the first transported column on; the rest of the layers'
  // levels is cleared here, before the barriers of the diffusive fluxes.
  // The levels below and above the layers are left as they are: nothing of
  // this step reads them.
  const auto layers = [](const View<double, 3>& v) {
    return v.window(box3(v.lo(0), v.hi(0), v.lo(1), v.hi(1), 1, nl));
  };
  clear_outside_team({OuterClear{layers(qk_new.view()), i_in, ni, 1, nj, 1, nl},
                      OuterClear{layers(qe_new.view()), i_in, ni, 1, nj, 1, nl}});
  // The faces of the transported layers 1..nl-1 read the centre fluxes of
  // levels 0..nl only.
  kep_gradflux_team(dfk_gu.view(), dfk_yi.view(), dfk_tu.view(), dfe_gu.view(), dfe_yi.view(), dfe_tu.view(), nl);
  // The surface cell of a column follows from the cell below it, so the
  // row below the surface layer forms its surface row at once. The rows go
  // to the threads in fixed contiguous blocks, so that a thread meets the
  // rows whose centre fluxes and production it formed itself. Within a
  // block the rows go up the layers of one j and then on to the next j: a
  // face between two rows is formed once for both when one thread
  // transports both.
  {
    // The rows (j, k), j outer, in blocks of the team's shares.
    const int width = int(nl) - 1;
    int first = 0, end = 0;
    team_share(width > 0 ? int(nj) * width : 0, first, end);
    ShareClock clock;
    for (int r = first; r < end; ++r) {
      const int j = 1 + r / width, k = 1 + r % width;
      auto closed_or_wall = [&](int i) __attribute__((always_inline)) {
        if (L(i, j, k) != 0) {
          kep_background(walls, i, j, k);
          return true;
        }
        if (L(i + 1, j, k) != 0 || L(i - 1, j, k) != 0 || L(i, j + 1, k) != 0 || L(i, j - 1, k) != 0 ||
            L(i, j, k + 1) != 0 || L(i, j, k - 1) != 0) {
          kep_wall(walls, i, j, k);
          return true;
        }
        return false;
      };
      // A row whose every cell is closed or beside a closed one (the row
      // above the bed) takes the closed-cell and wall values alone: its
      // transport values would all be replaced.
      // Such a row forms no faces: the next row this thread transports
      // forms those it would have shared with it.
      const bool near = closed_rows.shut_near(j, k) && closed_near_row(i_in, ni, j, k);
      if (near && walled_row(i_in, ni, j, k)) {
        kep_closed_or_wall_row(walls, j, k, i_in, ni, work.row.data(), len);
        last_j = -1;
      } else {
        // Faces below and above the row, south and north of it.
        if (last_j != j || last_k != k - 1) k_faces(j, k - 1, work.below);
        k_faces(j, k, work.above);
        double* const south = work.layer_block[std::size_t(k)];
        if (work.tag[std::size_t(k)] != j - 1) j_faces(j - 1, k, south);
        j_faces(j, k, work.north);
        const double* const bl = work.below;
        const double* const ab = work.above;
        const double* const no = work.north;
        // The i faces of the row, each once for the cells on both sides: the
        // orthogonal and the cross terms in two loops (as for the j and k
        // faces), so that each loop's row pointers stay in registers.
#pragma omp simd
        for (int i = i_in; i <= ni + 1; ++i) {
          const double ntf = 0.5 * (nt(i - 1, j, k) + nt(i, j, k));
          const double gf = gu11(i, j, k), rf = ru(i, j, k);
          const double dk = K(i, j, k) - K(i - 1, j, k);
          const double de = E(i, j, k) - E(i - 1, j, k);
          const double tk = (nu + ntf) * dk * gf * rf;
          const double te = (ntf / 1.3 + nu) * de * gf * rf;
          idkl[i] = tk;
          idku[i] = reverse_term(tk, dk);
          idel[i] = te;
          ideu[i] = reverse_term(te, de);
        }
#pragma omp simd
        for (int i = i_in; i <= ni + 1; ++i) {
          const double rf = ru(i, j, k);
          const double g2 = gu21(i, j, k), g3 = gu31(i, j, k);
          ixk[i] = ((kyi(i - 1, j, k) + kyi(i, j, k)) * g2 + (ktu(i - 1, j, k) + ktu(i, j, k)) * g3) * rf;
          ixe[i] = ((eyi(i - 1, j, k) + eyi(i, j, k)) * g2 + (etu(i - 1, j, k) + etu(i, j, k)) * g3) * rf;
        }
        // Diffusion of every cell of the row, in a loop without choices
        // (vectorised): the orthogonal part from the face differences of the
        // plain values (e, w, n, s, t, b), the cross-derivative part from the
        // centre fluxes of the other two directions averaged to each face.
        // Closed cells and cells beside a wall form values nobody reads.
#pragma omp simd
        for (int i = i_face; i <= ni; ++i) {
          const double Dk =
              idkl[i + 1] + idku[i] + nlo[i] + south[kDkUp * len + i] + alo[i] + bl[kDkUp * len + i];
          const double De = idel[i + 1] + ideu[i] + nlo[len + i] + south[kDeUp * len + i] + alo[len + i] +
                            bl[kDeUp * len + i];
          const double Xk = 0.5 * (ixk[i + 1] - ixk[i] + no[kXk * len + i] - south[kXk * len + i] +
                                   ab[kXk * len + i] - bl[kXk * len + i]);
          const double Xe = 0.5 * (ixe[i + 1] - ixe[i] + no[kXe * len + i] - south[kXe * len + i] +
                                   ab[kXe * len + i] - bl[kXe * len + i]);
          xdk[i] = Xk + Dk;
          xde[i] = Xe + De;
        }

        // The source of k of cell i from its rate r1.
        auto k_source = [&](int i, double r1) __attribute__((always_inline)) {
          return rc(i, j, k) * (pk(i, j, k) - (r1 == 0.0 ? E(i, j, k) : 0.0));
        };
        // The rate r1 and the source of k, Sk, of cell i as k_source forms
        // them, for the vectorised loops: the quotient formed for every cell
        // and the choices made on the bits (a conditional would put the
        // division behind a branch and leave the loop scalar). A closed cell,
        // whose values are replaced after the loop, takes the rate 0; its
        // flag in the tests also lets the compiler form the masks from the
        // double comparisons in a vector.
        struct RateSource {
          double r1, Sk;
        };
        auto rate_and_source = [&](int i, bool closed) __attribute__((always_inline)) {
          const double kP = K(i, j, k), eP = E(i, j, k);
          const double q = eP / kP;
          const double r1 = pick(mask_if((kP < 1e-8) | closed), 0.0, q);
          const double Sk = rc(i, j, k) * (pk(i, j, k) - pick(mask_if((r1 == 0.0) | closed), eP, 0.0));
          return RateSource{r1, Sk};
        };
        // The new values of transport cell i from the fluxes through its
        // faces (F for k, G for epsilon; e, w, n, s, t, b), its rate r1 and
        // its source of k, Sk.
        auto transport = [&](int i, double r1, double Sk, const double (&F)[6], const double (&G)[6])
                             __attribute__((always_inline)) {
          // Sources: production explicit, dissipation point-implicit. The
          // sinks -eps and -1.92 eps^2/k are linear in the transported value
          // with the rates eps/k and 1.92 eps/k of the old state, so
          //   q_new (1 + dt rate) = q_old + dt (transport + production),
          // which has the steady state of the explicit form and stays
          // positive for any dt (the explicit sink 1 - dt rate turns negative
          // once dt exceeds k/(1.92 eps)). Where k is exhausted (below 1e-8)
          // the rates are 0 and the k sink stays explicit.
          const double Se = rc(i, j, k) * (1.44 * r1 * pk(i, j, k));

          qk(i, j, k) = (RK(i, j, k) + step * (xdk[i] - (F[0] - F[1]) - (F[2] - F[3]) - (F[4] - F[5]) + Sk)) /
                        (1.0 + step * r1);
          qe(i, j, k) = (RE(i, j, k) + step * (xde[i] - (G[0] - G[1]) - (G[2] - G[3]) - (G[4] - G[5]) + Se)) /
                        (1.0 + 1.92 * step * r1);
        };
        // Face velocities; the vertical ones relative to the moving grid.
        struct FaceVelocities {
          double ue, uw, vn, vs, wt, wb;
        };
        auto velocities = [&](int i) __attribute__((always_inline)) {
          return FaceVelocities{U(i + 1, j, k), U(i, j, k), V(i, j + 1, k), V(i, j, k),
                                W(i, j, k + 1) - Wg(i, j, k + 1), W(i, j, k) - Wg(i, j, k)};
        };
        // First-order upwind fluxes through the j and k faces of cell i (entries 2-5).
        auto jk_fluxes = [&](int i, const FaceVelocities& f, double (&F)[6], double (&G)[6])
                             __attribute__((always_inline)) {
          F[2] = upwind(RK(i, j, k), RK(i, j + 1, k), f.vn);
          G[2] = upwind(RE(i, j, k), RE(i, j + 1, k), f.vn);
          F[3] = upwind(RK(i, j - 1, k), RK(i, j, k), f.vs);
          G[3] = upwind(RE(i, j - 1, k), RE(i, j, k), f.vs);
          F[4] = upwind(RK(i, j, k), RK(i, j, k + 1), f.wt);
          G[4] = upwind(RE(i, j, k), RE(i, j, k + 1), f.wt);
          F[5] = upwind(RK(i, j, k - 1), RK(i, j, k), f.wb);
          G[5] = upwind(RE(i, j, k - 1), RE(i, j, k), f.wb);
        };
        // First-order upwind fluxes through the six faces of cell i.
        auto upwind_fluxes = [&](int i, double (&F)[6], double (&G)[6]) __attribute__((always_inline)) {
          const FaceVelocities f = velocities(i);
          F[0] = upwind(RK(i, j, k), RK(i + 1, j, k), f.ue);
          G[0] = upwind(RE(i, j, k), RE(i + 1, j, k), f.ue);
          F[1] = upwind(RK(i - 1, j, k), RK(i, j, k), f.uw);
          G[1] = upwind(RE(i - 1, j, k), RE(i, j, k), f.uw);
          jk_fluxes(i, f, F, G);
        };
        if (!third) {
          // First order: every cell of the row as a transport cell, in a loop
          // without choices (vectorised), then the closed cells and the cells
          // beside a closed one take their own values, in i order.
          // The flux through an i face serves the cells on both sides: formed
          // once per face.
#pragma omp simd
          for (int i = i_in; i <= ni + 1; ++i) {
            fxk[i] = upwind(RK(i - 1, j, k), RK(i, j, k), U(i, j, k));
            fxe[i] = upwind(RE(i - 1, j, k), RE(i, j, k), U(i, j, k));
          }
          auto transport_cell = [&](int i) __attribute__((always_inline)) {
            const double F[6] = {fxk[i + 1], fxk[i], no[kFk * len + i], south[kFk * len + i], ab[kFk * len + i],
                                 bl[kFk * len + i]};
            const double G[6] = {fxe[i + 1], fxe[i], no[kFe * len + i], south[kFe * len + i], ab[kFe * len + i],
                                 bl[kFe * len + i]};
            const RateSource rs = rate_and_source(i, false);
            transport(i, rs.r1, rs.Sk, F, G);
          };
          // The loop reads no flags, so that it runs on vectors of four
          // doubles (the 32-bit flags make the vectoriser take eight cells
          // at a time, in two halves, with values kept on the stack). A
          // closed cell of the row is transported like an open one; the
          // values it gets are not read by any cell of the row and are
          // replaced by the background values below (closed_or_wall, which
          // reads only flags, velocities and metric), as every row with a
          // closed cell has near set.
#pragma omp simd
          for (int i = i_in; i <= ni; ++i) transport_cell(i);
          // A row whose cells and neighbours are all open keeps the transport
          // values (most rows away from the bed and the banks).
          if (debug || near)
            for (int i = i_in; i <= ni; ++i)
              if (!closed_or_wall(i) && debug && qk(i, j, k) > 10.0) {
              double F[6], G[6];
              upwind_fluxes(i, F, G);
              report_large_k(i, j, k, RK(i, j, k), rc(i, j, k), pk(i, j, k), E(i, j, k), F, xdk[i]);
            }
        } else if (vector_third) {
          // Third order: the limited and the upwind flux of every i face,
          // each once for the cells on both sides; then every cell of the
          // row as a transport cell in a loop without choices (vectorised),
          // each face taking the limited flux where the cell's far neighbour
          // across it is open and the stencil stays inside a non-periodic
          // direction, else the upwind one; then the closed cells and the
          // cells beside a closed one take their own values, in i order.
#pragma omp simd
          for (int i = i_in; i <= ni + 1; ++i) {
            const double c = U(i, j, k);
            const double k1 = RK(i - 2, j, k), k2 = RK(i - 1, j, k), k3 = RK(i, j, k), k4 = RK(i + 1, j, k);
            const double e1 = RE(i - 2, j, k), e2 = RE(i - 1, j, k), e3 = RE(i, j, k), e4 = RE(i + 1, j, k);
            fxk[i] = upwind(k2, k3, c);
            fxe[i] = upwind(e2, e3, c);
            mxk[i] = flux_muscl(k1, k2, k3, k4, c);
            mxe[i] = flux_muscl(e1, e2, e3, e4, c);
          }
          // The parts of the choices that hold for the whole row.
          const bool jn = per_j || (j >= 2 && j <= nj - 2), js = per_j || (j >= 3 && j <= nj - 1);
          const bool kt = k >= 2 && k <= nl - 2, kb = k >= 3 && k <= nl - 1;
          const std::int32_t *const l = &LCB(0, j, k), *const ln = &LCB(0, j + 2, k), *const ls = &LCB(0, j - 2, k);
          const std::int32_t *const lt = &LCB(0, j, k + 2), *const lb = &LCB(0, j, k - 2);
          const int ie_lo = per_i ? i_in : 2, ie_hi = per_i ? ni : ni - 2;
          const int iw_lo = per_i ? i_in : 3, iw_hi = per_i ? ni : ni - 1;
#pragma omp simd
          for (int i = i_in; i <= ni; ++i) {
            const std::uint64_t me = mask_if((l[i + 2] == 0) & (i >= ie_lo) & (i <= ie_hi));
            const std::uint64_t mw = mask_if((l[i - 2] == 0) & (i >= iw_lo) & (i <= iw_hi));
            const std::uint64_t mn = mask_if((ln[i] == 0) & jn), ms = mask_if((ls[i] == 0) & js);
            const std::uint64_t mt = mask_if((lt[i] == 0) & kt), mb = mask_if((lb[i] == 0) & kb);
            const double F[6] = {pick(me, mxk[i + 1], fxk[i + 1]),         pick(mw, mxk[i], fxk[i]),
                                 pick(mn, no[kMk * len + i], no[kFk * len + i]),
                                 pick(ms, south[kMk * len + i], south[kFk * len + i]),
                                 pick(mt, ab[kMk * len + i], ab[kFk * len + i]),
                                 pick(mb, bl[kMk * len + i], bl[kFk * len + i])};
            const double G[6] = {pick(me, mxe[i + 1], fxe[i + 1]),         pick(mw, mxe[i], fxe[i]),
                                 pick(mn, no[kMe * len + i], no[kFe * len + i]),
                                 pick(ms, south[kMe * len + i], south[kFe * len + i]),
                                 pick(mt, ab[kMe * len + i], ab[kFe * len + i]),
                                 pick(mb, bl[kMe * len + i], bl[kFe * len + i])};
            const RateSource rs = rate_and_source(i, l[i] != 0);
            transport(i, rs.r1, rs.Sk, F, G);
          }
          if (near)
            for (int i = i_in; i <= ni; ++i) closed_or_wall(i);
        } else {
          for (int i = i_in; i <= ni; ++i) {
            if (closed_or_wall(i)) continue;

            const auto [ue, uw, vn, vs, wt, wb] = velocities(i);
            const double kP = K(i, j, k), eP = E(i, j, k);
            double r1 = 0.0;
            if (!(kP < 1e-8)) r1 = eP / kP;

            // Stencil choice per face: limited third order where the far cell
            // is fluid and the stencil stays inside a non-periodic direction.
            const bool me = third && L(i + 2, j, k) == 0 && (per_i || (i >= 2 && i <= ni - 2));
            const bool mw = third && L(i - 2, j, k) == 0 && (per_i || (i >= 3 && i <= ni - 1));
            const bool mn = third && L(i, j + 2, k) == 0 && (per_j || (j >= 2 && j <= nj - 2));
            const bool ms = third && L(i, j - 2, k) == 0 && (per_j || (j >= 3 && j <= nj - 1));
            const bool mt = third && L(i, j, k + 2) == 0 && (k >= 2 && k <= nl - 2);
            const bool mb = third && L(i, j, k - 2) == 0 && (k >= 3 && k <= nl - 1);

            double F[6], G[6];  // e, w, n, s, t, b
            F[0] = me ? flux_muscl(RK(i - 1, j, k), RK(i, j, k), RK(i + 1, j, k), RK(i + 2, j, k), ue)
                      : upwind(RK(i, j, k), RK(i + 1, j, k), ue);
            G[0] = me ? flux_muscl(RE(i - 1, j, k), RE(i, j, k), RE(i + 1, j, k), RE(i + 2, j, k), ue)
                      : upwind(RE(i, j, k), RE(i + 1, j, k), ue);
            F[1] = mw ? flux_muscl(RK(i - 2, j, k), RK(i - 1, j, k), RK(i, j, k), RK(i + 1, j, k), uw)
                      : upwind(RK(i - 1, j, k), RK(i, j, k), uw);
            G[1] = mw ? flux_muscl(RE(i - 2, j, k), RE(i - 1, j, k), RE(i, j, k), RE(i + 1, j, k), uw)
                      : upwind(RE(i - 1, j, k), RE(i, j, k), uw);
            F[2] = mn ? flux_muscl(RK(i, j - 1, k), RK(i, j, k), RK(i, j + 1, k), RK(i, j + 2, k), vn)
                      : upwind(RK(i, j, k), RK(i, j + 1, k), vn);
            G[2] = mn ? flux_muscl(RE(i, j - 1, k), RE(i, j, k), RE(i, j + 1, k), RE(i, j + 2, k), vn)
                      : upwind(RE(i, j, k), RE(i, j + 1, k), vn);
            F[3] = ms ? flux_muscl(RK(i, j - 2, k), RK(i, j - 1, k), RK(i, j, k), RK(i, j + 1, k), vs)
                      : upwind(RK(i, j - 1, k), RK(i, j, k), vs);
            G[3] = ms ? flux_muscl(RE(i, j - 2, k), RE(i, j - 1, k), RE(i, j, k), RE(i, j + 1, k), vs)
                      : upwind(RE(i, j - 1, k), RE(i, j, k), vs);
            F[4] = mt ? flux_muscl(RK(i, j, k - 1), RK(i, j, k), RK(i, j, k + 1), RK(i, j, k + 2), wt)
                      : upwind(RK(i, j, k), RK(i, j, k + 1), wt);
            G[4] = mt ? flux_muscl(RE(i, j, k - 1), RE(i, j, k), RE(i, j, k + 1), RE(i, j, k + 2), wt)
                      : upwind(RE(i, j, k), RE(i, j, k + 1), wt);
            F[5] = mb ? flux_muscl(RK(i, j, k - 2), RK(i, j, k - 1), RK(i, j, k), RK(i, j, k + 1), wb)
                      : upwind(RK(i, j, k - 1), RK(i, j, k), wb);
            G[5] = mb ? flux_muscl(RE(i, j, k - 2), RE(i, j, k - 1), RE(i, j, k), RE(i, j, k + 1), wb)
                      : upwind(RE(i, j, k - 1), RE(i, j, k), wb);

            transport(i, r1, k_source(i, r1), F, G);
            if (debug && qk(i, j, k) > 10.0)
              report_large_k(i, j, k, RK(i, j, k), rc(i, j, k), pk(i, j, k), eP, F, xdk[i]);
          }
        }
        // The faces above this row are those below the next row up; the
        // faces north of it those south of the next row of this layer.
        std::swap(work.below, work.above);
        std::swap(work.layer_block[std::size_t(k)], work.north);
        work.tag[std::size_t(k)] = j;
        last_j = j;
        last_k = k;
      }
      // The surface layer from the layer below.
      if (k == nl - 1) kep_surface_row(j);
    }
    clock.stop();
  }
#pragma omp barrier
  // Slip side walls, level by level (within a level in row order, as the
  // copy may read a cell it has just written), each level committed and its
  // ghosts filled by the thread that did its copies: all of it reads and
  // writes that level alone, so the levels need no barrier between the
  // commit and the fill (the end of the region completes them). The level
  // below the bed is only filled.
  const int k_low = rgdk_c.view().lo(2);
#pragma omp for schedule(static) nowait
  for (int k = k_low; k <= nl; ++k) {
    if (k >= 1) {
      if (i_WALLSLIP == 0 && k >= 2) kep_wallslip_level(k);
      for (int j = 1; j <= nj; ++j) commit_row(j, k, i_in);
    }
    commit_ghosts_level(k);
  }
  }
}

// The first transported column: 1 for a closed or periodic channel, 2 behind
// the inflow column of an open one; 0 for an end code that is neither.
int first_column() { return (i_CLOSED == 1 || i_REP == 1) ? 1 : i_REP == 0 ? 2 : 0; }

}  // namespace

bool TKEPHY_prepare(bool rows_formed, bool inlet_formed) {
  const int i_in = first_column();
  if (i_in == 0) {
    // The project file is closed before the stop so that what was written
    // stays readable.
    fatal_stop("i_in error in surf_hsmac_gf !!!!!");
  }

  ensure_standard(qk_new, "qk_new");
  ensure_standard(qe_new, "qe_new");
  ensure_standard(dfk_gu, "dfk_gu");
  ensure_standard(dfk_yi, "dfk_yi");
  ensure_standard(dfk_tu, "dfk_tu");
  ensure_standard(dfe_gu, "dfe_gu");
  ensure_standard(dfe_yi, "dfe_yi");
  ensure_standard(dfe_tu, "dfe_tu");

  if (nl == 1) {
    // The new values start from 0: the slots hold what their last user left.
    qk_new.zero();
    qe_new.zero();
    FlatStrides::take(U_up.view());
    const KepWallFields f = KepWallFields::take();
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) kep_1layer(f, i, j);
    for (int j = 1; j <= nj; ++j) commit_row(j, 1, i_in);
    // Single layer at an open end: the inflow ghosts take the first cell.
    if (i_REP == 0) {
      for (int j = 1; j <= nj; ++j) {
        rgdk_c(-1, j, 1) = rgdk_c(0, j, 1) = rgdk_c(1, j, 1);
        rgdeps_c(-1, j, 1) = rgdeps_c(0, j, 1) = rgdeps_c(1, j, 1);
      }
    }
    for (int k = rgdk_c.view().lo(2); k <= 1; ++k) commit_ghosts_level(k);
    return false;
  }
  if (i_REP == 0 && i_CLOSED == 0 && !inlet_formed) kep_inlet();
  if (!rows_formed) form_closed_rows();
  return true;
}

void TKEPHY_team() { cell_loop(first_column()); }

void TKEPHY() {
  if (!TKEPHY_prepare(false, false)) return;
  FlatStrides::take(U_up.view());
#pragma omp parallel if (grid_threads())
  TKEPHY_team();
}

}  // namespace fluvia
