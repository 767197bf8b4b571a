#!/usr/bin/env python3
"""The demo's trace summary, on a small trace whose answers are known, and the validation run's
row of its contact sheet, on frames whose marks show where each pixel went."""

import importlib.util
import json
import os
import subprocess
import sys
import tempfile
import unittest

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "demo-summary")
module_spec = importlib.util.spec_from_file_location("demo_summary", os.path.join(TOOLS, "demo_summary.py"))
demo_summary = importlib.util.module_from_spec(module_spec)
module_spec.loader.exec_module(demo_summary)

CURSOR = 4294967297
TARGET = 4294967298
MS = 1_000_000


def call(t_ms, method, args="", handle=0, result="VROverlayError_None", unexpected=False):
    return {"t": int(t_ms * MS), "method": method, "args": args, "handle": handle,
            "result": result, "unexpected": unexpected}


# Set-up, then three passes (the dashboard closed in the first), 16 and 24 ms apart.
TRACE = [
    call(0, "CreateOverlay", '"VimraCursor", "Vimra Cursor"', CURSOR),
    call(0, "CreateOverlay", '"VimraTarget", "Vimra Target"', TARGET),
    call(1, "SetOverlayAlpha", f"{TARGET}, 1", TARGET),  # the set-up's, not the fade's
    call(2, "SetOverlayTransformAbsolute", f"{TARGET}, TrackingUniverseStanding, []", TARGET),
    call(20, "IsTrackedDeviceConnected", "0", result="true"),
    call(20, "IsDashboardVisible", result="false"),
    call(36, "IsTrackedDeviceConnected", "0", result="true"),
    call(36, "IsDashboardVisible", result="true"),
    call(37, "SetOverlayTransformAbsolute", f"{TARGET}, TrackingUniverseStanding, []", TARGET),
    call(37, "SetOverlayAlpha", f"{TARGET}, 0.25", TARGET),
    call(37, "SetOverlayAlpha", f"{CURSOR}, 0.25", CURSOR),
    call(38, "SetOverlayTransformAbsolute", f"{CURSOR}, TrackingUniverseStanding, []", CURSOR),
    call(60, "IsTrackedDeviceConnected", "0", result="true"),
    call(60, "IsDashboardVisible", result="true"),
    call(61, "SetOverlayAlpha", f"{TARGET}, 0.75", TARGET),
    call(62, "SetOverlayTransformAbsolute", f"{CURSOR}, TrackingUniverseStanding, []", CURSOR,
         result="VROverlayError_RequestFailed"),
    call(63, "GetOverlayTexture", "", unexpected=True),
]


class Summary(unittest.TestCase):
    def test_counts_passes_periods_placements_and_the_fade(self):
        lines = demo_summary.summarise(TRACE)
        self.assertEqual(lines[1:], [
            "  frame passes        3, the dashboard open in 2 of them",
            "  pass period         median 20.0 ms, worst 24.0 ms",
            "  cursor placements   1, the first at 0.04 s",
            "  target placements   2",
            "  alpha (fade)        0.25 to 0.75",
            "  unexpected calls    1 (GetOverlayTexture)",
        ])

    def test_a_run_that_never_reached_the_loop(self):
        lines = demo_summary.summarise(TRACE[:4])
        self.assertIn("  frame passes        none", lines)
        self.assertIn("  cursor placements   none (no gaze sample was used)", lines)
        self.assertIn("  alpha (fade)        never set by a pass", lines)

    def test_reads_json_lines_and_refuses_a_broken_one(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "trace.jsonl")
            with open(path, "w", encoding="utf-8") as trace:
                trace.write("\n".join(json.dumps(c) for c in TRACE) + "\n\n")
            self.assertEqual(len(demo_summary.read_trace(path)), len(TRACE))
            with open(path, "a", encoding="utf-8") as trace:
                trace.write('{"t": 1, "method"\n')
            with self.assertRaises(SystemExit) as refused:
                demo_summary.read_trace(path)
            self.assertIn("trace.jsonl:19: not a JSON line", str(refused.exception))


sys.path.insert(0, TOOLS)
from sheet_rows import read_png, write_png  # noqa: E402


class ValidationRow(unittest.TestCase):
    """A sheet of cells 40x30 and frames of 80x60: the cell shows the frame's middle 20x15
    (from 30, 22) twice as large, so the frame's red pixel at (46, 34) fills 2x2 at (32, 24)."""

    def test_three_frames_after_their_settle_time_magnified_around_the_centre(self):
        width = 3 * 40 + 4 * 8
        with tempfile.TemporaryDirectory() as folder:
            main = os.path.join(folder, "sheet.png")
            write_png(main, width, [bytearray(b"\x10\x10\x10\xff" * width) for _ in range(46)])
            frames = os.path.join(folder, "frames")
            os.mkdir(frames)
            for ms in range(0, 4000, 100):
                rows = [bytearray(b"\xff\xff\xff\xff" * 80) for _ in range(60)]
                # A frame 100 ms or less after a target's settle time is the one taken.
                if ms in (1600, 2600, 3600):
                    rows[34][46 * 4:46 * 4 + 4] = b"\xff\x00\x00\xff"
                write_png(os.path.join(frames, "frame_%06d.png" % ms), 80, rows)
            trace = os.path.join(folder, "trace.jsonl")
            with open(trace, "w", encoding="utf-8") as f:
                for ms in (500, 1000, 2000, 3000):  # the countdown's placement, then 3 targets
                    f.write(json.dumps(call(ms, "SetOverlayTransformTrackedDeviceRelative")) + "\n")
            report = os.path.join(folder, "report.json")
            with open(report, "w", encoding="utf-8") as f:
                json.dump({"settings": {"settleSeconds": 0.55},
                           "targets": [{"yawDeg": 10, "pitchDeg": 0}] * 3}, f)
            out = os.path.join(folder, "out.png")
            subprocess.run([sys.executable, os.path.join(TOOLS, "validation_row.py"), main,
                            "--frames", frames, "--trace", trace, "--report", report,
                            "--targets", "1", "2", "3", "--out", out], check=True)
            _, height, channels, rows = read_png(out)
            # The sheet, the title band (7 pixels of letters three times over, a gap each side),
            # the cells and the gap under them.
            self.assertEqual(height, 46 + (21 + 16) + 30 + 8)
            top = 46 + 37
            for cell in range(3):
                left = 8 + cell * 48
                red = [(x - left, y - top) for y in range(top, top + 30)
                       for x in range(left, left + 40)
                       if rows[y][x * channels:x * channels + 3] == b"\xff\x00\x00"]
                self.assertEqual(red, [(32, 24), (33, 24), (32, 25), (33, 25)], cell)


if __name__ == "__main__":
    unittest.main()
