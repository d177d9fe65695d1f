// Two-dimensional input grid of the case and its per-cell attributes.
//
// The project file gives a structured grid of nx by ny nodes (x, y and the
// bed elevation "Elevation") and one value per cell for every attribute.
// These arrays are allocated by the grid input at start-up (and replaced once
// when an upstream approach reach is added) and live until the process ends.
// Node arrays run over (1:nx, 1:ny), cell arrays over (1:nx-1, 1:ny-1); cell
// (i, j) lies between the nodes i, i+1 and j, j+1. Indices i fastest.
//
// The shifts and drops below describe the grid as the project file gives it
// (before the elevation cap and the approach reach); the ghost-cell filling
// of periodic channels adds them to what it copies across the boundary.
#pragma once

#include <cstdint>

#include "common/array.hpp"

namespace fluvia {

// ---- Nodes ----
inline Array2<double> x8;  // x of every grid node (m)
inline Array2<double> y8;  // y of every grid node (m)
inline Array2<double> z8;  // bed elevation of every grid node (m), attribute "Elevation"

// ---- Integer cell attributes (0 = no such feature) ----
inline Array2<std::int32_t> obst;            // "Obstacle": layers from the bed closed by an obstacle
inline Array2<std::int32_t> Vegetation;      // "Vegetation": layers from the bed that hold vegetation
inline Array2<std::int32_t> mann4;           // "Roughness": roughness class of the cell (0..4)
inline Array2<std::int32_t> UnderPass_Cell;  // "UnderPass_Cell": layers left open under the obstacle
inline Array2<std::int32_t> UnErodable;      // "UnErodable": 1 marks a non-erodible cell
inline Array2<std::int32_t> Pump;            // "Pump": number of the pump acting in the cell, 0 none

// ---- Real cell attributes (-99999999.0 = lies below any bed: no such feature) ----
inline Array2<double> Obstacle_Height;          // top elevation of an obstacle (m)
inline Array2<double> Underpass_Bottom_Height;  // bottom elevation of an opening under a structure (m)
inline Array2<double> Underpass_Top_Height;     // top elevation of that opening (m)

// Default of the three height attributes where the project file has none.
inline constexpr double grid_height_default = -99999999.0;

// ---- Periodic-boundary shifts of the project grid ----
inline double Lx_pbc{};     // mean length along i of the rows j = 1 and j = ny (m)
inline double Ly_pbc{};     // mean width along j of the rows i = 1 and i = nx (m)
inline double Lx_mpbc{};    // mean x-extent of the two diagonals (m)
inline double Ysum_mpbc{};  // y(1,1) + y(nx,ny), as the mirrored boundary uses it (m)
inline double dz_x_pbc{};   // mean elevation of the node row i = 1 minus that of i = nx (m)
inline double dz_y_pbc{};   // mean elevation of the node row j = ny minus that of j = 1 (m)

}  // namespace fluvia
