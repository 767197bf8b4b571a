#!/usr/bin/env python3
"""The demo's trace summary, on a small trace whose answers are known."""

import importlib.util
import json
import os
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


if __name__ == "__main__":
    unittest.main()
