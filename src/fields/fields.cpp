// Allocation and lookup of the field store, generated from the one list.
#include "fields/fields.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "common/flat_view.hpp"
#include "fields/conditions.hpp"

namespace fluvia {

namespace {

// Boxes for given extents x1 = nx+1, y1 = ny+1, z1 = nl+2.
Box<3> standard_of(int x1, int y1, int z1) { return box3(-1, x1, -1, y1, 0, z1); }
Box<3> flag_of(int x1, int y1, int z1) { return box3(-2, x1 + 1, -3, y1 + 1, -2, z1); }
Box<3> column_of(int x1, int y1, int z1) { return box3(-1, x1, -2, y1, 0, z1); }
Box<2> plan_of(int x1, int y1) { return box2(-1, x1, -1, y1); }
Box<2> plancol_of(int x1, int y1) { return box2(-1, x1, -2, y1); }
Box<2> planflag_of(int x1, int y1) { return box2(-2, x1 + 1, -3, y1 + 1); }
Box<3> output_of(int x1, int y1, int z1) { return box3(1, x1 - 1, 1, y1 - 1, 1, z1 - 1); }
Box<2> outplan_of(int x1, int y1) { return box2(1, x1 - 1, 1, y1 - 1); }
Box<1> iline_of(int x1) { return box1(-1, x1); }

std::size_t points_of(FieldBox b, int x1, int y1, int z1) {
  switch (b) {
    case FieldBox::standard: return std::size_t(standard_of(x1, y1, z1).size());
    case FieldBox::flag: return std::size_t(flag_of(x1, y1, z1).size());
    case FieldBox::column: return std::size_t(column_of(x1, y1, z1).size());
    case FieldBox::plan: return std::size_t(plan_of(x1, y1).size());
    case FieldBox::plancol: return std::size_t(plancol_of(x1, y1).size());
    case FieldBox::planflag: return std::size_t(planflag_of(x1, y1).size());
    case FieldBox::output: return std::size_t(output_of(x1, y1, z1).size());
    case FieldBox::outplan: return std::size_t(outplan_of(x1, y1).size());
    case FieldBox::iline: return std::size_t(iline_of(x1).size());
  }
  return 0;
}

#define FLUVIA_FIELD_IS_INT_real false
#define FLUVIA_FIELD_IS_INT_int32 true
#define FLUVIA_FIELD_ZEROED_zero true
#define FLUVIA_FIELD_ZEROED_keep false
#define FLUVIA_FIELD_ENTRY(type, box, name, init)                                                 \
  FieldEntry{#name, FieldBox::box, FLUVIA_FIELD_IS_INT_##type, FLUVIA_FIELD_ZEROED_##init, \
             FLUVIA_FIELD_RANK_##box, static_cast<void*>(&name), nullptr},

constexpr std::array kOwners{FLUVIA_FIELDS(FLUVIA_FIELD_ENTRY)};

#undef FLUVIA_FIELD_ENTRY

constexpr const FieldEntry* owner_of(const char* of) {
  for (const FieldEntry& e : kOwners)
    if (std::string_view(e.name) == of) return &e;
  return nullptr;
}

// A shared name takes the box, type and zero fill of its owner.
constexpr FieldEntry alias_entry(const char* name, const char* of, void* array) {
  const FieldEntry* o = owner_of(of);
  return FieldEntry{name, o->box, o->is_int, o->zeroed, o->rank, array, o->name};
}

template <std::size_t N, std::size_t M>
constexpr std::array<FieldEntry, N + M> join(const std::array<FieldEntry, N>& a,
                                             const std::array<FieldEntry, M>& b) {
  std::array<FieldEntry, N + M> r{};
  for (std::size_t n = 0; n < N; ++n) r[n] = a[n];
  for (std::size_t n = 0; n < M; ++n) r[N + n] = b[n];
  return r;
}

#define FLUVIA_ALIAS_ENTRY(name, of) alias_entry(#name, #of, static_cast<void*>(&of)),
constexpr std::array kAliases{FLUVIA_FIELD_ALIASES(FLUVIA_ALIAS_ENTRY)};
#undef FLUVIA_ALIAS_ENTRY

constexpr std::array kTable = join(kOwners, kAliases);

// The arrays of the modules that a switch turns on: suspended sediment
// (concentration, its weighted form, its node field, the reciprocal length
// of the w-faces that turns the settling speed into a contravariant one),
// bed load (the bed slopes along the grid lines at the u- and v-faces) and
// vegetation (the drag on the u- and v-faces), the non-linear turbulence
// closure (its strain and rotation parameters at the centres) and the
// driftwood (the horizontal inverse base vectors at the centres, which its
// fluid force reads in the step). With the module off nothing reads them
// (their writers skip them, or, for the inverse base vectors, the full
// metric forms them in step work space for its face transfers), so they
// take no memory.
struct ModuleArray {
  const char* name;
  bool (*on)();
};
const ModuleArray kModuleArrays[] = {
    {"Cs_c", suspended_sediment_on}, {"rgdCs_c", suspended_sediment_on}, {"Css", suspended_sediment_on},
    {"rsg33_wp", suspended_sediment_on}, {"DZDGU_up", bed_load_on},  {"DZDYI_up", bed_load_on},
    {"DZDGU_vp", bed_load_on},       {"DZDYI_vp", bed_load_on},      {"Fveg_up", vegetation_on},
    {"Fveg_vp", vegetation_on},      {"Sstr_c", nonlinear_closure_on}, {"Srot_c", nonlinear_closure_on},
    {"DGUDXc", driftwood_on},        {"DGUDYc", driftwood_on},       {"DYIDXc", driftwood_on},
    {"DYIDYc", driftwood_on},
};

bool wanted(const char* name) {
  for (const ModuleArray& m : kModuleArrays)
    if (std::string_view(m.name) == name) return m.on();
  return true;
}

template <class A>
A* typed(const FieldEntry* e, bool is_int, int rank) {
  if (e == nullptr || e->is_int != is_int || e->rank != rank) return nullptr;
  return static_cast<A*>(e->array);
}

}  // namespace

bool suspended_sediment_on() { return m_bed == 1 && (i_SED == 2 || i_SED == 3); }
bool bed_load_on() { return m_bed == 1 && (i_SED == 1 || i_SED == 3); }
bool vegetation_on() { return i_VEG != 0; }
bool nonlinear_closure_on() { return i_Non_L >= 2; }
bool driftwood_on() { return i_DRIFT >= 3; }

Box<3> standard_box() { return standard_of(nx1, ny1, nz1); }
Box<3> flag_box() { return flag_of(nx1, ny1, nz1); }
Box<3> column_box() { return column_of(nx1, ny1, nz1); }
Box<2> plan_box() { return plan_of(nx1, ny1); }
Box<2> plan_column_box() { return plancol_of(nx1, ny1); }
Box<2> plan_flag_box() { return planflag_of(nx1, ny1); }
Box<3> output_box() { return output_of(nx1, ny1, nz1); }
Box<2> output_plan_box() { return outplan_of(nx1, ny1); }
Box<1> iline_box() { return iline_of(nx1); }

void alloc_all() {
  const Box<3> b_standard = standard_box();
  const Box<3> b_flag = flag_box();
  const Box<3> b_column = column_box();
  const Box<2> b_plan = plan_box();
  const Box<2> b_plancol = plan_column_box();
  const Box<2> b_planflag = plan_flag_box();
  [[maybe_unused]] const Box<3> b_output = output_box();
  const Box<2> b_outplan = output_plan_box();
  const Box<1> b_iline = iline_box();
#define FLUVIA_ALLOCATE_FIELD(type, box, name, init) \
  if (wanted(#name))                                 \
    name.allocate(#name, b_##box);                   \
  else                                               \
    name = decltype(name){};
  FLUVIA_FIELDS(FLUVIA_ALLOCATE_FIELD)
#undef FLUVIA_ALLOCATE_FIELD
  // Every three-dimensional field of the time step lies on the standard box.
  FlatStrides::fix(b_standard);
}

void alloc_driftwood_arrays() {
  for (const ModuleArray& m : kModuleArrays) {
    if (m.on != driftwood_on || !m.on()) continue;
    Array3<double>* const a = find_field3(m.name);
    if (!a->allocated()) a->allocate(m.name, standard_box());
  }
}

std::span<const FieldEntry> field_table() { return kTable; }

const FieldEntry* find_field(std::string_view name) {
  for (const FieldEntry& e : kTable)
    if (name == e.name) return &e;
  return nullptr;
}

Array3<double>* find_field3(std::string_view name) {
  return typed<Array3<double>>(find_field(name), false, 3);
}
Array3<std::int32_t>* find_ifield3(std::string_view name) {
  return typed<Array3<std::int32_t>>(find_field(name), true, 3);
}
Array2<double>* find_field2(std::string_view name) {
  return typed<Array2<double>>(find_field(name), false, 2);
}
Array2<std::int32_t>* find_ifield2(std::string_view name) {
  return typed<Array2<std::int32_t>>(find_field(name), true, 2);
}
Array1<double>* find_field1(std::string_view name) {
  return typed<Array1<double>>(find_field(name), false, 1);
}

void* field_data(const FieldEntry& e) {
  switch (e.rank * 2 + (e.is_int ? 1 : 0)) {
    case 2: return static_cast<Array1<double>*>(e.array)->data();
    case 4: return static_cast<Array2<double>*>(e.array)->data();
    case 5: return static_cast<Array2<std::int32_t>*>(e.array)->data();
    case 6: return static_cast<Array3<double>*>(e.array)->data();
    case 7: return static_cast<Array3<std::int32_t>*>(e.array)->data();
  }
  return nullptr;
}

std::size_t field_elements(const FieldEntry& e) {
  switch (e.rank * 2 + (e.is_int ? 1 : 0)) {
    case 2: return static_cast<Array1<double>*>(e.array)->size();
    case 4: return static_cast<Array2<double>*>(e.array)->size();
    case 5: return static_cast<Array2<std::int32_t>*>(e.array)->size();
    case 6: return static_cast<Array3<double>*>(e.array)->size();
    case 7: return static_cast<Array3<std::int32_t>*>(e.array)->size();
  }
  return 0;
}

std::size_t field_bytes(const FieldEntry& e) {
  return field_elements(e) * (e.is_int ? sizeof(std::int32_t) : sizeof(double));
}

std::size_t field_store_bytes() {
  std::size_t n = 0;
  for (const FieldEntry& e : kOwners) n += field_bytes(e);
  return n;
}

std::size_t field_store_bytes_for(int nx_, int ny_, int nl_) {
  std::size_t n = 0;
  for (const FieldEntry& e : kOwners)
    if (wanted(e.name))
      n += points_of(e.box, nx_ + 1, ny_ + 1, nl_ + 2) * (e.is_int ? sizeof(std::int32_t) : sizeof(double));
  return n;
}

const char* box_word(FieldBox b) {
  switch (b) {
    case FieldBox::standard: return "standard";
    case FieldBox::flag: return "flag";
    case FieldBox::column: return "column";
    case FieldBox::plan: return "plan";
    case FieldBox::plancol: return "plan column";
    case FieldBox::planflag: return "plan flag";
    case FieldBox::output: return "output";
    case FieldBox::outplan: return "output plan";
    case FieldBox::iline: return "i-line";
  }
  return "";
}

}  // namespace fluvia
