#!/usr/bin/python3
# The many-unit bench's goals, judged from its plot data (bench_units --plot-data), one row each
# per size: kxpz-run's CPU per unit against the lighter pyserial script among those that
# answered every frame; its memory per unit; one run's CPU against N separate runs.
# Usage: units_goals.py UNITS_DATA
import sys

rows = {}
for line in open(sys.argv[1]):
    if line.startswith("#") or not line.strip():
        continue
    client, units, cpu, pss, p99, answered = line.split()
    rows.setdefault(int(units), {})[client] = (float(cpu), float(pss), float(p99), float(answered))

names = {"pyserial_threads": "pyserial, a thread per port", "pyserial_asyncio": "pyserial-asyncio"}


def row(measure, figure, goal, met):
    print("| units | %s | %s | %s | %s |" % (measure, figure, goal, met))


for units in sorted(rows):
    r = rows[units]
    one, separate = r.get("kxpz-run_one_run"), r.get("kxpz-run_separate")
    if not one or not separate:
        continue
    scripts = [(r[k][0], k) for k in names if k in r and r[k][3] >= 100.0]
    shown = "; ".join("%s %.3f %% (%.1f %% of frames answered)" % (names[k], r[k][0], r[k][3])
                      for k in names if k in r)
    lighter = min(scripts) if scripts else None
    row("%d units: CPU per unit, kxpz-run against the lighter pyserial script that answers "
        "every frame" % units,
        "one run %.3f %%, %d separate %.3f %%; %s" % (one[0], units, separate[0], shown),
        "one run at most the lighter script's, every frame answered, ACK p99 <= 85 ms",
        ("yes" if one[0] <= lighter[0] and one[3] >= 100.0 and one[2] <= 85 else "**no**")
        if lighter else "- (no script answered every frame)")
    row("%d units: memory per unit (PSS), one kxpz-run" % units,
        "%.2f MB (%d separate: %.2f MB)" % (one[1], units, separate[1]),
        "<= 0.5 MB at 128 units and above" if units >= 128 else "-",
        ("yes" if one[1] <= 0.5 else "**no**") if units >= 128 else "-")
    floor = r.get("floor_unit")
    if floor:
        row("%d units: CPU per unit of the floor, a process per unit on system calls alone"
            % units,
            "%.3f %% (%.1f %% of frames answered); one kxpz-run %.2fx of it"
            % (floor[0], floor[3], one[0] / floor[0] if floor[0] > 0 else 0), "-", "-")
    ratio = one[0] / separate[0] if separate[0] > 0 else 0
    row("%d units: CPU of one run against %d separate runs" % (units, units),
        "%.2fx (%.3f %% against %.3f %% per unit)" % (ratio, one[0], separate[0]),
        "at most 1.1x", "yes" if 0 < ratio <= 1.1 else "**no**")
