// Entry points of the project-file library.
//
// The solver reads its case from, and writes its results into, one project
// file only through these calls. Integers are 32-bit, reals 64-bit; every
// text passes as its characters plus a separate 64-bit length (no
// terminator). Every call with a status sets it to 0 on success and to a
// non-zero value on any failure; a read that fails leaves its output
// untouched. Texts come back blank-padded to the caller's length.
//
// The layout of the file is described in src/host/README.md.
#pragma once

#include <cstdint>

namespace fluvia {

// ---- Lifecycle ----
// Opens the project file for a run (mode 2: read the case, write results).
void CG_KOVA_OPEN_F2C(const char* path, std::int32_t mode, std::int32_t& fid, std::int32_t& status,
                      std::int64_t path_len);
void KOVA_INITOPTION_F2C(std::int32_t option, std::int32_t& status);
void CG_KOVA_CLOSE_F2C(std::int32_t fid, std::int32_t& status);

// ---- Calculation conditions ----
void CG_KOVA_READ_INTEGER_F2C(std::int32_t fid, const char* key, std::int32_t& value,
                              std::int32_t& status, std::int64_t key_len);
void CG_KOVA_READ_REAL_F2C(std::int32_t fid, const char* key, double& value, std::int32_t& status,
                           std::int64_t key_len);
void CG_KOVA_READ_STRING_F2C(std::int32_t fid, const char* key, char* value, std::int32_t& status,
                             std::int64_t key_len, std::int64_t value_len);

// ---- Tables ("Q_only", "Q_and_WL", "shape_arbit") ----
void CG_KOVA_READ_FUNCTIONALSIZE_F2C(std::int32_t fid, const char* name, std::int32_t& n,
                                     std::int32_t& status, std::int64_t name_len);
void CG_KOVA_READ_FUNCTIONALWITHNAME_F2C(std::int32_t fid, const char* name, const char* column,
                                         double* values, std::int32_t& status,
                                         std::int64_t name_len, std::int64_t column_len);

// ---- Two-dimensional input grid and its attributes (i fastest) ----
void CG_KOVA_READ_GRID2D_STR_SIZE_F2C(std::int32_t fid, std::int32_t& nx, std::int32_t& ny,
                                      std::int32_t& status);
void CG_KOVA_READ_GRID2D_COORDS_F2C(std::int32_t fid, double* x, double* y, std::int32_t& status);
void CG_KOVA_READ_GRID_REAL_NODE_F2C(std::int32_t fid, const char* name, double* values,
                                     std::int32_t& status, std::int64_t name_len);
void CG_KOVA_READ_GRID_INTEGER_CELL_F2C(std::int32_t fid, const char* name, std::int32_t* values,
                                        std::int32_t& status, std::int64_t name_len);
void CG_KOVA_READ_GRID_REAL_CELL_F2C(std::int32_t fid, const char* name, double* values,
                                     std::int32_t& status, std::int64_t name_len);

// ---- Results ----
// The three-dimensional grid, once at start: nx*ny*nz nodes, i fastest.
void CG_KOVA_WRITE_GRID3D_COORDS_F2C(std::int32_t fid, std::int32_t nx, std::int32_t ny,
                                     std::int32_t nz, const double* x, const double* y,
                                     const double* z, std::int32_t& status);
// Bracket of one result set; the end mark makes the set durable on disk.
void CG_KOVA_WRITE_SOL_START_F2C(std::int32_t fid, std::int32_t& status);
void CG_KOVA_WRITE_SOL_END_F2C(std::int32_t fid, std::int32_t& status);
void CG_KOVA_WRITE_SOL_TIME_F2C(std::int32_t fid, double t, std::int32_t& status);
void CG_KOVA_WRITE_SOL_GRID3D_COORDS_F2C(std::int32_t fid, const double* x, const double* y,
                                         const double* z, std::int32_t& status);
void CG_KOVA_WRITE_SOL_NODE_REAL_F2C(std::int32_t fid, const char* name, const double* values,
                                     std::int32_t& status, std::int64_t name_len);
void CG_KOVA_WRITE_SOL_BASEITERATIVE_REAL_F2C(std::int32_t fid, const char* name, double value,
                                              std::int32_t& status, std::int64_t name_len);
void CG_KOVA_WRITE_SOL_PARTICLE_POS3D_F2C(std::int32_t fid, std::int32_t n, const double* x,
                                          const double* y, const double* z, std::int32_t& status);

// ---- Run control ----
void CG_KOVA_CHECK_UPDATE_F2C(std::int32_t fid, std::int32_t& status);
// flag = 1 when the user asked to stop, else 0.
void KOVA_CHECK_CANCEL_F2C(std::int32_t& flag);

}  // namespace fluvia
