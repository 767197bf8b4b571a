#!/usr/bin/env python3
"""gaze-validate, started as a user starts it, against the stand-in runtime and its simulated
wearer, whose every sample the runtime's trace records: the report's figures are checked against
what the wearer really wrote.

Usage: test_validate.py --program PATH [--wine-run WRAPPER] [unittest arguments, e.g. a class]
The stand-in runtime is chosen by the environment (VR_OVERRIDE, VR_CONFIG_PATH, VR_LOG_PATH), as
CTest sets it; with --wine-run, PATH is the Windows program, run through that wrapper beside the
stand-in openvr_api.dll of its build folder.
"""

import argparse
import fcntl
import json
import math
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

# The block's lock and the removal of a block a crashed run left behind, as the program's own
# end-to-end tests do them.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_program import BLOCK_LOCK_PATH, remove_leftover_block  # noqa: E402

PROGRAM = ""
WINE_RUN = ""

# Short showings keep the runs short: 9 targets of 1 s, the first 0.3 s of each not measured.
SHORT = ["--countdown", "0.3", "--seconds", "1", "--settle", "0.3"]


def yaw(d):
    return math.degrees(math.atan2(d[0], -d[2]))


def pitch(d):
    return math.degrees(math.atan2(d[1], math.hypot(d[0], d[2])))


def angle(a, b):
    cross = (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])
    return math.degrees(math.atan2(math.sqrt(sum(c * c for c in cross)),
                                   sum(x * y for x, y in zip(a, b))))


class Run:
    def __init__(self, code, out, err, trace, report, picture):
        self.code = code
        self.out = out
        self.err = err
        self.trace = trace
        self.report = report
        self.picture = picture

    def wearer(self):
        return [c for c in self.trace if c["method"] == "WearerSample"]

    def windows_in_runtime_ms(self):
        """Each measured window of the report on the runtime's clock: the report counts from the
        tool's start, the trace from the runtime's, and both record the showing of each target
        (the countdown's placement comes first)."""
        placed = [c["t"] / 1e6 for c in self.trace
                  if c["method"] == "SetOverlayTransformTrackedDeviceRelative"][1:]
        targets = self.report["targets"]
        offset = sum(p - t["shownMs"] for p, t in zip(placed, targets)) / len(targets)
        return [(t["measureFromMs"] + offset, t["measureToMs"] + offset) for t in targets]

    def truth(self):
        """What the wearer did in the measured windows: accuracy and its parts from its written
        and true directions, the mean over targets as the tool takes it, and the share of the
        measured time with no fresh valid sample (after its last sample the block is stale)."""
        samples = self.wearer()
        accuracy, horizontal, vertical = [], [], []
        lost = total = 0.0
        for start, end in self.windows_in_runtime_ms():
            inside = [s for s in samples if start <= s["t"] / 1e6 < end and s["valid"]]
            if inside:
                accuracy.append(sum(angle(s["writtenDirection"], s["trueDirection"])
                                    for s in inside) / len(inside))
                horizontal.append(sum(yaw(s["writtenDirection"]) - yaw(s["trueDirection"])
                                      for s in inside) / len(inside))
                vertical.append(sum(pitch(s["writtenDirection"]) - pitch(s["trueDirection"])
                                    for s in inside) / len(inside))
            # Each sample holds from its write until the next one.
            for s, following in zip(samples, samples[1:] + [None]):
                held_from = s["t"] / 1e6
                held_to = following["t"] / 1e6 if following else end
                if following is None:
                    held_to = held_from  # the last sample goes stale: what comes after is lost
                overlap = max(0.0, min(held_to, end) - max(held_from, start))
                total += overlap
                lost += overlap if not s["valid"] else 0.0
            first = samples[0]["t"] / 1e6 if samples else end
            last = samples[-1]["t"] / 1e6 if samples else start
            before = max(0.0, min(first, end) - start)
            after = max(0.0, end - max(last, start))
            total += before + after
            lost += before + after
        mean = lambda values: sum(values) / len(values)
        return {"accuracy": mean(accuracy), "horizontal": mean(horizontal),
                "vertical": mean(vertical), "loss": lost / total}


def program():
    return [WINE_RUN, PROGRAM] if WINE_RUN else [PROGRAM]


def native(path):
    """A path as the program takes it: under Wine, on the drive that maps the root folder."""
    return "Z:" + path.replace("/", "\\") if WINE_RUN else path


class ValidateTest(unittest.TestCase):
    """Holds the gaze block's lock for the whole test, with no block left from an earlier run."""

    def setUp(self):
        self.lock = open(BLOCK_LOCK_PATH, "a")
        fcntl.flock(self.lock, fcntl.LOCK_EX)
        self.addCleanup(self.lock.close)
        remove_leftover_block()
        self.files = tempfile.mkdtemp(prefix="gaze-validate-")
        self.addCleanup(shutil.rmtree, self.files, True)

    def start(self, scenario, args, report=None, picture=None):
        scenario_path = os.path.join(self.files, "scenario.json")
        with open(scenario_path, "w", encoding="utf-8") as f:
            json.dump(scenario, f)
        trace = os.path.join(self.files, "trace.jsonl")
        if os.path.exists(trace):
            os.remove(trace)
        env = dict(os.environ, GAZE_SIM_SCENARIO=native(scenario_path),
                   GAZE_SIM_TRACE=native(trace))
        command = [*program(), "--report", native(report or os.path.join(self.files, "report.json")),
                   "--picture", native(picture or os.path.join(self.files, "picture.svg")),
                   *args]
        return subprocess.Popen(command, cwd=self.files, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def finish(self, process, timeout=60):
        try:
            out, err = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            raise AssertionError("gaze-validate did not end within %d s" % timeout)
        trace_path = os.path.join(self.files, "trace.jsonl")
        trace = []
        if os.path.exists(trace_path):
            with open(trace_path, encoding="utf-8") as f:
                trace = [json.loads(line) for line in f if line.strip()]
        unexpected = [c["method"] for c in trace if c.get("unexpected")]
        self.assertEqual(unexpected, [], "calls the stand-in runtime does not answer")
        report = picture = None
        report_path = os.path.join(self.files, "report.json")
        if os.path.exists(report_path):
            with open(report_path, encoding="utf-8") as f:
                report = json.load(f)
            os.remove(report_path)
        picture_path = os.path.join(self.files, "picture.svg")
        if os.path.exists(picture_path):
            with open(picture_path, encoding="utf-8") as f:
                picture = f.read()
            os.remove(picture_path)
        return Run(process.returncode, out.decode().splitlines(), err.decode().splitlines(),
                   trace, report, picture)

    def run_tool(self, scenario, args=SHORT, **outputs):
        return self.finish(self.start(scenario, args, **outputs))


def wearer(**settings):
    return {"start": {}, "steps": [], "wearer": dict({"rateHz": 120, "seed": 3}, **settings)}


class Figures(ValidateTest):
    """The report's figures against the wearer's truth."""

    def test_bias_noise_and_loss_give_their_figures(self):
        noise = 0.2
        run = self.run_tool(wearer(biasDeg=[1.0, -0.5], noiseDeg=noise, lossShare=0.05,
                                   saccadeMs=60))
        self.assertEqual(run.code, 0, run.err)
        summary = run.report["summary"]
        truth = run.truth()
        self.assertAlmostEqual(summary["accuracyDeg"], truth["accuracy"], delta=0.05)
        self.assertAlmostEqual(summary["horizontalDeg"], truth["horizontal"], delta=0.05)
        self.assertAlmostEqual(summary["verticalDeg"], truth["vertical"], delta=0.05)
        self.assertGreater(summary["horizontalDeg"], 0.9)
        self.assertLess(summary["verticalDeg"], -0.4)
        # Gaussian noise s per axis: RMS-S2S 2 s, SD sqrt(2) s.
        self.assertAlmostEqual(summary["rmsS2sDeg"], 2 * noise, delta=0.1 * 2 * noise)
        self.assertAlmostEqual(summary["sdDeg"], math.sqrt(2) * noise,
                               delta=0.1 * math.sqrt(2) * noise)
        self.assertAlmostEqual(summary["lossShare"], truth["loss"], delta=0.01)
        self.assertAlmostEqual(summary["rateHz"], 120, delta=1.2)
        self.assertTrue(run.report["exactSamples"])
        # The report holds every raw sample, the table a line per target and a summary.
        targets = run.report["targets"]
        self.assertEqual(len(targets), 9)
        self.assertEqual(sorted((t["yawDeg"], t["pitchDeg"]) for t in targets),
                         sorted((y, p) for y in (-10, 0, 10) for p in (-10, 0, 10)))
        counters = [s["counter"] for t in targets for s in t["samples"]
                    if s["usable"] and not s.get("again")]
        self.assertEqual(counters, sorted(set(counters)))
        self.assertGreater(len(counters), 0.9 * len(run.wearer()) * 0.95 * 9 / 9.3)
        self.assertEqual(len([l for l in run.out if l.startswith("target ") and "/9 at" in l]), 9)
        self.assertTrue(any(l.startswith("all ") for l in run.out))
        self.assertIn("<svg", run.picture)
        # Each target's offset arrow, in the overview and in its magnified panel.
        self.assertEqual(run.picture.count("marker-end"), 2 * 9)

    def test_perfect_tracker_gives_zero(self):
        run = self.run_tool(wearer(), ["--countdown", "0.3", "--seconds", "0.6", "--settle", "0.3"])
        self.assertEqual(run.code, 0, run.err)
        summary = run.report["summary"]
        for figure in ("accuracyDeg", "rmsS2sDeg", "sdDeg"):
            self.assertAlmostEqual(summary[figure], 0, delta=0.01, msg=figure)
        for figure in ("horizontalDeg", "verticalDeg"):
            self.assertAlmostEqual(summary[figure], 0, delta=0.01, msg=figure)
        self.assertEqual(summary["lossShare"], 0)

    def test_fast_tracker_is_not_under_counted(self):
        run = self.run_tool(wearer(rateHz=250, noiseDeg=0.2),
                            ["--countdown", "0.3", "--seconds", "0.8", "--settle", "0.3"])
        self.assertEqual(run.code, 0, run.err)
        summary = run.report["summary"]
        self.assertAlmostEqual(summary["rateHz"], 250, delta=2.5)
        self.assertAlmostEqual(summary["rmsS2sDeg"], 0.4, delta=0.04)
        written = len([s for s in run.wearer()
                       if any(a <= s["t"] / 1e6 < b for a, b in run.windows_in_runtime_ms())])
        self.assertGreater(summary["samples"], 0.9 * written)

    def test_producer_that_stops_half_way_gives_the_loss_it_caused(self):
        # The countdown ends at 0.3 s, the run at 5.7 s: the wearer dies in the middle of it.
        run = self.run_tool(wearer(noiseDeg=0.1, stopAtMs=3000),
                            ["--countdown", "0.3", "--seconds", "0.6", "--settle", "0.3"])
        self.assertEqual(run.code, 0, run.err)
        truth = run.truth()
        self.assertGreater(truth["loss"], 0.3)
        self.assertAlmostEqual(run.report["summary"]["lossShare"], truth["loss"], delta=0.01)

    def test_unmarked_samples_give_estimates(self):
        run = self.run_tool(wearer(mark=False, noiseDeg=0.2, biasDeg=[1.0, -0.5]),
                            ["--countdown", "0.3", "--seconds", "0.8", "--settle", "0.3"])
        self.assertEqual(run.code, 0, run.err)
        self.assertFalse(run.report["exactSamples"])
        self.assertTrue(run.report["rateAndAgeEstimated"])
        self.assertTrue(any("estimates" in l for l in run.out), run.out)
        summary = run.report["summary"]
        self.assertAlmostEqual(summary["horizontalDeg"], 1.0, delta=0.05)
        self.assertAlmostEqual(summary["rateHz"], 120, delta=12)


class Endings(ValidateTest):
    """How a run ends when something is missing or it is stopped."""

    def test_missing_runtime_block_or_sample_gives_exit_1_and_says_which(self):
        cases = [
            ("no runtime", {"start": {"initError": "VRInitError_Init_HmdNotFound"}, "steps": []},
             "gaze-validate: no VR runtime"),
            ("no block", {"start": {}, "steps": []}, 'gaze-validate: no gaze block'),
            ("no sample", wearer(lossShare=1.0), "no valid sample came"),
        ]
        for name, scenario, line in cases:
            with self.subTest(name):
                run = self.run_tool(scenario, ["--countdown", "0.3", "--seconds", "0.4",
                                               "--settle", "0.2", "--grid", "3"])
                self.assertEqual(run.code, 1)
                self.assertTrue(any(line in l for l in run.err), run.err)

    def test_stopping_early_writes_what_was_measured(self):
        for name in ("Ctrl-C", "quit event"):
            with self.subTest(name):
                scenario = wearer(noiseDeg=0.1)
                if name == "quit event":
                    scenario["steps"] = [{"atMs": 1800, "events": [700]}]
                process = self.start(scenario, SHORT)
                if name == "Ctrl-C":
                    time.sleep(1.8)
                    process.send_signal(signal.SIGINT)
                run = self.finish(process)
                self.assertEqual(run.code, 3, run.err)
                self.assertFalse(run.report["completed"])
                shown = run.report["targets"]
                self.assertIn(len(shown), (1, 2, 3))
                self.assertIsNotNone(shown[0]["figures"]["accuracyDeg"])
                self.assertIsNotNone(run.picture)
                # Everything given back: the overlay and then the connection.
                methods = [c["method"] for c in run.trace]
                self.assertEqual(methods[-3:], ["HideOverlay", "DestroyOverlay", "Cleanup"])

    def test_an_output_place_that_cannot_take_its_file_ends_the_run_before_it_starts(self):
        folder = os.path.join(self.files, "a folder")
        os.mkdir(folder)
        cases = [("missing folder", "--report", os.path.join(self.files, "nowhere", "r.json"),
                  "cannot create a file in its folder: "),
                 ("folder", "--picture", folder, "a folder")]
        if not WINE_RUN:
            fifo = os.path.join(self.files, "fifo.json")
            os.mkfifo(fifo)
            cases.append(("FIFO", "--report", fifo, "it is a FIFO, not a regular file"))
        for name, option, path, reason in cases:
            with self.subTest(name):
                started = time.monotonic()
                run = self.run_tool(wearer(), SHORT, **{option[2:]: path})
                self.assertLess(time.monotonic() - started, 20)
                self.assertEqual(run.code, 1, run.err)
                self.assertEqual(run.trace, [])  # the runtime was never asked
                what = "report" if option == "--report" else "picture"
                self.assertEqual(len(run.err), 1, run.err)
                self.assertTrue(run.err[0].startswith(
                    "gaze-validate: cannot write the %s %s: " % (what, native(path))), run.err)
                self.assertIn(reason, run.err[0])

    def test_the_files_replace_the_old_ones_whole_and_are_named_by_absolute_paths(self):
        # A folder with a space and letters outside ASCII, the files named relative to it.
        folder = os.path.join(self.files, "J\u00f6rg \u8996\u7dda")
        os.mkdir(folder)
        with open(os.path.join(folder, "r.json"), "w", encoding="utf-8") as f:
            f.write("an older report")
        scenario = os.path.join(self.files, "scenario.json")
        with open(scenario, "w", encoding="utf-8") as f:
            json.dump(wearer(), f)
        env = dict(os.environ, GAZE_SIM_SCENARIO=native(scenario))
        process = subprocess.run(
            [*program(), "--report", "r.json", "--picture", "p.svg", "--countdown", "0.3",
             "--seconds", "0.4", "--settle", "0.2"],
            cwd=folder, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        self.assertEqual(process.returncode, 0, process.stderr)
        out = process.stdout.decode("utf-8").splitlines()
        self.assertIn("Report: " + native(os.path.join(folder, "r.json")), out)
        self.assertIn("Picture: " + native(os.path.join(folder, "p.svg")), out)
        with open(os.path.join(folder, "r.json"), encoding="utf-8") as f:
            self.assertEqual(json.load(f)["program"], "gaze-validate")
        self.assertEqual(sorted(os.listdir(folder)), ["p.svg", "r.json"])

    def test_bad_arguments_give_exit_2(self):
        for args in (["--grid", "4"], ["--seconds", "1", "--settle", "1"], ["--extent", "nan"],
                     ["--poll-ms", "0"], ["--seed", "-1"], ["--bogus"]):
            with self.subTest(args=args):
                run = self.finish(subprocess.Popen([*program(), *args], stdout=subprocess.PIPE,
                                                   stderr=subprocess.PIPE, cwd=self.files))
                self.assertEqual(run.code, 2)
                self.assertTrue(run.err and run.err[0].startswith("gaze-validate: "), run.err)


def main():
    global PROGRAM, WINE_RUN
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--wine-run", default="")
    known, rest = parser.parse_known_args()
    PROGRAM = os.path.abspath(known.program)
    WINE_RUN = known.wine_run
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
