// Names of the nodes of a project file (see src/host/README.md for the tree).
#pragma once

namespace fluvia::layout {

// The case: two-dimensional grid, its attributes, conditions and tables.
inline constexpr const char* case_base = "Case";
inline constexpr const char* grid_zone = "Grid2D";
inline constexpr const char* node_data = "NodeData";
inline constexpr const char* cell_data = "CellData";
inline constexpr const char* conditions = "Conditions";
inline constexpr const char* tables = "Tables";
inline constexpr const char* elevation = "Elevation";

// The results of a run.
inline constexpr const char* result_base = "Result";
inline constexpr const char* result_zone = "Grid3D";
inline constexpr const char* base_iter = "BaseIterativeData";
inline constexpr const char* zone_iter = "ZoneIterativeData";
inline constexpr const char* time_values = "TimeValues";
inline constexpr const char* time_descriptor = "TimeValue";
inline constexpr const char* sol_prefix = "FlowSolution_";
inline constexpr const char* grid_prefix = "GridCoordinates_";
inline constexpr const char* particle_prefix = "Particles_";
inline constexpr const char* particle_zone = "Particles";

// CGNS node names hold at most 32 characters.
inline constexpr int max_name = 32;

}  // namespace fluvia::layout
