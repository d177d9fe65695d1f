// Staggered transfers: moving a field between the positions of the grid.
//
// Every field lives at one staggered position: node "grd", cell centre
// "cen", faces "upp", "vpp", "wpp" (normal to i, j, k) or edges "uvp",
// "vwp", "wup" (along k, i, j). Cell (i,j,k) lies between node lines i, i+1,
// j, j+1 and node levels k, k+1; the u-face (i,j,k) between cells i-1 and i,
// the w-face (i,j,k) between layers k-1 and k (level 1 the bed, nz the
// surface); the uv-edge (i,j,k) is surrounded by cells (i-1|i, j-1|j, k).
//
// Cell centre to node, face or edge: the value at a position is the mean of
// the cells touching it, weighted by the fluid indicator FLCB, so that closed
// cells (obstacles, blocked layers, dry columns, ghost layers) count for
// nothing; a position surrounded by closed cells only gets 0.
//
//   a(P) = sum_c FLCB(c) a(c) / sum_c FLCB(c)
//
// In a direction where the position lies on a grid line the two cells on
// either side are taken, with the indices held inside the box at the ends:
//   i: i_hi = min(i, nx),  i_lo = max(i-1, -1)
//   j: j_hi = j, j_lo = j-1; a bank without side-wall treatment (j_REP = 0)
//      takes its first interior row twice instead of the ghost row
//   k: k_hi = min(k, nl),  k_lo = max(k-1, 1)  (bed and surface take the
//      layer beside them twice)
// In a direction where the position lies between grid lines the one cell at
// the same index is taken. Afterwards the ghost values in i and j are filled
// by cBCn with end code "n" and the caller's sign code.
//
// Every field passed here lies on the standard box (-1:nx+1, -1:ny+1,
// 0:nl+2); a routine writes only the positions of its index ranges (and the
// ghost values cBCn fills) and leaves every other element as it was.
#pragma once

#include <cstdint>

#include "common/array.hpp"

namespace fluvia {

// The eight staggered positions.
enum class Stag { grd, cen, upp, vpp, wpp, uvp, vwp, wup };

// Three-letter code of a position, as cBCn takes it.
const char* stag_code(Stag p);

// Node test over the eight cells (i-1|i, j-1|j, k-1|k), no index
// adjustment: mode 1 the product of their LCB (1 when all eight are closed),
// mode 2 their sum (number of closed cells). Any other mode prints the
// failure text twice and leaves result unchanged.
void SOLID(std::int32_t mode, std::int32_t i, std::int32_t j, std::int32_t k, std::int32_t& result);

// Cell centre to the named position. csig: the field's three-character sign
// code, passed on to cBCn.
void cen_to_grd(View<const double, 3> c, View<double, 3> g, const char* csig);
void cen_to_upp(View<const double, 3> c, View<double, 3> f, const char* csig);
void cen_to_vpp(View<const double, 3> c, View<double, 3> f, const char* csig);
void cen_to_wpp(View<const double, 3> c, View<double, 3> f, const char* csig);
void cen_to_uvp(View<const double, 3> c, View<double, 3> e, const char* csig);
void cen_to_vwp(View<const double, 3> c, View<double, 3> e, const char* csig);
void cen_to_wup(View<const double, 3> c, View<double, 3> e, const char* csig);

// One source, destination and sign code of a batched transfer. A null sign
// code leaves the destination's ghost values to the caller (Cartesian pairs,
// whose side walls cBCn_pair fills).
struct CenTransfer {
  View<const double, 3> src;
  View<double, 3> dst;
  const char* csig;
};

// The same transfer for several fields at once: the weights of a row are
// formed once and applied to every field in turn. Each destination ends
// bit-identical to a single call of the transfer for that field. With a
// level window [k_from, k_to] only the positions of those levels are formed
// (the ghost values of every level are still filled); the other levels keep
// what they held.
void cen_to_many(Stag dest, const CenTransfer* items, int n);
void cen_to_many(Stag dest, const CenTransfer* items, int n, int k_from, int k_to);
// The batched transfer from inside a parallel region: every thread of the
// team calls it with the same batch, after a barrier that ends the writes of
// the sources; the rows and the ghost levels are shared among the team, and
// it ends in a barrier. Outside a region it runs on the calling thread.
void cen_to_many_team(Stag dest, const CenTransfer* items, int n);
void cen_to_many_team(Stag dest, const CenTransfer* items, int n, int k_from, int k_to);
// The same without the barrier at the end, for a caller whose next barrier
// comes before any reader of the destinations and before any writer of the
// sources or the destinations: the threads that run out of rows and ghost
// levels go on to the caller's next work.
void cen_to_many_team_nowait(Stag dest, const CenTransfer* items, int n);
void cen_to_many_team_nowait(Stag dest, const CenTransfer* items, int n, int k_from, int k_to);

// Row classes of the batched transfers. A row (j, k) of a position either
// has every weight 1 and no closed position (the plain mean), or every
// position closed (all 0), or neither (the weighted mean); which one depends
// only on the cell flags LCB and FLCB, which change only where cells open or
// close. transfer_rows_hold_team compares the flags with a copy kept from
// its last call, forms the classes of every position again where they
// differ, and from then on the team's batched transfers take each row's
// class from there instead of testing the row: the same results, bit for
// bit. Only LCB is copied: while a fluid weight is other than 1 - LCB the
// rows test themselves. Called by every thread of a region, after a barrier
// that ends the writes of the flags; it ends without a barrier, and a
// barrier must come before the first batched transfer of the region, where
// the team settles the comparison (and forms the classes again where the
// flags differ; when no transfer came, the next hold forms them). Until
// transfer_rows_release (on the calling thread, after the region) nothing
// may change the flags.
void transfer_rows_hold_team();
void transfer_rows_release();

// Face to node, plain quarter sums of four faces for the nodes i = 1..nx,
// j = 1..ny, k = 1..nz, with the face indices held to the interior cells.
// No mask, no ghost nodes.
void upp_to_grd(View<const double, 3> f, View<double, 3> g);
void vpp_to_grd(View<const double, 3> f, View<double, 3> g);
void wpp_to_grd(View<const double, 3> f, View<double, 3> g);

// W-face to node, each of the four columns weighted by the number of fluid
// cells beside its face; levels 0 and nl+2 copy levels 1 and nz.
void wpp_to_grd_wt(View<const double, 3> w, View<double, 3> g, const char* csig);
// The same, called by every thread of a region (as cen_to_many_team).
void wpp_to_grd_wt_team(View<const double, 3> w, View<double, 3> g, const char* csig);

// Edge to node: the mean of the two edges of the family meeting at the node,
// each counted only when one of its four cells is fluid.
void uvp_to_grd(View<const double, 3> e, View<double, 3> g, const char* csig);
void vwp_to_grd(View<const double, 3> e, View<double, 3> g, const char* csig);
void wup_to_grd(View<const double, 3> e, View<double, 3> g, const char* csig);

}  // namespace fluvia
