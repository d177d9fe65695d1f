// Reader of the main set of calculation conditions: one table row per key,
// in the order the keys are read, with the line printed when it is missing.
#include "app/calcondition.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "app/stop_line.hpp"
#include "common/console.hpp"
#include "common/runtime.hpp"
#include "fields/conditions.hpp"
#include "host/dezedav.hpp"

namespace fluvia {

namespace {

// Fills the shared scalars of the calculation conditions from the project file by walking one
// table, then refuses values the later steps cannot work with. Each row ties a key to the address
// of its scalar, so cgns_read_calcondition, the count, the key list and the message lookup work
// from the same rows. The value type of a row picks the reader call in read_key. Rows are read in
// table order, and later rows depend on scalars stored by earlier ones. check_calcondition looks
// only at those scalars, so it has to come after the read.
enum KeyType { kInt, kReal, kText };
// kVeg1: read only with a given vegetation density (i_VEG = 1);
// kVeg2: read only with a density from stems (i_VEG = 2).
enum KeyGroup { kAlways, kVeg1, kVeg2 };

// One key of the set. The type and the target must agree: read_key picks the pointer from the
// variant by type, and std::get throws std::bad_variant_access when, say, a kInt row holds the
// address of a double.
struct ConditionKey {
  const char* key;
  KeyType type;
  KeyGroup group;
  // Points at the shared scalar itself, so a successful read takes effect at once and the rows
  // that follow can depend on it.
  std::variant<std::int32_t*, double*, std::string*> target;
  const char* message;
};

// Built on the first call and kept for the rest of the run. The row order is part of the logic:
// i_VEG has to stand before Cd_veg and the density rows, and i_REP before i_IN_section, because
// the reading loop tests the earlier scalar while it handles the later key.
const std::vector<ConditionKey>& key_table() {
  static const std::vector<ConditionKey> table = {
    {"i_layer", kInt, kAlways, &i_layer, "i_layer  could not be read !"},
    {"m_bed", kInt, kAlways, &m_bed, "m_bed    could not be read !"},
    {"i_Non_L", kInt, kAlways, &i_Non_L, "i_Non_L could not be read !"},
    {"i_SCHEME", kInt, kAlways, &i_SCHEME, "i_SCHEME could not be read !"},
    {"fname", kText, kAlways, &fname, "fname    could not be read !"},
    {"stime", kReal, kAlways, &stime, "stime could not be read !"},
    {"etime", kReal, kAlways, &etime, "etime could not be read !"},
    {"ftime", kReal, kAlways, &ftime, "ftime could not be read !"},
    {"dt", kReal, kAlways, &dt, "dt could not be read !"},
    {"T_Start_Surf", kReal, kAlways, &T_Start_Surf, "T_Start_Surf could not be read!"},
    {"T_Start_Bed", kReal, kAlways, &T_Start_Bed, "T_Start_Bed could not be read!"},
    {"AN_a", kReal, kAlways, &AN_a, "AN_a could not be read !"},
    {"AN_b", kReal, kAlways, &AN_b, "AN_b could not be read !"},
    {"AN_c", kReal, kAlways, &AN_c, "AN_c could not be read !"},
    {"AN_d", kReal, kAlways, &AN_d, "AN_d could not be read !"},
    {"AN_e", kReal, kAlways, &AN_e, "AN_e could not be read !"},
    {"AN_wll", kReal, kAlways, &AN_wll, "AN_wll could not be read !"},
    {"AN_art", kReal, kAlways, &AN_art, "AN_art could not be read !"},
    {"H_min", kReal, kAlways, &H_min, "H_min could not be read !"},
    {"i_UFRI", kInt, kAlways, &i_UFRI, "i_UFRI could not be read !"},
    {"i_WFRI", kInt, kAlways, &i_WFRI, "i_WFRI could not be read !"},
    {"DM0", kReal, kAlways, &DM0, "DM0 could not be read !"},
    {"i_SED", kInt, kAlways, &i_SED, "i_SED could not be read ! "},
    {"i_SUSin", kInt, kAlways, &i_SUSin, "i_SUSin could not be read ! "},
    {"i_BEDL", kInt, kAlways, &i_BEDL, "i_BEDL could not be read ! "},
    {"CSS_in", kReal, kAlways, &CSS_in, "CSS_in could not be read !"},
    {"RHO_S", kReal, kAlways, &RHO_S, "RHO_S could not be read !"},
    {"PORO", kReal, kAlways, &PORO, "PORO could not be read !"},
    {"AMUS", kReal, kAlways, &AMUS, "AMUS could not be read !"},
    {"AMUK", kReal, kAlways, &AMUK, "AMUK could not be read !."},
    {"TH_REP_deg", kReal, kAlways, &TH_REP_deg, "TH_REP_deg could not be read !"},
    {"f_morph", kReal, kAlways, &f_morph, "f_morph could not be read !"},
    {"iREAD", kInt, kAlways, &iREAD, "iREAD could not be read ! "},
    {"CREAD", kText, kAlways, &CREAD, "CREAD could not be read !"},
    {"N0", kInt, kAlways, &N0, "N0 could not be read ! "},
    {"ITST", kInt, kAlways, &ITST, "ITST could not be read ! "},
    {"i_HOT", kInt, kAlways, &i_HOT, "i_HOT could not be read ! "},
    {"i_VTK", kInt, kAlways, &i_VTK, "i_VTK could not be read ! "},
    {"i_MAVS", kInt, kAlways, &i_MAVS, "i_MAVS could not be read ! "},
    {"i_TECP", kInt, kAlways, &i_TECP, "i_TECP could not be read !"},
    {"out_path", kText, kAlways, &out_path, "out_path could not be read!"},
    {"i_WALLSLIP", kInt, kAlways, &i_WALLSLIP, "i_WALLSLIP could not be read!"},
    {"i_REP", kInt, kAlways, &i_REP, "i_REP could not be read !"},
    {"j_REP", kInt, kAlways, &j_REP, "j_REP could not be read !"},
    {"i_MR", kInt, kAlways, &i_MR, "i_MR could not be read !"},
    {"j_SBCr", kInt, kAlways, &j_SBCr, "j_SBCr could not be read !"},
    {"j_SBCl", kInt, kAlways, &j_SBCl, "j_SBCl could not be read !"},
    {"i_VEG", kInt, kAlways, &i_VEG, "i_VEG could not be read !"},
    {"Cd_veg", kReal, kAlways, &Cd_veg, "Cd_veg could not be read !."},
    {"aLambda_veg", kReal, kVeg1, &aLambda_veg, "aLambda_veg could not be read!"},
    {"Area_veg", kReal, kVeg2, &Area_veg, "Area_veg could not be read!."},
    {"Diam_veg", kReal, kVeg2, &Diam_veg, "Diam_deg could not be read !"},
    {"Number_veg", kInt, kVeg2, &Number_veg, "Number_veg could not be read!"},
    {"i_QINI", kInt, kAlways, &i_QINI, "i_QINI could not be read !"},
    {"rateQ_ini", kReal, kAlways, &rateQ_ini, "rateQ_ini could not be read!."},
    {"grQ_time", kReal, kAlways, &grQ_time, "grQ_time could not be read !."},
    {"i_SSini", kInt, kAlways, &i_SSini, "i_SSini could not be read !"},
    {"SS_ini", kReal, kAlways, &SS_ini, "SS_ini could not be read !"},
    {"i_GEOCORR", kInt, kAlways, &i_GEOCORR, "  i_GEOCORR could not read !"},
    {"SL_LIMIT", kReal, kAlways, &SL_LIMIT, "SL_LIMIT could not be read!"},
    {"RT_LIMIT", kReal, kAlways, &RT_LIMIT, "RT_LIMIT could not read !"},
    {"i_ZMOD", kInt, kAlways, &i_ZMOD, "i_ZMOD could not be read !"},
    {"z_base", kReal, kAlways, &z_base, "z_base could not be read !"},
    {"z_increase", kReal, kAlways, &z_increase, "z_increase could not read!"},
    {"i_APP", kInt, kAlways, &i_APP, "i_APP could not be read !"},
    {"n_app", kInt, kAlways, &n_app, "n_app could not be read !"},
    {"slope_app", kReal, kAlways, &slope_app, "slope_app could not read!"},
    {"i_gh_PBC", kInt, kAlways, &i_gh_PBC, "i_gh_PBC could not be read !"},
    {"i_WALL_PRESS", kInt, kAlways, &i_WALL_PRESS, "i_WALL_PRESS could not be read !"},
    {"ER_PRESS", kReal, kAlways, &ER_PRESS, "ER_PRESS could not be read !"},
    {"ER_SURF", kReal, kAlways, &ER_SURF, "ER_SURF  could not be read !"},
    {"i_AHK", kInt, kAlways, &i_AHK, "i_AHK could not be read !"},
    {"C1", kReal, kAlways, &C1, "C1    could not be read !"},
    {"C2", kReal, kAlways, &C2, "C2    could not be read !"},
    {"C3", kReal, kAlways, &C3, "C3    could not be read !"},
    {"C4", kReal, kAlways, &C4, "C4    could not be read !"},
    {"C5", kReal, kAlways, &C5, "C5    could not be read !"},
    {"i_DIST", kInt, kAlways, &i_DIST, "i_DIST    could not be read !"},
    {"IEXCIT", kInt, kAlways, &IEXCIT, "IEXCIT    could not be read !"},
    {"AMP_dist", kReal, kAlways, &AMP_dist, "AMP_dist  could not be read !"},
    {"i_dist_bed", kInt, kAlways, &i_dist_bed, "i_dist_bed could not be read !"},
    {"amp_dist_bed", kReal, kAlways, &amp_dist_bed, "amp_dist_bed could not be read !"},
    {"coef_sten", kReal, kAlways, &coef_sten, "coef_sten  could not be read !"},
    {"i_SCHEME_BED", kInt, kAlways, &i_SCHEME_BED, "i_SCHEME_BED could not be read !"},
    {"i_PRESS_Hincl", kInt, kAlways, &i_PRESS_Hincl, "i_PRESS_Hincl could not be read !"},
    {"r_Tsc", kReal, kAlways, &r_Tsc, "r_Tsc could not be read !"},
    {"c_relax", kReal, kAlways, &c_relax, "c_relax could not be read !"},
    {"i_WAD", kInt, kAlways, &i_WAD, "i_WAD    could not be read !"},
    {"r_wet_n", kReal, kAlways, &r_wet_n, "r_wet_n  could not be read !"},
    {"i_CFL", kInt, kAlways, &i_CFL, "i_CFL    could not be read !"},
    {"c_CFL", kReal, kAlways, &c_CFL, "c_CFL    could not be read !"},
    {"i_HYDRO", kInt, kAlways, &i_HYDRO, "i_HYDRO     could not be read !"},
    {"i_WL_fixedQ", kInt, kAlways, &i_WL_fixedQ, "i_WL_fixedQ could not be read !"},
    {"i_WL_variQ", kInt, kAlways, &i_WL_variQ, "i_WL_variQ  could not be read !"},
    {"Q_const", kReal, kAlways, &Q_const, "Q_const     could not be read !"},
    {"WL_const", kReal, kAlways, &WL_const, "WL_const    could not be read !"},
    {"i_sec_hour", kInt, kAlways, &i_sec_hour, "i_sec_hour  could not be read !"},
    {"i_INFLOW_prof", kInt, kAlways, &i_INFLOW_prof, "i_INFLOW_prof could not be read !"},
    {"i_BC_z", kInt, kAlways, &i_BC_z, "i_BC_z could not be read !"},
    {"NN_press_max", kInt, kAlways, &NN_press_max, "NN_press_max could not be read !"},
    {"k_disp", kInt, kAlways, &k_disp, "k_disp could not be read !"},
    {"i_SURF_type", kInt, kAlways, &i_SURF_type, "i_SURF_type could not be read !"},
    {"i_IN_section", kInt, kAlways, &i_IN_section, "i_IN_section could not be read !"},
    {"i_debug_stop", kInt, kAlways, &i_debug_stop, "i_debug_stop could not be read !"},
    {"i_POV_file", kInt, kAlways, &i_POV_file, "i_POV_file could not be read !"},
    {"i_cBANK", kInt, kAlways, &i_cBANK, "i_cBANK could not be read !"},
    {"i_cBANK_loop", kInt, kAlways, &i_cBANK_loop, "i_cBANK_loop could not be read !"},
    {"c_dump", kReal, kAlways, &c_dump, "c_dump  could not be read !"},
    {"i_CLOSED", kInt, kAlways, &i_CLOSED, "i_CLOSED could not be read !"},
    {"i_debug2", kInt, kAlways, &i_debug2, "i_debug2 could not be read !"},
  };
  return table;
}

// Text values come back blank-padded to the buffer length; a buffer far
// longer than any path keeps long folder names whole. A value that fills the
// buffer to its last character may have been cut, and is refused.
constexpr std::int64_t kTextLength = 4096;

// Reads one key into its scalar and returns true when the reader reports status 0. On any other
// status the scalar keeps the value it had before, for all three types. A text that is too long
// does not count as a failed read: it stops the run from here.
bool read_key(const ConditionKey& k) {
  // The reader gets the key as a bare character pointer, so its length travels as a separate
  // argument.
  const std::int64_t len = static_cast<std::int64_t>(std::char_traits<char>::length(k.key));
  std::int32_t status = 0;
  switch (k.type) {
    case kInt: {
      // The reader works on a local copy that starts from the current value, and the copy goes
      // back only on status 0. Whatever a failed call leaves in v never reaches the shared scalar.
      std::int32_t v = *std::get<std::int32_t*>(k.target);
      CG_KOVA_READ_INTEGER_F2C(icgns, k.key, v, status, len);
      if (status == 0) *std::get<std::int32_t*>(k.target) = v;
      break;
    }
    case kReal: {
      double v = *std::get<double*>(k.target);
      CG_KOVA_READ_REAL_F2C(icgns, k.key, v, status, len);
      if (status == 0) *std::get<double*>(k.target) = v;
      break;
    }
    case kText: {
      std::string buf(static_cast<std::size_t>(kTextLength), ' ');
      CG_KOVA_READ_STRING_F2C(icgns, k.key, buf.data(), status, len, kTextLength);
      if (status == 0) {
        // The last place of the buffer tells a whole value from a cut one. A text of 4095
        // characters leaves one blank there and is accepted; one of 4096 fills it and is refused,
        // even if it happened to fit exactly.
        if (buf.back() != ' ' && buf.back() != '\0')
          fatal_stop(std::string(k.key) + " is longer than " + std::to_string(kTextLength - 1) +
                     " characters !!!!!");
        // Some writers end a text with a terminator inside the padding.
        const auto nul = buf.find('\0');
        // Cuts at the first terminator, before the trim, so that blanks standing ahead of it are
        // at the end of the text by then and go as well. A buffer holding "run1", a terminator and
        // padding ends up as the four characters of "run1".
        if (nul != std::string::npos) buf.resize(nul);
        *std::get<std::string*>(k.target) = trim_right(buf);
      }
      break;
    }
  }
  // The shared ier holds the status of the latest key only, as the next call overwrites it. The
  // loop over the table therefore gathers failures from the return value.
  ier = status;
  return status == 0;
}

}  // namespace

// Applies the same two group tests as cgns_read_calcondition, but to the option passed in, not to
// i_VEG; a new group needs a test in both places. Option 2 skips the aLambda_veg row and counts
// the three stem rows; an option other than 1 or 2 skips all four.
int calcondition_key_count(std::int32_t veg_option) {
  int n = 0;
  for (const auto& k : key_table()) {
    if (k.group == kVeg1 && veg_option != 1) continue;
    if (k.group == kVeg2 && veg_option != 2) continue;
    ++n;
  }
  return n;
}

// Lists all rows whatever their group, so the list is longer than calcondition_key_count gives for
// any one option. The key pointers refer to string literals and stay valid for the whole run.
std::vector<ConditionKeyInfo> calcondition_keys() {
  std::vector<ConditionKeyInfo> keys;
  for (const auto& k : key_table()) keys.push_back({k.key, k.type == kInt ? 'i' : k.type == kReal ? 'r' : 't'});
  return keys;
}

// Searches the table by the text of the key, not by its address. The returned view refers to a
// string literal, so the caller may keep it.
std::string_view calcondition_message(std::string_view key) {
  for (const auto& k : key_table())
    if (key == k.key) return k.message;
  return {};
}

// Tries the whole table before it stops, so that one run names all keys that failed and not just
// the first. The group tests use i_VEG as the table has just set it; if that read fails they use
// its earlier value, and the run still stops after the loop.
void cgns_read_calcondition() {
  // Not a key: the hydrostatic start is always off. The three coefficients of
  // the non-linear closure have presets that a missing key leaves in force.
  i_HYD_ST = 0;
  // Must come before the loop, since a successful read of these keys replaces the presets.
  C1 = 0.4;
  C2 = 0.0;
  C3 = -0.13;

  bool failed = false;
  for (const auto& k : key_table()) {
    if (k.group == kVeg1 && i_VEG != 1) continue;
    if (k.group == kVeg2 && i_VEG != 2) continue;
    if (!read_key(k)) {
      print_line(k.message);
      failed = true;
    }
    // Both special cases below rest on table order. Cd_veg follows i_VEG directly, so a bad option
    // is reported before the density rows. i_REP is read well before i_IN_section, so the periodic
    // override lands after the file's value and wins.
    const std::string_view key = k.key;
    // With an option such as 3 neither density group matches, so the rows after Cd_veg that belong
    // to them are skipped.
    if (key == "Cd_veg" && (i_VEG < 0 || i_VEG > 2)) {
      // Not a failed read: the run goes on without any vegetation density.
      print_line("error reading i_VEG !!!");
      pause_enter();
    }
    // A periodic channel has one inflow section by construction.
    if (key == "i_IN_section" && i_REP == 1) i_IN_section = 1;
  }

  if (failed)
    fatal_stop("One or more parameters could not be read !!!!",
               "check setting parameters or xml file !!!!!!!!", "stop computation !!!");
}

// The real-valued limits are written as negated comparisons because a NaN compares false with
// everything: !(x > 0) catches it, where x <= 0 would let it through. Infinity passes that test,
// hence the extra isfinite.
void check_calcondition() {
  // Each check names its key; every stop closes the project file first.
  if (!(i_layer >= 1)) stop_line("i_layer must be at least 1 : i_layer =", i_layer);
  // CFL_finish takes the step number modulo k_disp, and a zero there is an integer division by
  // zero.
  if (!(k_disp >= 1)) stop_line("k_disp must be at least 1 : k_disp =", k_disp);
  // The end time sets the number of outputs and also caps the adaptive step at etime / 1000, so a
  // NaN here would spread into dt.
  if (!std::isfinite(etime)) stop_line("etime must be a finite number : etime =", etime);
  // The start time is checked only when ITST is 0; with other values stime may hold anything.
  if (ITST == 0 && !std::isfinite(stime)) stop_line("stime must be a finite number : stime =", stime);
  // output_count divides etime by ftime, so zero or NaN would give no usable number of result
  // sets.
  if (!(ftime > 0.0) || !std::isfinite(ftime))
    stop_line("ftime must be a positive number : ftime =", ftime);
  // Under CFL control the dt from the file is not checked, because set_basic_para replaces it with
  // 1e-4 and CFL_finish then sets it from c_CFL.
  if (i_CFL == 1) {
    if (!(c_CFL > 0.0) || !std::isfinite(c_CFL))
      stop_line("c_CFL must be a positive number when i_CFL = 1 : c_CFL =", c_CFL);
  } else if (!(dt > 0.0) || !std::isfinite(dt)) {
    stop_line("dt must be a positive number : dt =", dt);
  }
  // set_basic_para divides by this area: 100 stems of diameter 0.01 on an area of 2 give a density
  // of 0.5. With other options the area is not read, so it is not tested.
  if (i_VEG == 2 && !(Area_veg > 0.0))
    stop_line("Area_veg must be a positive number when i_VEG = 2 : Area_veg =", Area_veg);
  // app_extend adds n_app to the node count and shifts the old nodes by it; a negative count would
  // shrink the new arrays and send the first nodes to indices below 1. Zero is allowed and adds no
  // cells.
  if (i_APP == 1 && n_app < 0) stop_line("n_app must not be negative : n_app =", n_app);
  // The last pressure pass forms the fluxes and tests them; only the passes
  // before it correct the pressure. One pass leaves the predictor's
  // divergence in place: a trapezoidal channel ran 26 s before its time
  // step collapsed under stress warnings, while 2, 3 and 5 passes ran clean.
  if (!(NN_press_max >= 2))
    stop_line("NN_press_max must be at least 2 (one pass corrects no flux) : NN_press_max =", NN_press_max);
}

}  // namespace fluvia
