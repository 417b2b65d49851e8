"""The Buildbot demo's throughput and latency beside the same steps run by kxpz-run directly.

Usage: buildbot_bench.py BIN_DIR [ROUNDS]. Prints rows of scripts/bench's table.

Buildbot: scripts/buildbot-demo with 16 builds (each of its four units gets both jobs twice),
ROUNDS times. Builds per minute: the builds over the time from the first force request to
the moment all had ended. First frame: for the first build on each unit (the unit free when
it was forced), the force request to the first frame that the unit's simulator logs.
Directly: four fresh simulators, the same 16 jobs as kxpz-run --units processes, the four
units at once and each unit's jobs one after another (as the locks run them); first frame:
each process's start to the first frame that its unit logs after it.
"""
import datetime
import json
import pathlib
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
BIN = pathlib.Path(sys.argv[1]).resolve()
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 3
BUILDS = 16
UNITS = ["rig1-a", "rig1-b", "rig2-a", "rig2-b"]
FAULTY = {"rig2-a": ["--nak", "1000"]}
JOBS = {"read": ["Read", "expect A within 250ms"],
        "write": ['Write: "Demo data"', "expect C", "Read", 'expect A: "Demo data"']}


def stamps(log, kind):
    """The epoch times of the simulator's log lines of this kind (HH:MM:SS.zzz, local, today)."""
    today = datetime.date.today()
    found = []
    for line in pathlib.Path(log).read_text().splitlines():
        m = re.match(r"(\d\d):(\d\d):(\d\d)\.(\d\d\d) (\w+)", line)
        if m and m.group(5) == kind:
            at = datetime.datetime.combine(today, datetime.time(
                int(m.group(1)), int(m.group(2)), int(m.group(3)), int(m.group(4)) * 1000))
            found.append(at.timestamp())
    return found


def through_buildbot():
    rates, firsts = [], []
    for _ in range(ROUNDS):
        done = subprocess.run([str(ROOT / "scripts/buildbot-demo"), "--builds", str(BUILDS)],
                              env={**__import__("os").environ, "KXPZ_BIN": str(BIN)},
                              capture_output=True, text=True)
        last = done.stdout.strip().splitlines()[-1]
        folder = pathlib.Path(last.split(": ", 1)[1]).parent.parent
        if done.returncode != 0:
            sys.exit(f"buildbot-demo failed:\n{done.stdout}{done.stderr}")
        timing = json.loads((folder / "timing.json").read_text())
        rates.append(BUILDS / (timing["complete"] - timing["forced"]) * 60)
        builds = json.loads((folder / "builds.json").read_text())
        for unit in UNITS:
            forced = min(b["forced_at"] for b in builds if b["unit"] == unit)
            firsts.append((stamps(folder / f"{unit}.log", "recv")[0] - forced) * 1000)
        shutil.rmtree(folder)
    return statistics.median(rates), firsts


def directly():
    folder = pathlib.Path(tempfile.mkdtemp(prefix="kxpz-direct-"))
    sims, ports = [], {}
    try:
        for unit in UNITS:
            log = folder / f"{unit}.log"
            sims.append(subprocess.Popen([str(BIN / "kxpz-sim"), "--tcp", "0",
                                          *FAULTY.get(unit, [])],
                                         stdout=open(log, "w"), stderr=subprocess.STDOUT,
                                         stdin=subprocess.DEVNULL))
            while not re.search(r"tcp 127\.0\.0\.1:(\d+)", log.read_text()):
                time.sleep(0.05)
            ports[unit] = re.search(r"tcp 127\.0\.0\.1:(\d+)", log.read_text()).group(1)
            (folder / f"{unit}.units").write_text(f"tcp://127.0.0.1:{ports[unit]}  id={unit}\n")
        # Each unit's jobs in turn, the units at once: BUILDS jobs in all.
        queues = {u: [job for _ in range(BUILDS // (len(UNITS) * len(JOBS))) for job in JOBS]
                  for u in UNITS}
        running, starts = {}, {u: [] for u in UNITS}
        begin = time.time()
        while any(queues.values()) or running:
            for unit in UNITS:
                process = running.get(unit)
                if process is not None and process.poll() is None:
                    continue
                running.pop(unit, None)
                if queues[unit]:
                    job = queues[unit].pop(0)
                    starts[unit].append(time.time())
                    running[unit] = subprocess.Popen(
                        [str(BIN / "kxpz-run"), "--units", f"{unit}.units", "--junit",
                         f"{unit}-{len(starts[unit])}.xml", *JOBS[job]], cwd=folder,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(0.01)
        end = time.time()
        firsts = []
        for unit in UNITS:
            heard = stamps(folder / f"{unit}.log", "recv")
            for start in starts[unit]:
                firsts.append((min(t for t in heard if t >= start - 0.002) - start) * 1000)
        return BUILDS / (end - begin) * 60, firsts
    finally:
        for sim in sims:
            if sim.poll() is None:
                sim.terminate()
                sim.wait()
        shutil.rmtree(folder)


def row(measure, figure, goal, met):
    print(f"| buildbot | {measure} | {figure} | {goal} | {met} |")


bb_rate, bb_firsts = through_buildbot()
direct_rate, direct_firsts = directly()
bb_first = statistics.median(bb_firsts)
direct_first = statistics.median(direct_firsts)
row(f"builds per minute, 4 units, {BUILDS} builds (median of {ROUNDS} runs)",
    f"{bb_rate:.0f}", "≥ 60", "yes" if bb_rate >= 60 else "no")
row(f"reference: the same {BUILDS} jobs by kxpz-run directly, per minute",
    f"{direct_rate:.0f}", "-", "-")
row(f"build forced to the unit's first frame, median (n={len(bb_firsts)}, max)",
    f"{bb_first:.0f} ms ({max(bb_firsts):.0f} ms)", "≤ 3000 ms", "yes" if bb_first <= 3000 else "no")
row(f"reference: kxpz-run started to the unit's first frame, median (n={len(direct_firsts)}, "
    "max)", f"{direct_first:.0f} ms ({max(direct_firsts):.0f} ms)", "-", "-")
