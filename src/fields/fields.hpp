// The field store: every array of the solver, one namespace-level object per
// field, named as the rest of the program names it.
//
// Index conventions. i runs along the first grid direction (GU), j along the
// second (YI), k upwards (TU); storage is i fastest. Along a direction a
// position lies either on a grid line (index m = line m: nodes 1..nx, 1..ny,
// levels 1..nz) or between two (index m = between lines m and m+1: cells
// 1..ni, 1..nj, layers 1..nl). Cell (i,j,k) has the corner nodes i..i+1,
// j..j+1, k..k+1; its faces normal to i are the "upp" positions i and i+1.
// The array suffix names the staggered position:
//   _g  "grd" node       _c  "cen" centre     _up "upp" face normal to i
//   _vp "vpp" face normal to j                _wp "wpp" face normal to k
//   _uv "uvp" vertical edge  _vw "vwp" edge along i  _wu "wup" edge along j
// (the centre base vectors end in a bare c: DXDGUc, DGUDXc).
//
// The nine index boxes are built from the allocation extents
// nx1 = nx+1, ny1 = ny+1, nz1 = nl+2 (see the box functions below). Every
// array is allocated once by `alloc_all` after the sizes are known, is zero
// from that moment, and lives with fixed bounds until the process ends.
//
// Use: index directly, `XP(i,j,k)`, or take `auto v = XP.view();` for hot
// loops and for routines that treat fields generically.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/array.hpp"
#include "fields/field_list.hpp"

namespace fluvia {

enum class FieldBox : std::uint8_t { standard, flag, column, plan, plancol, planflag, output, outplan, iline };

// Element types and ranks of the list's words.
#define FLUVIA_FIELD_TYPE_real double
#define FLUVIA_FIELD_TYPE_int32 std::int32_t
#define FLUVIA_FIELD_RANK_standard 3
#define FLUVIA_FIELD_RANK_flag 3
#define FLUVIA_FIELD_RANK_column 3
#define FLUVIA_FIELD_RANK_plan 2
#define FLUVIA_FIELD_RANK_plancol 2
#define FLUVIA_FIELD_RANK_planflag 2
#define FLUVIA_FIELD_RANK_output 3
#define FLUVIA_FIELD_RANK_outplan 2
#define FLUVIA_FIELD_RANK_iline 1

#define FLUVIA_DECLARE_FIELD(type, box, name, init) \
  inline Array<FLUVIA_FIELD_TYPE_##type, FLUVIA_FIELD_RANK_##box> name;
FLUVIA_FIELDS(FLUVIA_DECLARE_FIELD)
#undef FLUVIA_DECLARE_FIELD

#define FLUVIA_DECLARE_ALIAS(name, of) inline auto& name = of;
FLUVIA_FIELD_ALIASES(FLUVIA_DECLARE_ALIAS)
#undef FLUVIA_DECLARE_ALIAS

// ---- The nine index boxes, from nx1, ny1, nz1 --------------------------------
// standard (-1:nx+1, -1:ny+1, 0:nl+2): cells have two ghost layers at each end
//   of i and j, nodes two at the low end and one at the high end; in k one
//   ghost level below the bed and up to two above the surface.
Box<3> standard_box();
// flag (-2:nx+2, -3:ny+2, -2:nl+2): one cell beyond every standard-box
//   position, so the eight cells around any column-box node exist.
Box<3> flag_box();
// column (-1:nx+1, -2:ny+1, 0:nl+2): like standard, one more ghost row j = -2.
Box<3> column_box();
Box<2> plan_box();          // (-1:nx+1, -1:ny+1)
Box<2> plan_column_box();   // (-1:nx+1, -2:ny+1)
Box<2> plan_flag_box();     // (-2:nx+2, -3:ny+2)
Box<3> output_box();        // (1:nx, 1:ny, 1:nz), interior nodes only
Box<2> output_plan_box();   // (1:nx, 1:ny), interior node columns
Box<1> iline_box();         // (-1:nx+1)

// Allocates every array of the store on its box, all elements zero, except
// the arrays of a module whose switch is off, which stay unallocated (empty):
//   suspended sediment (m_bed = 1 and i_SED = 2 or 3): Cs_c, rgdCs_c, Css,
//                                                      rsg33_wp
//   bed load (m_bed = 1 and i_SED = 1 or 3): DZDGU_up, DZDYI_up, DZDGU_vp,
//                                            DZDYI_vp
//   vegetation (i_VEG != 0): Fveg_up, Fveg_vp
//   non-linear turbulence closure (i_Non_L >= 2): Sstr_c, Srot_c
//   driftwood (i_DRIFT >= 3): DGUDXc, DGUDYc, DYIDXc, DYIDYc (without it
//                             the full metric forms them in step work
//                             space, grid/metric.cpp)
// Their readers test `allocated()`.
// Precondition: set_basic_para has set nx1, ny1, nz1 and the conditions are
// read. An allocation that cannot be satisfied ends the process
// (std::bad_alloc is not caught).
void alloc_all();

// The module switches of alloc_all.
bool suspended_sediment_on();
bool bed_load_on();
bool vegetation_on();
bool nonlinear_closure_on();
bool driftwood_on();
// The driftwood's switch is read with its own conditions, after alloc_all
// has sized the store: its arrays (DGUDXc, DGUDYc, DYIDXc, DYIDYc) are
// allocated, zeroed, here once it is known. Without driftwood it does
// nothing.
void alloc_driftwood_arrays();

// ---- Lookup by name (generic writers, tests) ----------------------------------
struct FieldEntry {
  const char* name;
  FieldBox box;
  bool is_int;      // int32 elements, else double
  bool zeroed;      // covered by the start-up zero fill
  int rank;
  void* array;      // Array<double|int32, rank>*
  const char* of;   // for a name that shares another's storage: that name, else nullptr
};

// Every array of the store, in list order, then the names that share the
// storage of another (their entry points at the other's array; they add no
// bytes to the store).
std::span<const FieldEntry> field_table();

// The entry of a name, nullptr when the store has no such array.
const FieldEntry* find_field(std::string_view name);

// Typed lookups: nullptr when the name is unknown or has another type/rank.
Array3<double>* find_field3(std::string_view name);
Array3<std::int32_t>* find_ifield3(std::string_view name);
Array2<double>* find_field2(std::string_view name);
Array2<std::int32_t>* find_ifield2(std::string_view name);
Array1<double>* find_field1(std::string_view name);

// Raw storage of an entry (for whole-array checks and fills).
void* field_data(const FieldEntry& e);
std::size_t field_elements(const FieldEntry& e);
std::size_t field_bytes(const FieldEntry& e);

// Bytes held by the whole store (0 before alloc_all).
std::size_t field_store_bytes();

// Bytes the store would take for a grid of nx by ny nodes and nl layers
// with the present module switches, without allocating it.
std::size_t field_store_bytes_for(int nx, int ny, int nl);

const char* box_word(FieldBox b);

}  // namespace fluvia

// The names of the step work space (work arrays of the steps that share the
// storage of the result node fields).
#include "fields/step_work.hpp"
