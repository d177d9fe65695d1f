#!/usr/bin/python3
"""Cases of the option sweep: small channels over every pair of option values.

Each case is a 40-node channel, 9 to 13 nodes across, 1 to 8 layers, 24 to
30 s of simulated time on one thread. The cases are the baselines (each
geometry with the built-in options) followed by an all-pairs cover of the
dimensions below: a greedy cover, drawn with a fixed seed, in which every
pair of values of two dimensions that the constraints allow appears in some
case; three covers drawn with different seeds follow each other, so that
every pair appears in at least three cases.

    sweep_cases.py --list [ci|all]   names of the cases (one a line)
    sweep_cases.py --toml NAME       the case description of one case
    sweep_cases.py --table           name and options of every case

Values the model gives no meaning (REFUSED) are not part of the cover: each
has a case of its own, which must stop at start-up naming the key.

A case is a dict of dimension -> value; `case_files` turns it into the TOML
text (and the CSV node table of the plan grids that need one).
"""
import math
import random
import sys

NX = 40
LENGTH = 40.0
SLOPE = 0.001
BED0 = 100.0

# Dimension -> values; the first value is the built-in one (the baseline).
DIMS = [
    ("geometry", ["rect", "trapezoid", "compound", "bend", "periodic"]),
    ("flow", ["steady", "rising", "falling", "stop_restart"]),
    ("i_WAD", [0, 1, 100]),
    ("coef_sten", [0.0, 1.0]),
    ("i_SCHEME", [1, 2, 3]),
    ("i_Non_L", [1, 2, 3]),
    ("i_WALLSLIP", [1, 0]),
    ("i_AHK", [0, 1]),
    ("i_WALL_PRESS", [0, 1, 2]),
    ("i_PRESS_Hincl", [0, 1]),
    ("i_SURF_type", [0, 1]),
    ("i_VEG", [0, 1, 2]),
    ("wind", ["off", "on"]),
    ("obstacle", ["none", "layers", "height"]),
    ("deck", ["none", "layers", "heights"]),
    ("dam", ["off", "on"]),
    ("pumps", ["off", "on"]),
    ("bed", ["fixed", "bedload", "suspended", "both", "bedload_collapse"]),
    ("driftwood", ["off", "on"]),
    ("NN_press_max", [100, 2, 5]),
    ("c_CFL", [0.3, 0.1, 0.6, 0.9]),
    ("i_layer", [8, 1, 3]),
]
NAMES = [d for d, _ in DIMS]
# The friction laws of the bed (i_UFRI) and of the side walls and ceilings
# (i_WFRI): 1 smooth wall, 2 roughness height, 3 Manning coefficient. They
# stay outside the cover, which runs every case on the Manning law (the
# first value); the fric_ cases below run chosen cases under the others.
LAWS = [("i_UFRI", [3, 1, 2]), ("i_WFRI", [3, 1, 2])]
# Values the model gives no meaning: a run stops at start-up with one line
# naming the key and the values it takes. Each has one case of its own (on
# the geometry named), outside the cover, so that the pairs of the cover are
# all run.
REFUSED = [("i_WAD", 2, "trapezoid"), ("NN_press_max", 1, "rect")]
SEEDS = [20261215, 7, 1234]


def allowed(case):
    """Whether a (possibly partial) case is a combination the model admits."""
    g = case.get("geometry")
    # A periodic channel has no downstream end for a gate, and its discharge
    # is a target of the slope control: a flow that falls to nothing or stops
    # leaves the control nothing to aim at.
    if g == "periodic":
        if case.get("dam", "off") != "off":
            return False
        if case.get("flow", "steady") in ("falling", "stop_restart"):
            return False
    # A deck given by layer counts needs layers above the open passage;
    # with one layer any deck is a solid block, not a deck.
    if case.get("deck", "none") != "none" and case.get("i_layer", 8) == 1:
        return False
    return True


def _pairs(case):
    items = [(i, case[n]) for i, n in enumerate(NAMES) if n in case]
    for a in range(len(items)):
        for b in range(a + 1, len(items)):
            yield (items[a], items[b])


def all_pairs(seed):
    """Greedy all-pairs cover: each new case is built value by value, in a
    random order of the dimensions, choosing the value that covers the most
    pairs not yet covered (ties broken at random); the best of a few drawn
    candidates is kept. Pairs no allowed case can hold are left out."""
    rnd = random.Random(seed)
    todo = set()
    for a in range(len(DIMS)):
        for b in range(a + 1, len(DIMS)):
            for va in DIMS[a][1]:
                for vb in DIMS[b][1]:
                    if allowed({NAMES[a]: va, NAMES[b]: vb}):
                        todo.add(((a, va), (b, vb)))
    cases = []
    while todo:
        best, best_gain = None, -1
        for _ in range(30):
            # Start from an uncovered pair so that every case makes progress.
            (a, va), (b, vb) = rnd.choice(sorted(todo, key=repr))
            case = {NAMES[a]: va, NAMES[b]: vb}
            order = [i for i in range(len(DIMS)) if i not in (a, b)]
            rnd.shuffle(order)
            for i in order:
                scored = []
                for v in DIMS[i][1]:
                    trial = dict(case)
                    trial[NAMES[i]] = v
                    if not allowed(trial):
                        continue
                    gain = sum(1 for j, n in enumerate(NAMES) if n in case
                               and (((min(i, j), trial[NAMES[min(i, j)]]), (max(i, j), trial[NAMES[max(i, j)]])) in todo))
                    scored.append((gain, rnd.random(), v))
                scored.sort(reverse=True)
                case[NAMES[i]] = scored[0][2]
            gain = sum(1 for p in _pairs(case) if p in todo)
            if gain > best_gain:
                best, best_gain = case, gain
        for p in _pairs(best):
            todo.discard(p)
        cases.append({n: best[n] for n in NAMES})
    return cases


_cases = None

# Cases run under the other friction laws: (case, bed law, wall law), named
# fric_b<bed>w<wall>_<case>. Each keeps the size and run time of its case, so
# that a difference from it is the laws' alone. Every pair of laws appears
# once, on channels with and without wall friction in the momentum
# equations (i_WALLSLIP), with one layer and with several, and on the
# compound reach whose bank columns at the inflow drain on a smooth bed.
FRICTION = [("base_rect", 2, 2), ("base_compound", 1, 1), ("pair_014", 1, 2), ("pair_014", 1, 1),
            ("pair_013", 2, 1), ("pair_016", 1, 3), ("pair_024", 3, 1), ("base_bend", 3, 2),
            ("pair_002", 2, 3)]


def friction_name(base, bed, wall):
    return f"fric_b{bed}w{wall}_{base}"


def size_name(name):
    """The name that sets a case's width and run time: a fric_ case has its
    base case's."""
    return name.split("_", 2)[2] if name.startswith("fric_") else name


def all_cases():
    """(name, case) of every case: baselines first, then the covers."""
    global _cases
    if _cases is not None:
        return _cases
    out = []
    for g in DIMS[0][1]:
        base = {n: v[0] for n, v in DIMS}
        base["geometry"] = g
        out.append((f"base_{g}", base))
    for dim, value, geometry in REFUSED:
        case = {n: v[0] for n, v in DIMS}
        case["geometry"] = geometry
        case[dim] = value
        out.append((f"refuse_{dim}_{value}", case))
    n = 0
    for s in SEEDS:
        for c in all_pairs(s):
            n += 1
            out.append((f"pair_{n:03d}", c))
    cases = dict(out)
    for base, bed, wall in FRICTION:
        case = dict(cases[base])
        case.update(i_UFRI=bed, i_WFRI=wall)
        out.append((friction_name(base, bed, wall), case))
    _cases = out
    return out


# The cases CI runs: the baselines, the refusal cases and a slice of the
# cover, each of which runs clean now (see ci_slice below).
def ci_cases(cases):
    names = [n for n, _ in cases if (n.startswith("base_") and n not in ci_wait) or n.startswith("refuse_")]
    names += ci_slice
    return names


# Baselines left to the long set until their fault is mended (none now).
ci_wait = []

# Cases of the cover that run clean with every option they switch on and
# take under about 40 s on one core (the others run under
# FLUVIA_LONG_TESTS=1).
ci_slice = ["pair_002", "pair_010", "pair_023", "pair_025", "pair_030", "pair_043", "pair_047", "pair_049",
            "pair_055", "pair_064", "pair_084", "pair_087", "pair_088", "pair_096",
            # Shore nodes without wetting and drying, on movable beds and
            # beside obstacle blocks, with falling and stopping flows.
            "pair_001", "pair_008", "pair_013", "pair_015", "pair_016", "pair_036", "pair_038", "pair_045",
            "pair_056", "pair_078",
            # Movable beds whose columns are lifted by the change of their
            # own cell bed (bed load, suspended load, with a dam gate, the
            # coupled form, a stopping inflow).
            "pair_031", "pair_032", "pair_061", "pair_068", "pair_079", "pair_086", "pair_092",
            # A bank column under the coupled form with two passes a step;
            # a periodic reach with a block by layers on a movable bed.
            "pair_097", "pair_073",
            # Decks over movable beds, whose passages hand the water their
            # cells take in to the free surface beside the deck.
            "pair_020", "pair_041", "pair_077",
            # A floodplain drained to a few centimetres under eight layers,
            # third-order advection and the quadratic closure.
            "pair_063",
            # Decks by layer counts over dry banks and under falling or
            # rising levels: the passage top that moves with the level
            # sweeps its true volume, and the dry cells beside a passage
            # keep their water under the surface nodes.
            "pair_004", "pair_019", "pair_035", "pair_069", "pair_083", "pair_099",
            # Overtopped blocks given by height, split at their top, in rising
            # and stopping flows, alone and beside a deck by layer counts.
            "pair_057", "pair_071", "pair_093", "pair_098",
            # Decks given by heights whose columns close under the deck and
            # open to their surface as the level passes the underside (a
            # stopping inflow, the coupled form, a periodic reach).
            "pair_003", "pair_006", "pair_007", "pair_042", "pair_070", "pair_072",
            # The same with a level that comes back through the underside or
            # hovers near it (a periodic reach in the coupled form, rising and
            # falling flows over movable beds).
            "pair_028", "pair_089", "pair_090",
            # A vegetated floodplain drained by a stopping inflow over a
            # movable bed, beside a deck by layer counts: the layers above
            # the plant tops keep their thickness.
            "pair_017",
            # Periodic reaches whose beds move under plants or under a
            # passage below a deck by layer counts: the volume held keeps
            # the water below the split nodes.
            "pair_005", "pair_033", "pair_100",
            # A deck by layer counts over the dry banks of a trapezoidal reach
            # with wetting and drying: its passages there dry with the banks.
            "pair_048",
            # A periodic reach with a deck by layer counts and a block given
            # by height under thin water, with wetting and drying: the water
            # over the block stays in the flow.
            "pair_082",
            # Decks given by heights over banks that stay dry beside them
            # (trapezoid and compound reaches, steady, rising and falling):
            # the shore nodes beside the passages keep the dry cells' water.
            "pair_014", "pair_050", "pair_053", "pair_039",
            # Decks given by heights in the coupled form with two passes a
            # step (what the passes leave in a passage enters the surface
            # solves beside the deck), and over floodplains that rise above
            # the underside (columns closed from bed to top keep their
            # corners); with a dam gate over a rising floodplain, where the
            # passages' tops move by a cell and columns close under the
            # level (what lies between the old and the new top is taken on
            # the grid before it moved).
            "pair_027", "pair_080",
            # A deck by layer counts in the coupled form with two passes a
            # step, beside a block given by height: what a passage's open
            # cells gained or lost rises or is drawn at the end it came in
            # or went out by.
            "pair_058",
            # A compound reach filling under a deck given by heights whose
            # passages on the bank toes are not split at the underside: the
            # top of their open cells sweeps what its corner nodes move.
            "pair_081",
            # Decks given by heights over movable beds in trapezoid channels
            # whose shore columns close at the top as the level rises or
            # returns: a passage holds what its open cells span on the grid.
            "pair_066", "pair_085",
            # A dam gate drawing a rising reach down over a movable bed: the
            # outflow leaves with the reach's velocity profile, not with the
            # section's mean speed along the bed of the last column.
            "pair_062",
            # Floodplain columns a film deep draining into the main channel
            # under the near-dry balancing (an inflow that stops and
            # restarts over a movable bed): what their fluxes send out beyond
            # their water is taken back from where it went.
            "pair_024",
            # A compound reach falling under a deck given by heights over a
            # bed under suspended load: the bank-toe passages gain and lose
            # their second cell as the level moves, and the water between
            # the two tops goes on as it stood before the step's motion.
            "pair_046",
            # Every pair of bed and wall friction laws, among them a smooth
            # bed under which a compound reach's bank columns at the inflow
            # drain below the bottom of their first cell.
            "fric_b2w2_base_rect", "fric_b1w1_base_compound", "fric_b1w2_pair_014", "fric_b1w1_pair_014",
            "fric_b2w1_pair_013", "fric_b1w3_pair_016", "fric_b3w1_pair_024", "fric_b3w2_base_bend",
            "fric_b2w3_pair_002"]


# ---------------------------------------------------------------------------
# Case text.

def _nodes(case, ny):
    """Node table (i, j, x, y, z) of the plan grids built from a CSV file."""
    g = case["geometry"]
    rows = []
    if g == "compound":
        # A main channel 2.4 m wide and 0.3 m deep between floodplains 1.3 m
        # wide on each side, with 0.3 m wide banks between them.
        width = 5.6
        for j in range(1, ny + 1):
            y = -width / 2 + width * (j - 1) / (ny - 1)
            a = abs(y)
            lift = 0.0 if a <= 1.2 else (0.3 if a >= 1.5 else 0.3 * (a - 1.2) / 0.3)
            for i in range(1, NX + 1):
                x = LENGTH * (i - 1) / (NX - 1)
                rows.append((i, j, x, y, BED0 - SLOPE * x + lift))
    elif g == "bend":
        # A bend of radius 15 m at the centre line, 4 m wide, turning left
        # through LENGTH / 15 radians; the bed falls along the centre line.
        r0, width = 15.0, 4.0
        for j in range(1, ny + 1):
            off = -width / 2 + width * (j - 1) / (ny - 1)
            r = r0 - off
            for i in range(1, NX + 1):
                s = LENGTH * (i - 1) / (NX - 1)
                th = s / r0
                rows.append((i, j, r * math.sin(th), r0 - r * math.cos(th), BED0 - SLOPE * s))
    return rows


def _discharge(case):
    return {"rect": 0.5, "trapezoid": 0.35, "compound": 0.6, "bend": 0.5, "periodic": 0.5}[case["geometry"]]


def case_files(name, case):
    """{file name: text} of the case: "case.toml" and any CSV it names."""
    idx = sum(ord(c) for c in size_name(name))
    ny = (9, 11, 13)[idx % 3]
    etime = 24.0 + idx % 7
    nl = case["i_layer"]
    q = _discharge(case)
    files = {}
    cond = {
        "i_layer": nl,
        "etime": etime,
        "ftime": etime / 4,
        "k_disp": 1000000,
        "fname": "result",
        "out_path": ".",
        "i_WAD": case["i_WAD"],
        "coef_sten": case["coef_sten"],
        "i_SCHEME": case["i_SCHEME"],
        "i_Non_L": case["i_Non_L"],
        "i_WALLSLIP": case["i_WALLSLIP"],
        "i_AHK": case["i_AHK"],
        "i_WALL_PRESS": case["i_WALL_PRESS"],
        "i_PRESS_Hincl": case["i_PRESS_Hincl"],
        "i_SURF_type": case["i_SURF_type"],
        "NN_press_max": case["NN_press_max"],
        "c_CFL": case["c_CFL"],
    }
    for n, vals in LAWS:
        if case.get(n, vals[0]) != vals[0]:
            cond[n] = case[n]
    tables = []
    flow = case["flow"]
    if flow == "steady":
        cond["Q_const"] = q
    else:
        cond["i_HYDRO"] = 1
        cond["i_WL_variQ"] = 0
        if flow == "rising":
            t, d = [0.0, 20.0, 1000.0], [0.5 * q, q, q]
        elif flow == "falling":
            t, d = [0.0, 20.0, 1000.0], [q, 0.05 * q, 0.05 * q]
        else:
            t, d = [0.0, 6.0, 8.0, 14.0, 16.0, 1000.0], [q, q, 0.0, 0.0, q, q]
        tables.append("[tables.Q_only]\ntime = %s\ndischarge = %s\n" % (_list(t), _list(d)))
    g = case["geometry"]
    grid = {"length": LENGTH, "nx": NX, "ny": ny, "slope": SLOPE, "bed_elevation": BED0}
    if g in ("rect", "periodic"):
        grid["width"] = 4.0
    elif g == "trapezoid":
        # Banks 1 m wide rising 0.8 m: the water (about 0.3 m deep) leaves
        # their upper parts dry.
        grid.update(width=2.0, bank_width=1.0, bank_height=0.8)
    else:
        grid = {"csv": "nodes.csv"}
        files["nodes.csv"] = "i,j,x,y,elevation\n" + "".join(
            "%d,%d,%.6f,%.6f,%.6f\n" % r for r in _nodes(case, ny))
    if g == "periodic":
        cond["i_REP"] = 1
    if case["i_VEG"] == 1:
        cond.update(i_VEG=1, aLambda_veg=0.5)
    elif case["i_VEG"] == 2:
        cond.update(i_VEG=2, Number_veg=200, Area_veg=1.0, Diam_veg=0.01)
    if case["wind"] == "on":
        cond.update(i_wind=1, uwind10=8.0, w_ang_deg=150.0)
    if case["dam"] == "on":
        cond.update(i_DAM=1, Q_dam=q)
    if case["pumps"] == "on":
        cond.update(i_PUMP=1, i_PUMP_cycle=2, i_PUMP_xy1=1, i_PUMP_bt1=1, i_PUMP_tp1=min(2, nl),
                    PUMP_velo1=0.2, i_PUMP_repeat1=3, PUMP_run1=4.0, PUMP_suspend1=3.0)
    bed = case["bed"]
    if bed != "fixed":
        cond.update(m_bed=1, i_SED={"bedload": 1, "bedload_collapse": 1, "suspended": 2, "both": 3}[bed],
                    DM0=0.0005)
        if bed == "bedload_collapse":
            cond["i_cBANK"] = 1
    if case["driftwood"] == "on":
        cond.update(i_DRIFT=3, i_DRI_imp=1, i_DRI_CYC=1, time_dri_start=1.0, time_dri_intvl=5.0,
                    dn_len=0.5, dn_diam=0.1)

    jm = (ny - 1) // 2  # a middle cell row
    cells = ["[cells]", "Roughness = 0"]
    if case["i_VEG"] != 0:
        cells.append("[cells.Vegetation]\nvalue = 0\nrectangles = [ { i = [16, 20], j = [1, %d], value = %d } ]"
                     % (jm, max(1, nl // 2)))
    obst = []
    under = []
    heights = []
    if case["obstacle"] == "layers":
        obst.append("{ i = [10, 11], j = [%d, %d], value = %d }" % (jm, jm + 1, max(1, nl // 2)))
    elif case["obstacle"] == "height":
        # A block 0.15 m high on a bed near 99.99: the lower part of the
        # water column is closed.
        heights.append("{ i = [10, 11], j = [%d, %d], value = 100.14 }" % (jm, jm + 1))
    if case["deck"] == "layers":
        # The whole column closed but the layers from the bed up to nl - 1.
        obst.append("{ i = [24, 25], j = [1, %d], value = %d }" % (ny - 1, nl))
        under.append("{ i = [24, 25], j = [1, %d], value = %d }" % (ny - 1, nl - 1))
    elif case["deck"] == "heights":
        # A deck closing everything above 100.2 over the whole width.
        heights.append("{ i = [24, 25], j = [1, %d], value = 101.5 }" % (ny - 1))
    if obst:
        cells.append("[cells.Obstacle]\nvalue = 0\nrectangles = [ %s ]" % ", ".join(obst))
    if under:
        cells.append("[cells.UnderPass_Cell]\nvalue = 0\nrectangles = [ %s ]" % ", ".join(under))
    if heights:
        cells.append("[cells.Obstacle_Height]\nvalue = -1000.0\nrectangles = [ %s ]" % ", ".join(heights))
    if case["deck"] == "heights":
        cells.append("[cells.UnderPass_Cell]\nvalue = 0\nrectangles = [ { i = [24, 25], j = [1, %d], value = 1 } ]"
                     % (ny - 1))
        cells.append("[cells.Underpass_Bottom_Height]\nvalue = 0.0\nrectangles = [ { i = [24, 25], j = [1, %d], value = 99.0 } ]"
                     % (ny - 1))
        cells.append("[cells.Underpass_Top_Height]\nvalue = 0.0\nrectangles = [ { i = [24, 25], j = [1, %d], value = 100.2 } ]"
                     % (ny - 1))
    if case["pumps"] == "on":
        cells.append("[cells.Pump]\nvalue = 0\nrectangles = [ { i = [30, 30], j = [%d, %d], value = 1 } ]" % (jm, jm))
    if case["driftwood"] == "on":
        cells.append("[cells.DriftWood]\nvalue = 0\nrectangles = [ { i = [3, 3], j = [%d, %d], value = 1 } ]"
                     % (jm, jm + 1))

    text = "# option sweep case %s: %s\n[conditions]\n" % (name, options_text(case))
    for k, v in cond.items():
        text += "%s = %s\n" % (k, _value(v))
    text += "[grid]\n"
    for k, v in grid.items():
        text += "%s = %s\n" % (k, _value(v))
    text += "\n".join(cells) + "\n"
    text += "".join(tables)
    files["case.toml"] = text
    return files


def options_text(case):
    """The options of a case that differ from the baseline, as key=value."""
    parts = [f"geometry={case['geometry']}"]
    for n, vals in DIMS[1:]:
        if case[n] != vals[0]:
            parts.append(f"{n}={case[n]}")
    for n, vals in LAWS:
        if case.get(n, vals[0]) != vals[0]:
            parts.append(f"{n}={case[n]}")
    return " ".join(parts)


def _value(v):
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, int):
        return str(v)
    if isinstance(v, float):
        return repr(v)
    return '"%s"' % v


def _list(xs):
    return "[" + ", ".join(repr(float(x)) for x in xs) + "]"


def refused_key(name):
    """The key a refuse_ case must be stopped on, or None for other cases."""
    for dim, value, _ in REFUSED:
        if name == f"refuse_{dim}_{value}":
            return dim
    return None


def find(name):
    for n, c in all_cases():
        if n == name:
            return c
    raise SystemExit(f"no case named {name}")


def main(argv):
    if len(argv) >= 1 and argv[0] == "--list":
        cases = all_cases()
        which = argv[1] if len(argv) > 1 else "all"
        names = ci_cases(cases) if which == "ci" else [n for n, _ in cases]
        if which == "long":
            ci = set(ci_cases(cases))
            names = [n for n in names if n not in ci]
        print("\n".join(names))
    elif len(argv) == 2 and argv[0] == "--toml":
        files = case_files(argv[1], find(argv[1]))
        sys.stdout.write(files["case.toml"])
    elif len(argv) == 1 and argv[0] == "--table":
        for n, c in all_cases():
            print(n, options_text(c))
    else:
        print(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
