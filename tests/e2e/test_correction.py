#!/usr/bin/env python3
"""The per-wearer correction end to end, against the stand-in runtime's simulated wearer: a wearer
with an affine error validated and fitted, then validated again with the correction applied by
the OSC bridge the wearer sends to; a recenter after the headset shifted; and gaze-validate
applying a correction itself.

Usage: test_correction.py --program GAZE_VALIDATE --bridge GAZE_OSC_BRIDGE [--wine-run WRAPPER]
       [unittest arguments]
"""

import argparse
import json
import math
import os
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_validate  # noqa: E402
from test_validate import SHORT, ValidateTest, angle, native, wearer  # noqa: E402

BRIDGE = ""

# An affine tracker error: 6 % too wide, 5 % too flat, a little cross-talk and a bias.
AFFINE = {"gain": [[1.06, 0.03], [0.0, 0.95]], "biasDeg": [0.8, -0.6], "noiseDeg": 0.2}


def fnv1a64(data):
    h = 0xcbf29ce484222325
    for b in data:
        h = ((h ^ b) * 0x100000001b3) % (1 << 64)
    return "%016x" % h


def centroid_accuracy(report):
    """Per target, the angle between the target and the normalised mean of its measured samples
    (each counted once); the mean over targets, and the list."""
    each = []
    for t in report["targets"]:
        dirs = [s["dir"] for s in t["samples"]
                if s["usable"] and s["measured"] and not s.get("again")]
        if not dirs:
            continue
        units = [[c / math.sqrt(sum(x * x for x in d)) for c in d] for d in dirs]
        mean = [sum(u[i] for u in units) / len(units) for i in range(3)]
        each.append((t["yawDeg"], t["pitchDeg"], angle(mean, t["direction"])))
    return sum(e[2] for e in each) / len(each), each


class CorrectionTest(ValidateTest):
    def setUp(self):
        super().setUp()
        self.correction = os.path.join(self.files, "correction.json")
        self.bridge = None

    def finish(self, process, timeout=60):
        """The run, with the report's bytes kept for its checksum."""
        process.wait(timeout=timeout)
        path = os.path.join(self.files, "report.json")
        data = None
        if os.path.exists(path):
            with open(path, "rb") as f:
                data = f.read()
        run = super().finish(process, timeout)
        run.report_bytes = data
        return run

    def start_bridge(self):
        """The bridge on a port the OS chose, with the correction file (absent at first)."""
        for _ in range(5):
            probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
            probe.close()
            command = [*([test_validate.WINE_RUN] if test_validate.WINE_RUN else []), BRIDGE,
                       "--listen", "127.0.0.1:%d" % port, "--correction", native(self.correction)]
            bridge = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT, cwd=self.files)
            first = bridge.stdout.readline().decode()
            lines = [first]
            while "listening on" not in first and first:
                first = bridge.stdout.readline().decode()
                lines.append(first)
            if "listening on" in first:
                self.bridge = bridge
                self.addCleanup(self.stop_bridge)
                return port
            bridge.wait(timeout=10)
            self.assertIn("the port is taken", "".join(lines))
        self.fail("no free port in five")

    def stop_bridge(self):
        self.bridge.terminate()
        self.bridge.communicate(timeout=20)

    def read_correction(self):
        with open(self.correction, encoding="utf-8") as f:
            return json.load(f)

    def test_an_affine_wearer_fitted_then_corrected_by_the_bridge_meets_the_prediction(self):
        port = self.start_bridge()
        sent = dict(AFFINE, oscTo="127.0.0.1:%d" % port)
        first = self.run_tool(wearer(**sent), [*SHORT, "--fit", native(self.correction)])
        self.assertEqual(first.code, 0, first.err)
        fit = first.report["correctionFit"]
        self.assertTrue(fit["fitted"], fit.get("refusal"))
        self.assertEqual(fit["model"], "affine")
        self.assertTrue(any("fitted, on the same samples" in line for line in first.out), first.out)
        before, _ = centroid_accuracy(first.report)
        self.assertAlmostEqual(fit["accuracyBeforeDeg"], before, delta=0.01)
        self.assertGreater(before, 0.8)

        # The file ties itself to the report it came from.
        written = self.read_correction()
        self.assertEqual(written["model"], "affine")
        self.assertEqual(written["source"]["kind"], "report")
        self.assertAlmostEqual(written["accuracyLeaveOneOutDeg"], fit["accuracyLeaveOneOutDeg"],
                               delta=1e-6)
        self.assertEqual(written["source"]["checksum"], "fnv1a64:" + fnv1a64(first.report_bytes))
        time.sleep(1.2)  # the bridge looks at the file once a second

        second = self.run_tool(wearer(**sent))
        self.assertEqual(second.code, 0, second.err)
        after, each = centroid_accuracy(second.report)
        predicted = fit["accuracyLeaveOneOutDeg"]
        # Noise of 0.2 degrees per axis over some 80 samples a target moves each centroid by about
        # 0.03 degrees; the prediction itself rests on nine such centroids.
        self.assertLess(abs(after - predicted), 0.15, each)
        self.assertLess(after, before / 3)

    def test_a_recenter_after_the_headset_shifted_restores_the_centre_target(self):
        port = self.start_bridge()
        sent = dict(AFFINE, oscTo="127.0.0.1:%d" % port)
        fitted = self.run_tool(wearer(**sent), [*SHORT, "--fit", native(self.correction)])
        self.assertEqual(fitted.code, 0, fitted.err)
        terms = self.read_correction()
        time.sleep(1.2)

        # The headset slips: 1.5 degrees right and 1 up on every sample.
        shifted = dict(sent, shift={"atMs": 0, "deg": [1.5, 1.0]})
        off = self.run_tool(wearer(**shifted))
        _, each = centroid_accuracy(off.report)
        centre = [e[2] for e in each if e[0] == 0 and e[1] == 0][0]
        self.assertGreater(centre, 1.3)

        started = time.monotonic()
        recenter = self.run_tool(wearer(**shifted), ["--recenter", native(self.correction)])
        took = time.monotonic() - started
        self.assertEqual(recenter.code, 0, recenter.err)
        self.assertLess(took, 10.0)
        renewed = self.read_correction()
        # Only the offset moved; the affine terms and where they came from stay.
        self.assertEqual(renewed["yaw"][1:], terms["yaw"][1:])
        self.assertEqual(renewed["pitch"][1:], terms["pitch"][1:])
        self.assertEqual(renewed["source"], terms["source"])
        self.assertIn("recentered", renewed)
        time.sleep(1.2)

        restored = self.run_tool(wearer(**shifted))
        _, each = centroid_accuracy(restored.report)
        centre = [e[2] for e in each if e[0] == 0 and e[1] == 0][0]
        self.assertLess(centre, 0.2, each)

    def test_gaze_validate_applies_a_correction_and_shows_both(self):
        with open(self.correction, "w", encoding="utf-8") as f:
            json.dump({"kind": "gaze correction", "version": 1, "model": "offset",
                       "yaw": [-1.0, 1, 0, 0, 0, 0], "pitch": [0.5, 0, 1, 0, 0, 0],
                       "clampDeg": {"yaw": [-90, 90], "pitch": [-90, 90]}}, f)
        run = self.run_tool(wearer(biasDeg=[1.0, -0.5], noiseDeg=0.1),
                            [*SHORT, "--correction", native(self.correction)])
        self.assertEqual(run.code, 0, run.err)
        self.assertTrue(any("applied to the same reads: before and after" in line
                            for line in run.out), run.out)
        applied = run.report["correctionApplied"]
        self.assertEqual(len(applied["targets"]), 9)
        for t in applied["targets"]:
            self.assertAlmostEqual(t["horizontalDeg"], 1.0, delta=0.1)
            self.assertAlmostEqual(t["correctedHorizontalDeg"], 0.0, delta=0.1)
            self.assertAlmostEqual(t["correctedVerticalDeg"], 0.0, delta=0.1)

    def test_a_bad_correction_file_refuses_the_run_before_it_starts(self):
        with open(self.correction, "w", encoding="utf-8") as f:
            f.write("{ not json")
        for option in ("--correction", "--recenter"):
            run = self.run_tool(wearer(), [*SHORT, option, native(self.correction)])
            self.assertEqual(run.code, 1)
            self.assertTrue(run.err and "not JSON" in run.err[-1], run.err)
            self.assertIsNone(run.report)


def main():
    global BRIDGE
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--bridge", required=True)
    parser.add_argument("--wine-run", default="")
    known, rest = parser.parse_known_args()
    test_validate.PROGRAM = os.path.abspath(known.program)
    test_validate.WINE_RUN = known.wine_run
    BRIDGE = os.path.abspath(known.bridge)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
