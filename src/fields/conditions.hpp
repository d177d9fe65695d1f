// Shared scalars of the solver: the calculation conditions, each named
// exactly as its key in the project file, the grid sizes derived from them,
// the project-file handle, the clock and the inflow state. All hold zero (or
// an empty text) when the program starts.
#pragma once

#include <cstdint>
#include <string>

namespace fluvia {

// ---- Calculation conditions of the main set, in the order they are read ----
inline std::int32_t i_layer{};  // number of cell layers in the vertical; copied to `nl`
inline std::int32_t m_bed{};  // 1 = movable bed (bed step every time step from `T_Start_Bed` on); otherwise fixed bed
inline std::int32_t i_Non_L{};  // turbulence closure: 1 linear k-epsilon; 2 and 3 the non-linear variants
inline std::int32_t i_SCHEME{};  // advection scheme of momentum, k-epsilon and sediment; 3 selects the QUICK-type momentum step
inline std::string fname{};  // base name of the numbered result files
inline double stime{};  // start time (s) of the clock when `ITST` = 0
inline double etime{};  // end time (s): the time loop runs while `time` < `etime`
inline double ftime{};  // output interval (s)
inline double dt{};  // time step (s); with `i_CFL` = 1 set afresh each step from the Courant condition
inline double T_Start_Surf{};  // time (s) before which the free surface stays frozen in a run without restart
inline double T_Start_Bed{};  // time (s) from which the bed step runs
inline double AN_a{};  // Manning coefficient of roughness class 0
inline double AN_b{};  // Manning coefficient of roughness class 1
inline double AN_c{};  // Manning coefficient of roughness class 2
inline double AN_d{};  // Manning coefficient of roughness class 3
inline double AN_e{};  // Manning coefficient of roughness class 4
inline double AN_wll{};  // Manning coefficient of the side walls (wall law 3)
inline double AN_art{};  // Manning coefficient of obstacle cells and faces
inline double H_min{};  // minimum water depth (m): the wet/dry threshold
inline std::int32_t i_UFRI{};  // bed friction law: 1 smooth wall, 2 rough wall, 3 Manning coefficient by roughness class
inline std::int32_t i_WFRI{};  // side-wall friction law, codes as `i_UFRI`
inline double DM0{};  // sediment grain diameter (m)
inline std::int32_t i_SED{};  // sediment transport: 1 bed load, 2 suspended load, 3 both
inline std::int32_t i_SUSin{};  // treatment of the inflow concentration of suspended sediment
inline std::int32_t i_BEDL{};  // bed-load formula, 1, 2 or 3
inline double CSS_in{};  // inflow concentration of suspended sediment
inline double RHO_S{};  // sediment density (kg/m3)
inline double PORO{};  // porosity of the bed
inline double AMUS{};  // not used further
inline double AMUK{};  // not used further
inline double TH_REP_deg{};  // angle of repose (degrees)
inline double f_morph{};  // morphological factor multiplying the bed change of a step
inline std::int32_t iREAD{};  // restart: 0 none, 1 full restart file, 2 fields-only restart file; other values end the run
inline std::string CREAD{};  // path of the restart file read when `iREAD` is 1 or 2
inline std::int32_t N0{};  // number added to the output index in the four-digit suffix of result names; with a restart a non-zero value skips the initial output
inline std::int32_t ITST{};  // time origin: 0 = the clock starts at `stime`; otherwise at the time read from the restart file, 0 without one
inline std::int32_t i_HOT{};  // 1 = write restart files at every output
inline std::int32_t i_VTK{};  // 1 = write VTK files at every output
inline std::int32_t i_MAVS{};  // 1 = write AVS files at every output
inline std::int32_t i_TECP{};  // 1 = write Tecplot files at every output
inline std::string out_path{};  // folder of the optional result files and the restart files
inline std::int32_t i_WALLSLIP{};  // factor 0 or 1 on the side-wall friction term
inline std::int32_t i_REP{};  // 1 = periodic boundary in the first direction; 0 = inflow and outflow ends
inline std::int32_t j_REP{};  // 1 = periodic boundary in the second direction
inline std::int32_t i_MR{};  // 1 = the periodic boundary in the first direction is mirrored across the channel
inline std::int32_t j_SBCr{};  // 1 = side wall at j = 1
inline std::int32_t j_SBCl{};  // 1 = side wall at j = ny
inline std::int32_t i_VEG{};  // vegetation: 0 none, 1 density `aLambda_veg` given, 2 density from stem count, diameter and area
inline double Cd_veg{};  // drag coefficient of vegetation
inline double aLambda_veg{};  // vegetation density (frontal area per volume); read only when `i_VEG` = 1
inline double Area_veg{};  // reference area of the stem count; read only when `i_VEG` = 2
inline double Diam_veg{};  // stem diameter; read only when `i_VEG` = 2
inline std::int32_t Number_veg{};  // number of stems per `Area_veg`; read only when `i_VEG` = 2
inline std::int32_t i_QINI{};  // 1 = the inflow discharge ramps up at the start
inline double rateQ_ini{};  // fraction of the discharge at the start of the ramp
inline double grQ_time{};  // duration of the ramp (s)
inline std::int32_t i_SSini{};  // how the initial slope and water surface are set up (0 to 3)
inline double SS_ini{};  // given initial slope (`i_SSini` = 2)
inline std::int32_t i_GEOCORR{};  // bed geometry correction; 1 uses the built-in limits 2.0 and 3.0
inline double SL_LIMIT{};  // bed-slope limit of the geometry correction
inline double RT_LIMIT{};  // depth-ratio limit of the geometry correction
inline std::int32_t i_ZMOD{};  // 1 = grid elevations above `z_base` are clipped
inline double z_base{};  // clip level of `i_ZMOD` (m)
inline double z_increase{};  // increment added to the clip level (m)
inline std::int32_t i_APP{};  // 1 = extend the grid upstream by an approach reach
inline std::int32_t n_app{};  // number of cells of the approach reach
inline double slope_app{};  // bed slope of the approach reach
inline std::int32_t i_gh_PBC{};  // control of a periodic channel: 1 by its driving slope, 2 by its water level
inline std::int32_t i_WALL_PRESS{};  // pressure treatment at walls (0, 1, 2)
inline double ER_PRESS{};  // tolerance of the pressure iteration
inline double ER_SURF{};  // tolerance of the free-surface iteration
inline std::int32_t i_AHK{};  // coefficient set of the non-linear k-epsilon model, 0 or 1
inline double C1{};  // coefficient of the non-linear k-epsilon model; preset 0.4 before its read
inline double C2{};  // coefficient of the non-linear k-epsilon model; preset 0.0 before the read of `C1`
inline double C3{};  // coefficient of the non-linear k-epsilon model; preset -0.13 before the read of `C1`
inline double C4{};  // coefficient of the non-linear k-epsilon model
inline double C5{};  // coefficient of the non-linear k-epsilon model
inline std::int32_t i_DIST{};  // 1 = random disturbance of the inflow every step
inline std::int32_t IEXCIT{};  // i index of the disturbed cross-section
inline double AMP_dist{};  // relative amplitude of the inflow disturbance
inline std::int32_t i_dist_bed{};  // 1 = random disturbance of the initial bed
inline double amp_dist_bed{};  // amplitude of the bed disturbance (m)
inline double coef_sten{};  // factor of the surface tension
inline std::int32_t i_SCHEME_BED{};  // choice between the two bed-load routines
inline std::int32_t i_PRESS_Hincl{};  // pressure formulation: 1 hydrostatic part included, surface solved with the pressure; 0 dynamic pressure and a separate surface update
inline double r_Tsc{};  // factor on the critical Shields stress
inline double c_relax{};  // relaxation factor of the one-dimensional water-surface profile
inline std::int32_t i_WAD{};  // wetting and drying: 1 full wetting-and-drying step, 0 simple dry-cell treatment
inline double r_wet_n{};  // wetting threshold ratio
inline std::int32_t i_CFL{};  // 1 = time step from the Courant condition
inline double c_CFL{};  // Courant number of that time step
inline std::int32_t i_HYDRO{};  // inflow: 0 constant `Q_const`, 1 hydrograph table
inline std::int32_t i_WL_fixedQ{};  // downstream level with constant inflow: 0 equilibrium level, 2 `WL_const`
inline std::int32_t i_WL_variQ{};  // downstream level with a hydrograph: 0 equilibrium level per discharge, 1 from the table
inline double Q_const{};  // constant inflow discharge (m3/s)
inline double WL_const{};  // constant downstream water level (m)
inline std::int32_t i_sec_hour{};  // time unit of the hydrograph table: 1 hours, 2 days, 3 years of 365 days, any other value seconds
inline std::int32_t i_INFLOW_prof{};  // inflow velocities: 0 relaxed towards the target discharge, 1 logarithmic profile scaled to it
inline std::int32_t i_BC_z{};  // ghost elevations at the ends: 0 along the end slopes, otherwise linear extrapolation
inline std::int32_t NN_press_max{};  // maximum number of pressure iterations
inline std::int32_t k_disp{};  // interval of the progress lines (time steps)
inline std::int32_t i_SURF_type{};  // free-surface update: 0 iterative, otherwise one pass
inline std::int32_t i_IN_section{};  // number of cross-sections at the upstream end that receive the inflow; forced to 1 when `i_REP` = 1
inline std::int32_t i_debug_stop{};  // 1 = NaN and metric checks end the run; otherwise they print and the run continues
inline std::int32_t i_POV_file{};  // 1 = write the comma-separated node table at every output
inline std::int32_t i_cBANK{};  // 1 = bank collapse after every bed step
inline std::int32_t i_cBANK_loop{};  // maximum number of bank-collapse sweeps per step
inline double c_dump{};  // not used further
inline std::int32_t i_CLOSED{};  // 1 = closed domain: no inflow or outflow
inline std::int32_t i_debug2{};  // 1 = extra diagnostic lines

// Not a key: switch of the hydrostatic start, always 0.
inline std::int32_t i_HYD_ST{};

// ---- Driftwood switch ----
// Read by the driftwood set-up; consulted by the result output (driftwood node
// fields in a result set) and by the driftwood steps themselves.
inline std::int32_t i_DRIFT{};  // driftwood mode: above 0 when driftwood is simulated

// ---- Sizes ----
inline std::int32_t nx{};   // grid nodes in i
inline std::int32_t ny{};   // grid nodes in j
inline std::int32_t nl{};   // cell layers (i_layer)
inline std::int32_t nz{};   // node levels, nl + 1
inline std::int32_t nz1{};  // allocation extent in k, nl + 2
inline std::int32_t nx1{};  // allocation extent in i, nx + 1
inline std::int32_t ny1{};  // allocation extent in j, ny + 1
inline std::int32_t ni{};   // cells in i, nx - 1
inline std::int32_t nj{};   // cells in j, ny - 1

// All sizes from the node counts and the number of layers.
inline void set_grid_sizes(std::int32_t nodes_i, std::int32_t nodes_j, std::int32_t layers) {
  nx = nodes_i;
  ny = nodes_j;
  nl = layers;
  nz = layers + 1;
  nz1 = layers + 2;
  nx1 = nodes_i + 1;
  ny1 = nodes_j + 1;
  ni = nodes_i - 1;
  nj = nodes_j - 1;
}

// ---- Derived switches and constants ----
inline std::int32_t i_VOLcons{};  // 1 = the fluid volume is checked and restored every 100 steps
inline std::int32_t j_SBC{};      // 1 = a side wall on either side
inline std::int32_t j_MR{};       // mirrored periodic boundary in j (always 0)
inline std::int32_t nout{};       // number of result sets after the initial one
inline double SLOPE{};            // mean bed slope
inline double vel_ref{};          // reference speed of the wall-friction guard (m/s)
inline double sten{};             // surface tension (N/m)
inline double AK_bg{};            // background turbulent kinetic energy (m2/s2)
inline double EP_bg{};            // background dissipation rate (m2/s3)
inline double TH_REP{};           // angle of repose (rad)
inline std::int32_t i_press_opt1{};
inline std::int32_t i_press_opt2{};
inline std::int32_t i_press_stop{};

// ---- Project file ----
inline std::int32_t icgns{};     // id returned by the open
inline std::int32_t ier{};       // status of the last project-file call
inline std::string openfile{};   // path of the project file

// ---- Clock and output cadence ----
inline double time{};            // simulated time (s)
inline double time0{};           // start time (s)
inline std::int64_t KT{};        // time-step counter
inline std::int32_t i_hour{};    // whole hours of the clock
inline std::int32_t i_min{};     // whole minutes of the clock
inline double t_sec{};           // seconds of the clock
inline double t_out{};           // time since the last result set (s)
inline std::int32_t iout{};      // result-set counter

// ---- Inflow and outflow state of the current step ----
inline double Q_hyd{};           // inflow discharge (m3/s)
inline double WL_hyd{};          // downstream water level (m)

// ---- Slopes ----
inline double slope_in{};        // bed slope at the upstream end
inline double slope_out{};       // bed slope at the downstream end
inline double SI_ini{};          // driving slope of a periodic channel at the start
inline double SI_now{};          // driving slope of a periodic channel now
inline double delta_SI{};        // change of the driving slope

}  // namespace fluvia
