// The one list of the field store: every array with its element type, its
// index box and whether the start-up zero fill `zero_all` covers it.
//
//   X(type, box, name, init)
//     type  real (double) or int32 (std::int32_t)
//     box   standard  (-1:nx+1, -1:ny+1,  0:nl+2)   3-D fields at any position
//           flag      (-2:nx+2, -3:ny+2, -2:nl+2)   cell flags and weights
//           column    (-1:nx+1, -2:ny+1,  0:nl+2)   node coordinates, column heights
//           plan      (-1:nx+1, -1:ny+1)            plan-view cell fields
//           plancol   (-1:nx+1, -2:ny+1)            surface, bed, split levels
//           planflag  (-2:nx+2, -3:ny+2)            dry-column and non-erodible flags
//           output    ( 1:nx,    1:ny,    1:nz)     result node fields, no ghosts (none
//                                                   is stored: a set forms its node
//                                                   blocks in step storage)
//           outplan   ( 1:nx,    1:ny)              result node fields that are the
//                                                   same on every level of a column
//           iline     (-1:nx+1)                     values per row along i
//     init  zero  the start-up zero fill sets it to 0
//           keep  the zero fill leaves it alone (its writer runs before any
//                 reader, or it is a result field filled before every output);
//                 it still reads 0 from the allocation
//
// The declarations, the allocation, the zero fill and the lookup by name are
// all generated from this list (fields.hpp, fields.cpp, zero_all.cpp), so
// they cannot drift apart. Add an array here and nowhere else.
//
// The other eight velocity gradients and the production of k are work
// arrays of the turbulence closure and use the step work space
// (fields/step_work.hpp): they are not part of the store. So are five of
// the Christoffel symbols at the centres, which live only from the metric
// to the momentum equations of the same step. The velocity gradients form
// the symbols at the cell edges, and the momentum equations those at the
// faces, from the centre values where they use them: no edge or face symbol
// is stored.
//
// Of the metric family only the members that a step computes or reads are
// stored: the base vectors and inverse base vectors at faces and nodes that
// nothing uses, the node base vectors (the node velocities form them one
// level at a time), the node and face determinants and Jacobians, the unused
// reciprocal lengths and the Christoffel symbols away from the centres are
// not part of the store.
#pragma once

// clang-format off
#define FLUVIA_FIELDS(X) \
  /* cell flags (1 closed, 0 open) and their real weights */ \
  X(int32, flag, LCB, zero) \
  X(int32, flag, icb_fx, zero) \
  X(int32, flag, L_ob, zero) \
  X(int32, flag, VEG_c, zero) \
  X(int32, flag, LCB_art, zero) \
  X(real, flag, FLCB, zero) \
  X(real, flag, open_fx, zero) \
  /* plan-view flags: dry column, non-erodible cell */ \
  X(int32, planflag, L_dry, zero) \
  X(int32, planflag, LUE, zero) \
  /* zeros: the terms that vanish on this grid (see FLUVIA_FIELD_ALIASES) */ \
  X(real, standard, zero_field, zero) \
  /* transported variables, weighted by the square root of the metric determinant */ \
  X(real, standard, Uflx_up, zero) \
  X(real, standard, Vflx_vp, zero) \
  X(real, standard, Wflx_wp, zero) \
  X(real, standard, rgdk_c, zero) \
  X(real, standard, rgdeps_c, zero) \
  X(real, standard, rgdCs_c, zero) \
  /* plain face velocities, k, epsilon and Cartesian node velocities */ \
  X(real, standard, U_up, zero) \
  X(real, standard, V_vp, zero) \
  X(real, standard, W_wp, zero) \
  X(real, standard, k_c, zero) \
  X(real, standard, eps_c, zero) \
  X(real, standard, up, zero) \
  X(real, standard, vp, zero) \
  X(real, standard, wp, zero) \
  /* pressure and turbulence scalars at cell centres */ \
  X(real, standard, DP_c, zero) \
  X(real, standard, Nt_c, zero) \
  X(real, standard, Sstr_c, keep) \
  X(real, standard, Srot_c, keep) \
  X(real, standard, SR_c, zero) \
  /* Reynolds stresses, the vertical gradient of w, doubled strain rate, rotation */ \
  X(real, standard, RSGG, zero) \
  X(real, standard, RSGY, zero) \
  X(real, standard, RSYY, zero) \
  X(real, standard, RSYT, zero) \
  X(real, standard, RSTG, zero) \
  X(real, standard, RSTT, zero) \
  X(real, standard, dkwdtu, zero) \
  X(real, standard, S11_c, zero) \
  X(real, standard, S12_uv, zero) \
  X(real, standard, S22_c, zero) \
  X(real, standard, S23_vw, zero) \
  X(real, standard, S31_wu, zero) \
  X(real, standard, S33_c, zero) \
  X(real, standard, Om12_uv, zero) \
  X(real, standard, Om23_vw, zero) \
  X(real, standard, Om31_wu, zero) \
  /* grid velocities of the moving grid */ \
  X(real, standard, zgvel_g, zero) \
  X(real, standard, Wgvel_g, zero) \
  X(real, standard, Wgvel_wp, zero) \
  X(real, standard, Wgvel_up, zero) \
  X(real, standard, Wgvel_vp, zero) \
  /* moving-grid sources, momentum right-hand sides, wall friction, vegetation drag */ \
  X(real, standard, GMsrc_wp, zero) \
  X(real, standard, funew, zero) \
  X(real, standard, fvnew, zero) \
  X(real, standard, fwnew, zero) \
  X(real, standard, fuold, zero) \
  X(real, standard, fvold, zero) \
  X(real, standard, fwold, zero) \
  X(real, standard, wsh_up, zero) \
  X(real, standard, wsh_vp, zero) \
  X(real, standard, wsh_wp, zero) \
  X(real, standard, Fveg_up, zero) \
  X(real, standard, Fveg_vp, zero) \
  /* node coordinates of the current and the new grid, relative column heights */ \
  X(real, column, XP, zero) \
  X(real, column, YP, zero) \
  X(real, column, ZP, zero) \
  X(real, column, ZP1, zero) \
  X(real, column, sigA_g, keep) \
  X(real, column, sigB_g, keep) \
  /* column split levels */ \
  X(int32, plancol, kst_c, zero) \
  X(int32, plancol, kst, zero) \
  /* surface and bed at cell centres and nodes, reference bed, erodible layer, exposure */ \
  X(real, plancol, zpc, zero) \
  X(real, plancol, zs_g, zero) \
  X(real, plancol, zb_g, zero) \
  X(real, plancol, zb, keep) \
  X(real, plancol, zb0_g, keep) \
  X(real, plancol, zb0, keep) \
  X(real, plancol, ELB, keep) \
  X(real, plancol, f_expo, zero) \
  /* plan geometry, bed load and bed change, roughness, pick-up, bed friction velocity */ \
  X(real, plan, xpc, keep) \
  X(real, plan, ypc, keep) \
  X(real, plan, area2d, keep) \
  X(real, plan, rjac2d, keep) \
  X(real, plan, qb_up, zero) \
  X(real, plan, qb_vp, zero) \
  X(real, plan, dzb_bl, zero) \
  X(real, plan, dzb_sus, zero) \
  X(real, plan, dzb_old, zero) \
  X(real, plan, RMAN, zero) \
  X(real, plan, ks, zero) \
  X(real, plan, pkup, zero) \
  X(real, plan, us_bed, zero) \
  /* suspended-sediment concentration */ \
  X(real, standard, Cs_c, zero) \
  /* line arrays along i */ \
  X(real, iline, SDIST, keep) \
  X(real, iline, Emin, keep) \
  X(real, iline, Eave, keep) \
  X(real, iline, Emax, keep) \
  /* node fields prepared for output */ \
  X(real, standard, vorg, keep) \
  X(real, standard, vory, keep) \
  X(real, standard, vort, keep) \
  X(real, standard, vora, keep) \
  X(real, standard, weiss, keep) \
  X(real, standard, eddy_vis, keep) \
  X(real, standard, uv, keep) \
  X(real, standard, vw, keep) \
  X(real, standard, wu, keep) \
  X(real, standard, Dynamic_P, keep) \
  X(real, standard, turb_k, keep) \
  X(real, standard, epsilon, keep) \
  X(real, standard, SR, keep) \
  X(real, standard, RVL, keep) \
  X(real, standard, Vave_g, keep) \
  X(real, standard, Css, zero) \
  /* result node fields that are one value per node column: surface, depth, \
     bed, bed change and bed shear */ \
  X(real, outplan, Suii3D, keep) \
  X(real, outplan, Dep3D, keep) \
  X(real, outplan, Bed3D, keep) \
  X(real, outplan, Elg3D, keep) \
  X(real, outplan, Bss, keep) \
  /* metric: edge differences (x and y ones: the same on every level, kept on the plan; */ \
  /* the z ones live in the step work space, fields/step_work.hpp) */ \
  X(real, plan, dxdgue, zero) \
  X(real, plan, dydgue, zero) \
  X(real, plan, dxdyie, zero) \
  X(real, plan, dydyie, zero) \
  /* metric: base vectors */ \
  X(real, standard, DXDGUc, zero) \
  X(real, standard, DYDGUc, zero) \
  X(real, standard, DZDGUc, zero) \
  X(real, standard, DXDYIc, zero) \
  X(real, standard, DYDYIc, zero) \
  X(real, standard, DZDYIc, zero) \
  X(real, standard, DZDTUc, zero) \
  X(real, standard, DZDGU_up, zero) \
  X(real, standard, DZDYI_up, zero) \
  X(real, standard, DZDGU_vp, zero) \
  X(real, standard, DZDYI_vp, zero) \
  /* metric: inverse base vectors */ \
  X(real, standard, DGUDXc, zero) \
  X(real, standard, DGUDYc, zero) \
  X(real, standard, DYIDXc, zero) \
  X(real, standard, DYIDYc, zero) \
  X(real, standard, DTUDXc, zero) \
  X(real, standard, DTUDYc, zero) \
  X(real, standard, DTUDZc, zero) \
  X(real, standard, DTUDZ_g, zero) \
  X(real, standard, DGUDX_up, zero) \
  X(real, standard, DGUDY_up, zero) \
  X(real, standard, DYIDX_vp, zero) \
  X(real, standard, DYIDY_vp, zero) \
  X(real, standard, DTUDX_wp, zero) \
  X(real, standard, DTUDY_wp, zero) \
  X(real, standard, DTUDZ_wp, zero) \
  /* metric: covariant components */ \
  X(real, standard, g11_c, zero) \
  X(real, standard, g12_c, zero) \
  X(real, standard, g13_c, zero) \
  X(real, standard, g22_c, zero) \
  X(real, standard, g23_c, zero) \
  X(real, standard, g33_c, zero) \
  X(real, standard, g11_g, zero) \
  X(real, standard, g12_g, zero) \
  X(real, standard, g13_g, zero) \
  X(real, standard, g22_g, zero) \
  X(real, standard, g23_g, zero) \
  X(real, standard, g33_g, zero) \
  X(real, standard, g11_up, zero) \
  X(real, standard, g12_up, zero) \
  X(real, standard, g13_up, zero) \
  X(real, standard, g22_up, zero) \
  X(real, standard, g33_up, zero) \
  X(real, standard, g11_vp, zero) \
  X(real, standard, g12_vp, zero) \
  X(real, standard, g22_vp, zero) \
  X(real, standard, g23_vp, zero) \
  X(real, standard, g33_vp, zero) \
  X(real, standard, g11_wp, zero) \
  X(real, standard, g13_wp, zero) \
  X(real, standard, g22_wp, zero) \
  X(real, standard, g23_wp, zero) \
  X(real, standard, g33_wp, zero) \
  /* metric: contravariant components */ \
  X(real, standard, gi11_c, zero) \
  X(real, standard, gi12_c, zero) \
  X(real, standard, gi13_c, zero) \
  X(real, standard, gi22_c, zero) \
  X(real, standard, gi23_c, zero) \
  X(real, standard, gi33_c, zero) \
  X(real, standard, gi11_g, zero) \
  X(real, standard, gi12_g, zero) \
  X(real, standard, gi13_g, zero) \
  X(real, standard, gi22_g, zero) \
  X(real, standard, gi23_g, zero) \
  X(real, standard, gi33_g, zero) \
  X(real, standard, gi11_up, zero) \
  X(real, standard, gi12_up, zero) \
  X(real, standard, gi13_up, zero) \
  X(real, standard, gi22_up, zero) \
  X(real, standard, gi33_up, zero) \
  X(real, standard, gi11_vp, zero) \
  X(real, standard, gi12_vp, zero) \
  X(real, standard, gi22_vp, zero) \
  X(real, standard, gi23_vp, zero) \
  X(real, standard, gi33_vp, zero) \
  X(real, standard, gi11_wp, zero) \
  X(real, standard, gi12_wp, zero) \
  X(real, standard, gi13_wp, zero) \
  X(real, standard, gi22_wp, zero) \
  X(real, standard, gi23_wp, zero) \
  X(real, standard, gi33_wp, zero) \
  /* metric: square root of the determinant, reciprocal lengths */ \
  X(real, standard, rgd_c, zero) \
  X(real, standard, rgd_g, zero) \
  X(real, standard, rgd_up, zero) \
  X(real, standard, rgd_vp, zero) \
  X(real, standard, rgd_wp, zero) \
  X(real, standard, rsg11_up, zero) \
  X(real, standard, rsg33_wp, zero) \
  /* Christoffel symbols, upper index first */ \
  X(real, standard, gam111_c, zero) \
  X(real, standard, gam112_c, zero) \
  X(real, standard, gam113_c, zero) \
  X(real, standard, gam122_c, zero) \
  X(real, standard, gam123_c, zero) \
  X(real, standard, gam133_c, zero) \
  X(real, standard, gam211_c, zero) \
  X(real, standard, gam212_c, zero) \
  X(real, standard, gam222_c, zero) \
  X(real, standard, gam223_c, zero) \
  X(real, standard, gam313_c, zero) \
  X(real, standard, gam323_c, zero) \
  X(real, standard, gam333_c, zero)

// Names that share the storage of another array of the same box because the
// two always hold the same values, so that readers keep their own names:
//   A(name, of)   `name` is a reference to the array `of`
// - the grid lines are vertical: the x and y of the new grid (XP1, YP1)
//   are those of the present one;
// - the Reynolds stresses and the strain rate are symmetric (RSYG = RSGY,
//   S21 = S12 ...): the member below the diagonal is its partner, and the
//   diagonal of the rotation rate (Om11, Om22, Om33) is 0;
// - the covariant and contravariant metric are symmetric (g_ab = g_ba,
//   g^ab = g^ba) and the Christoffel symbols are symmetric in their lower
//   pair (Gamma^m_ab = Gamma^m_ba): the member with a > b is its partner;
// - the terms that vanish identically because the grid lines are vertical
//   and the grid moves only vertically (dx/dTU, dy/dTU, dGU/dz, dYI/dz, the
//   horizontal grid velocities and their sources and divergence) all read
//   `zero_field`, which nothing sets to anything but 0.
#define FLUVIA_FIELD_ALIASES(A) \
  A(XP1, XP) \
  A(YP1, YP) \
  A(RSYG, RSGY) \
  A(RSTY, RSYT) \
  A(RSGT, RSTG) \
  A(S21_uv, S12_uv) \
  A(S32_vw, S23_vw) \
  A(S13_wu, S31_wu) \
  A(Om11_c, zero_field) \
  A(Om22_c, zero_field) \
  A(Om33_c, zero_field) \
  A(g21_c, g12_c) \
  A(g31_c, g13_c) \
  A(g32_c, g23_c) \
  A(g21_g, g12_g) \
  A(g31_g, g13_g) \
  A(g32_g, g23_g) \
  A(g21_up, g12_up) \
  A(g31_up, g13_up) \
  A(g21_vp, g12_vp) \
  A(g32_vp, g23_vp) \
  A(g31_wp, g13_wp) \
  A(g32_wp, g23_wp) \
  A(gi21_c, gi12_c) \
  A(gi31_c, gi13_c) \
  A(gi32_c, gi23_c) \
  A(gi21_g, gi12_g) \
  A(gi31_g, gi13_g) \
  A(gi32_g, gi23_g) \
  A(gi21_up, gi12_up) \
  A(gi31_up, gi13_up) \
  A(gi21_vp, gi12_vp) \
  A(gi32_vp, gi23_vp) \
  A(gi31_wp, gi13_wp) \
  A(gi32_wp, gi23_wp) \
  A(gam121_c, gam112_c) \
  A(gam131_c, gam113_c) \
  A(gam132_c, gam123_c) \
  A(gam221_c, gam212_c) \
  A(gam232_c, gam223_c) \
  A(gam331_c, gam313_c) \
  A(gam332_c, gam323_c) \
  A(DXDTUc, zero_field) \
  A(DYDTUc, zero_field) \
  A(DGUDZc, zero_field) \
  A(DYIDZc, zero_field) \
  A(DXDTU_g, zero_field) \
  A(DYDTU_g, zero_field) \
  A(DGUDZ_up, zero_field) \
  A(DYIDZ_vp, zero_field) \
  A(Ugvel_g, zero_field) \
  A(Vgvel_g, zero_field) \
  A(xgvel_g, zero_field) \
  A(ygvel_g, zero_field) \
  A(Ugvel_up, zero_field) \
  A(Vgvel_vp, zero_field) \
  A(GMsrc_up, zero_field) \
  A(GMsrc_vp, zero_field) \
  A(GVdiv_c, zero_field)
// clang-format on
