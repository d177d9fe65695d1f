// Whole runs stepped in-process with a water budget kept every step: the
// stored volume (from the node elevations of every cell, as the grid holds
// it), the inflow through u-face 1 and the outflow through u-face nx as the
// surface update of each step passed them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace validation {

// The budget at a result set: its time, what crossed the ends until then,
// and the water the cell surfaces carry at that moment.
struct SetRecord {
  double time = 0.0;
  double inflow = 0.0, outflow = 0.0;  // m3 since the start
  double cells = 0.0;                  // cell water (m3)
};

struct Budget {
  double v0 = 0.0;        // stored volume after start-up (m3)
  double v = 0.0;         // stored volume now (m3)
  double w0 = 0.0, w = 0.0;  // the same from the cell-centre surfaces: plan area times zpc - zb
  double inflow = 0.0;    // volume in through the inlet section (m3)
  double outflow = 0.0;   // volume out through the outlet section (m3)
  std::int64_t steps = 0;
  std::int64_t wetted = 0;  // dry columns that took water again
  std::int64_t dried = 0;   // wet columns that fell dry
  // Change of stored volume not explained by the boundary fluxes (m3).
  double imbalance() const { return (v - v0) - (inflow - outflow); }
  double imbalance_cells() const { return (w - w0) - (inflow - outflow); }
};

struct RunSetup {
  std::vector<std::pair<std::string, std::string>> files;  // extra files beside the case (name, text)
  std::function<void()> after_startup;                     // runs once start-up is done
  std::function<void(const Budget&)> each_step;            // runs after every step
};

// Writes `toml` as case.toml (and the extra files) in a fresh temporary
// folder, builds the project file with fluvia-case, runs start-up in this
// process and advances the solver step by step until `t_end`. The process
// keeps the solver's state afterwards: one run per test.
Budget run_with_budget(const std::string& toml, double t_end, const RunSetup& setup = {});

// The budget at the initial result set and at every later one of the run.
const std::vector<SetRecord>& set_records();

// Closes the project file of the run (the result sets become one file).
void close_project();

// What the result sets of a closed project file hold, read back as a viewer
// integrates them: per set the water under the grid's surface nodes (plan
// area of each cell times the mean depth of its four node columns, from
// the set's node coordinates, m3), the smallest node depth (m) and the
// largest node depth on the outlet's node column (m).
struct SetWater {
  double time = 0.0;
  double water = 0.0;
  double min_depth = 0.0;
  double outlet_depth = 0.0;
};
std::vector<SetWater> result_set_water(const std::string& project);

// Stored water volume of the interior cells (m3): plan area times the mean
// surface of the four corner node columns over the cell's bed, for every
// column, as a viewer integrates the grid over a fixed bed; without wetting
// and drying (a dry column is closed for the whole run) and on a movable
// bed a dry column counts with its film.
double stored_volume();
// The same over the cell rows i_first..i_last of a reach.
double stored_volume(int i_first, int i_last);
double cell_water();

// Mean depth of the cells of row i (m) and the discharge through u-face
// section i (m3/s), for the figures a case prints: what the face fluxes of
// its open cells carry (the faces of closed cells carry nothing), the flow's
// velocities over the section.
double section_depth(int i);
double section_discharge(int i);
// The water the last step passed through u-face section i (m3/s): the face
// fluxes, the level exchange of the surface update between the columns on
// either side (a smoothing of the kinematic condition that carries water
// where the surface drops steeply, through a contraction between piers
// several per cent of the flow) and what the passages under a deck hand on
// across it. Once a reach is steady every section passes the inflow. It
// reads the surface update after the pressure step (i_PRESS_Hincl = 0):
// the coupled form keeps no exchange to read and hands a passage's water on
// by the end it came in at, not half and half. Not counted: what an
// overdrawn column takes back, the level the wetting and drying gives a
// column it wets, a pump's faces (set after the surface has moved) and what
// a column the marking closes at its top hands on.
double section_water_flux(int i);

}  // namespace validation
