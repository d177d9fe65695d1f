#!/usr/bin/python3
"""Runs cases of the option sweep and checks that each runs clean.

    sweep_run.py --bin BUILD_DIR [-j N] [--keep DIR] (--ci | --long | --all | NAME ...)

NAME may carry changed options, NAME:dim=value,dim=value (the dimensions
and values of sweep_cases.py, and the friction laws i_UFRI and i_WFRI), to
see which option a failure hangs on.

BUILD_DIR holds the release programs `fluvia-case` and `fluvia`. Each case
is built in a temporary folder, run on one thread with standard input at
its end, and checked:

  exit        status 0 and "Good Bye!" at the end; a refuse_ case must
              instead stop at start-up, before any result set, with a last
              line naming the key whose value the model gives no meaning
  pause       no wait for the operator (FLUVIA_PAUSE_MARK makes every pause
              leave a line on standard error)
  warning     no console line with "!!!!"
  finite      no NaN or infinity on the console or in any field of any
              result set (node coordinates and particles included)
  depth       every node depth >= 0
  speed       every node speed below 10 x the mean inflow speed (the
              largest inflow discharge over the inlet section's wet area
              of the first result set)
  readable    every result set read by VTK's CGNS reader, with the fields
              the run writes
  balance     the water each result set holds (the volume between its bed
              nodes and its surface nodes) changing from the first set by
              the volumes that crossed the inflow and outflow faces
              meanwhile ("Vol_in", "Vol_out" of the sets): within 0.1 % of
              the run's inflowed volume at every set, where the boundaries
              allow a budget (see balance_exempt)

Every case prints one line: name, outcome, balance figure, options. A case
that fails prints its TOML and the invariants it broke, so that it can be
run alone (`sweep_cases.py --toml NAME > case.toml`, or this script with the
name). Exit status 1 when any case failed.
"""
import argparse
import concurrent.futures
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sweep_cases  # noqa: E402

TIMEOUT = 900  # s of wall time per run
BALANCE_TOL = 1e-3
SPEED_FACTOR = 10.0


def balance_exempt(case):
    """Why the water budget of a case cannot be closed from its ends, or None."""
    return None


READER = r'''
import sys, math, json
import numpy as np
from vtkmodules.vtkIOCGNSReader import vtkCGNSReader
from vtkmodules.vtkCommonExecutionModel import vtkStreamingDemandDrivenPipeline as S
from vtkmodules.util.numpy_support import vtk_to_numpy
import h5py
path, nx, ny = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
out = {"problems": [], "sets": []}
with h5py.File(path, "r") as f:
    it = f["Result/BaseIterativeData"]
    def arr(n):
        return [float(x) for x in np.asarray(it[n][" data"]).ravel()] if n in it else None
    out["times"] = arr("TimeValues")
    out["vol_in"] = arr("Vol_in")
    out["vol_out"] = arr("Vol_out")
    out["q"] = arr("Q")
    # The water each set holds, as its grid shows it: plan area of each
    # cell (from the diagonals of its bed nodes) times the depth of its
    # column, the mean over its four vertical edges. A column's depth is
    # its surface over its bed, except under a deck: a column whose top
    # cell is solid over open cells (a passage) holds water up to the top
    # of its highest open cell, as the solver counts it. A cell is solid
    # when the set's "Obstacle" node field marks all eight of its corners
    # (an open cell boxed in by solid cells on every side would read as
    # solid; no case of the sweep has one).
    zone = f["Result/Grid3D"]
    ptr = np.asarray(zone["ZoneIterativeData/GridCoordinatesPointers"][" data"])
    out["grid_water"] = []
    for row in ptr.reshape(ptr.shape[0], -1):
        g = zone[bytes(np.asarray(row, dtype=np.uint8)).decode().strip()]
        X, Y, Z = (np.asarray(g[c][" data"], dtype=float) for c in ("CoordinateX", "CoordinateY", "CoordinateZ"))
        x, y = X[0], Y[0]
        ax = x[1:, 1:] - x[:-1, :-1]; ay = y[1:, 1:] - y[:-1, :-1]
        bx = x[1:, :-1] - x[:-1, 1:]; by = y[1:, :-1] - y[:-1, 1:]
        area = 0.5 * np.abs(ax * by - ay * bx)
        edge = lambda a: 0.25 * (a[..., 1:, 1:] + a[..., :-1, :-1] + a[..., 1:, :-1] + a[..., :-1, 1:])
        depth = edge(Z[-1] - Z[0])
        sol_name = g.name.split("/")[-1].replace("GridCoordinates", "FlowSolution")
        if sol_name in zone and "Obstacle" in zone[sol_name]:
            m = np.asarray(zone[sol_name]["Obstacle"][" data"], dtype=float) > -0.5
            solid = (m[1:, 1:, 1:] & m[:-1, 1:, 1:] & m[1:, :-1, 1:] & m[1:, 1:, :-1]
                     & m[:-1, :-1, 1:] & m[:-1, 1:, :-1] & m[1:, :-1, :-1] & m[:-1, :-1, :-1])
            nl = solid.shape[0]
            is_open = ~solid
            passage = solid[-1] & is_open.any(axis=0)
            # index of the highest open cell of each column (0 where none)
            top = nl - 1 - np.argmax(is_open[::-1], axis=0)
            ztop = np.take_along_axis(edge(Z - Z[0]), top[None] + 1, axis=0)[0]
            depth = np.where(passage, ztop, depth)
        out["grid_water"].append(float(np.sum(area * depth)))
r = vtkCGNSReader(); r.SetFileName(path); r.UpdateInformation()
info = r.GetOutputInformation(0)
times = list(info.Get(S.TIME_STEPS()) or [])
if len(times) != len(out["times"] or []):
    out["problems"].append("readable: VTK sees %d time steps, the file lists %d" % (len(times), len(out["times"] or [])))
for i in range(r.GetNumberOfBaseArrays()):
    r.SetBaseArrayStatus(r.GetBaseArrayName(i), 1)
r.EnableAllPointArrays()
r.EnableAllCellArrays()
for t in times:
    r.UpdateTimeStep(t)
    d = r.GetOutput()
    itr = d.NewIterator(); itr.InitTraversal()
    grid = None
    while not itr.IsDoneWithTraversal():
        b = itr.GetCurrentDataObject(); name = itr.GetCurrentMetaData().Get(d.NAME())
        if b.GetNumberOfPoints() > 0:
            pts = vtk_to_numpy(b.GetPoints().GetData())
            if not np.all(np.isfinite(pts)):
                out["problems"].append("finite: %s at t=%g has a coordinate that is not finite" % (name, t))
        for pdata in (b.GetPointData(), b.GetCellData()):
            for k in range(pdata.GetNumberOfArrays()):
                a = pdata.GetArray(k)
                if a is None: continue
                v = vtk_to_numpy(a)
                if v.dtype.kind == "f" and not np.all(np.isfinite(v)):
                    bad = int(np.count_nonzero(~np.isfinite(v)))
                    out["problems"].append("finite: %s %r at t=%g: %d values not finite" % (name, a.GetName(), t, bad))
        if name == "Grid3D":
            grid = b
        itr.GoToNextItem()
    if grid is None:
        out["problems"].append("readable: no Grid3D block at t=%g" % t)
        continue
    pd = grid.GetPointData()
    need = ["Depth", "Velocity", "Water Elevation"]
    miss = [n for n in need if pd.GetArray(n) is None]
    if miss:
        out["problems"].append("readable: t=%g lacks %s" % (t, miss))
        continue
    npts = grid.GetNumberOfPoints()
    nz = npts // (nx * ny)
    if nz * nx * ny != npts:
        out["problems"].append("readable: t=%g has %d points, not a multiple of %d x %d" % (t, npts, nx, ny))
        continue
    pts = vtk_to_numpy(grid.GetPoints().GetData()).reshape(nz, ny, nx, 3)
    dep = vtk_to_numpy(pd.GetArray("Depth")).reshape(nz, ny, nx)
    vel = vtk_to_numpy(pd.GetArray("Velocity")).reshape(npts, -1)
    speed = float(np.nanmax(np.sqrt(np.sum(vel * vel, axis=1)))) if npts else 0.0
    h = dep[0]
    x = pts[0, :, :, 0]; y = pts[0, :, :, 1]
    # Wet area of the inlet section: node depths across i = 1.
    seg = np.hypot(np.diff(x[:, 0]), np.diff(y[:, 0]))
    inlet = float(np.sum(seg * 0.5 * (h[1:, 0] + h[:-1, 0])))
    out["sets"].append({"t": t, "min_depth": float(np.nanmin(dep)), "max_speed": speed,
                        "inlet_area": inlet})
print(json.dumps(out))
'''

NONFINITE = re.compile(r"(?<![A-Za-z])(nan|NaN|NAN|inf|Inf|INF|Infinity)(?![A-Za-z])")


def result_sets(project):
    """Number of result sets the project file lists (0 when it has none)."""
    rd = subprocess.run(["/usr/bin/python3", "-c",
                         "import h5py, sys\n"
                         "f = h5py.File(sys.argv[1], 'r')\n"
                         "b = f.get('Result/BaseIterativeData/TimeValues')\n"
                         "print(0 if b is None else b[' data'].size)", project],
                        capture_output=True, text=True)
    return int(rd.stdout.strip() or 0) if rd.returncode == 0 else 0


def variant(name):
    """The case NAME, or NAME:dim=value,dim=value with options changed (to
    find which option a failure hangs on)."""
    base, _, changes = name.partition(":")
    case = dict(dict(sweep_cases.all_cases())[base])
    for item in filter(None, changes.split(",")):
        dim, _, text = item.partition("=")
        values = dict(sweep_cases.DIMS + sweep_cases.LAWS)[dim]
        match = [v for v in values if str(v) == text]
        if not match:
            raise SystemExit("%s takes one of %s" % (dim, values))
        case[dim] = match[0]
    return case


def run_case(name, build, keep=None):
    start = time.monotonic()
    r = run_checks(name, build, keep)
    return r + (time.monotonic() - start,)


def run_checks(name, build, keep=None):
    case = variant(name)
    files = sweep_cases.case_files(name.split(":")[0], case)
    toml = files["case.toml"]
    work = tempfile.mkdtemp(prefix="sweep_%s_" % name)
    problems = []
    figure = ""
    outcome = "clean"
    try:
        for fn, text in files.items():
            with open(os.path.join(work, fn), "w") as f:
                f.write(text)
        project = os.path.join(work, "case.cgn")
        b = subprocess.run([os.path.join(build, "fluvia-case"), os.path.join(work, "case.toml"), "-o", project],
                           capture_output=True, text=True, stdin=subprocess.DEVNULL)
        if b.returncode != 0:
            problems.append("case: fluvia-case refused it: " + (b.stderr.strip() or b.stdout.strip()))
            return name, "FAIL", figure, problems, toml, case
        env = dict(os.environ, OMP_NUM_THREADS="1", FLUVIA_PAUSE_MARK="1")
        try:
            r = subprocess.run([os.path.join(build, "fluvia"), project], capture_output=True, text=True,
                               stdin=subprocess.DEVNULL, cwd=work, env=env, timeout=TIMEOUT,
                               errors="replace")
        except subprocess.TimeoutExpired:
            problems.append("exit: no end within %d s" % TIMEOUT)
            return name, "FAIL", figure, problems, toml, case
        out, err = r.stdout, r.stderr
        lines = out.splitlines()
        pauses = err.count("fluvia: pause")
        if pauses:
            problems.append("pause: %d waits for Enter" % pauses)
        # The console is both streams: a stop's last lines go to standard
        # error.
        console = lines + [ln for ln in err.splitlines() if "fluvia: pause" not in ln]
        warn = [ln for ln in console if "!!!!" in ln]
        if warn:
            problems.append("warning: %d lines with '!!!!', first: %s" % (len(warn), warn[0].strip()))
        nonfin = [ln for ln in console if NONFINITE.search(ln)]
        if nonfin:
            problems.append("finite: console line %s" % nonfin[0].strip())
        if name.startswith("refuse_") and r.returncode == 0:
            problems.append("refusal: a value the model gives no meaning ran instead of stopping at start-up")
        good = r.returncode == 0 and any("Good Bye!" in ln for ln in lines[-5:])
        if not good:
            tail = [ln for ln in (lines + err.splitlines()) if ln.strip() and "fluvia: pause" not in ln][-3:]
            # A stop at start-up, before the first result set, whose last
            # line names the key whose value the model gives no meaning:
            # refused, which is the clean end of a refuse_ case only. The
            # cover holds values that run, so a cover case that stops so
            # has lost its pairs.
            refused = sweep_cases.refused_key(name.split(":")[0])
            if (refused and r.returncode == 1 and tail and not problems and not result_sets(project)
                    and re.search(r"\b%s\b" % refused, tail[-1])):
                return name, "refused", tail[-1].strip(), problems, toml, case
            problems.append("exit: status %d, last lines: %s" % (r.returncode, " | ".join(ln.strip() for ln in tail)))
        # The result sets.
        nx, ny = sweep_cases.NX, int(re.search(r"^ny = (\d+)", toml, re.M).group(1)) if "ny =" in toml else None
        if ny is None:
            ny = max(int(l.split(",")[1]) for l in files["nodes.csv"].splitlines()[1:])
        rd = subprocess.run(["/usr/bin/python3", "-c", READER, project, str(nx), str(ny)],
                            capture_output=True, text=True)
        if rd.returncode != 0:
            problems.append("readable: reader failed: " + (rd.stderr.strip().splitlines() or ["status %d" % rd.returncode])[-1])
        else:
            import json
            res = json.loads(rd.stdout.strip().splitlines()[-1])
            problems += res["problems"]
            sets = res["sets"]
            if not sets:
                problems.append("readable: no result set")
            else:
                md = min(s["min_depth"] for s in sets)
                if md < 0.0:
                    problems.append("depth: a node depth of %.4g m" % md)
                qmax = max(x for x in (res["q"] or [0.0]) if x == x) if res["q"] else 0.0
                qmax = max(qmax, sweep_cases._discharge(case))
                a_in = sets[0]["inlet_area"]
                vmean = qmax / a_in if a_in > 0 else float("inf")
                vs = max(s["max_speed"] for s in sets)
                if not (vs < SPEED_FACTOR * vmean):
                    problems.append("speed: %.3g m/s against 10 x %.3g m/s" % (vs, vmean))
                vin, vout, vw, times = res["vol_in"], res["vol_out"], res["grid_water"], res["times"]
                if vin is None or vout is None or len(vin) != len(vw) or len(vw) != len(sets):
                    problems.append("balance: the sets carry no boundary volumes")
                else:
                    # Imbalance of every set against the first: change of
                    # the water the grid holds less what came in and went
                    # out meanwhile.
                    inflow = vin[-1] - vin[0]
                    imbs = [(vw[k] - vw[0]) - ((vin[k] - vin[0]) - (vout[k] - vout[0])) for k in range(len(vw))]
                    worst = max(range(len(imbs)), key=lambda k: abs(imbs[k]))
                    pct = (lambda v: 100 * v / inflow) if inflow > 0 else (lambda v: float("nan"))
                    figure = "balance %+.4f %% (worst set t %g: %+.4f %%; dV %.4f in %.4f out %.4f m3, t %g..%g)" % (
                        pct(imbs[-1]), times[worst], pct(imbs[worst]), vw[-1] - vw[0], inflow, vout[-1] - vout[0],
                        times[0], times[-1])
                    why = balance_exempt(case)
                    if why:
                        figure += " [not checked: %s]" % why
                    elif not (abs(imbs[worst]) <= BALANCE_TOL * inflow):
                        problems.append("balance: %s" % figure)
                figure += " vmax %.3g (limit %.3g) hmin %.3g" % (vs, SPEED_FACTOR * vmean, md)
        if problems:
            outcome = "FAIL"
        return name, outcome, figure, problems, toml, case
    finally:
        if keep:
            dst = os.path.join(keep, name.replace(":", "_").replace(",", "_").replace("=", "-"))
            shutil.rmtree(dst, ignore_errors=True)
            shutil.copytree(work, dst)
        shutil.rmtree(work, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", required=True, help="folder of fluvia and fluvia-case")
    ap.add_argument("-j", type=int, default=1, help="cases run at once")
    ap.add_argument("--keep", help="copy each case's folder here")
    ap.add_argument("--ci", action="store_true", help="the CI subset")
    ap.add_argument("--long", action="store_true", help="every case outside the CI subset")
    ap.add_argument("--all", action="store_true", help="every case")
    ap.add_argument("names", nargs="*")
    a = ap.parse_args()
    a.bin = os.path.abspath(a.bin)
    cases = sweep_cases.all_cases()
    if a.all:
        names = [n for n, _ in cases]
    elif a.ci:
        names = sweep_cases.ci_cases(cases)
    elif a.long:
        ci = set(sweep_cases.ci_cases(cases))
        names = [n for n, _ in cases if n not in ci]
    else:
        names = a.names
    if not names:
        ap.error("no case named")
    if a.keep:
        os.makedirs(a.keep, exist_ok=True)
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, a.j)) as ex:
        futs = [ex.submit(run_case, n, a.bin, a.keep) for n in names]
        for fu in futs:
            name, outcome, figure, problems, toml, case, secs = fu.result()
            print("%-9s %-7s %5.0f s  %s | %s" % (name, outcome, secs, figure, sweep_cases.options_text(case)),
                  flush=True)
            if outcome == "FAIL":
                failed += 1
                print("---- %s failed:" % name)
                for p in problems:
                    print("  " + p)
                print("---- case.toml of %s:\n%s----" % (name, toml), flush=True)
    print("%d of %d cases clean" % (len(names) - failed, len(names)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
