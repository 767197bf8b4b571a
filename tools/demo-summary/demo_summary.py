#!/usr/bin/env python3
"""Summarises a run of gaze-overlay from the stand-in runtime's trace (JSON lines, one per call).

Usage: demo_summary.py TRACE.jsonl

Prints how many frame passes ran and at what period, how often the cursor and the target were
placed, the range of alpha the fade set, and any calls the runtime did not expect.
"""

import json
import statistics
import sys

CURSOR_KEY = "VimraCursor"
TARGET_KEY = "VimraTarget"


def read_trace(path):
    calls = []
    with open(path, encoding="utf-8") as trace:
        for number, line in enumerate(trace, 1):
            line = line.strip()
            if not line:
                continue
            try:
                calls.append(json.loads(line))
            except json.JSONDecodeError as error:
                raise SystemExit(f"{path}:{number}: not a JSON line: {error}")
    return calls


def overlay_handles(calls):
    """The handle of each overlay key, from the CreateOverlay records."""
    handles = {}
    for call in calls:
        if call["method"] == "CreateOverlay" and call["result"] == "VROverlayError_None":
            key = call["args"].split(",", 1)[0].strip().strip('"')
            handles[key] = call["handle"]
    return handles


def summarise(calls):
    handles = overlay_handles(calls)
    cursor = handles.get(CURSOR_KEY)
    target = handles.get(TARGET_KEY)

    # Every pass that is not ended by the quit event tests the headset once, at its step 3.
    pass_times = [c["t"] for c in calls if c["method"] == "IsTrackedDeviceConnected"]
    periods_ms = [(b - a) / 1e6 for a, b in zip(pass_times, pass_times[1:])]
    dashboard = [c["result"] == "true" for c in calls if c["method"] == "IsDashboardVisible"]

    placements = [c for c in calls if c["method"] == "SetOverlayTransformAbsolute"
                  and c["result"] == "VROverlayError_None"]
    cursor_placements = [c for c in placements if c["handle"] == cursor]
    target_placements = [c for c in placements if c["handle"] == target]

    # The fade: alphas the loop set on the target (the set-up's 1.0 comes before the first pass).
    first_pass = pass_times[0] if pass_times else None
    alphas = [float(c["args"].rsplit(",", 1)[1]) for c in calls
              if c["method"] == "SetOverlayAlpha" and c["handle"] == target
              and first_pass is not None and c["t"] > first_pass]

    unexpected = [c["method"] for c in calls if c.get("unexpected")]

    lines = ["Summary of the run, from the stand-in runtime's trace:"]
    if pass_times:
        lines.append(f"  frame passes        {len(pass_times)}, the dashboard open in "
                     f"{sum(dashboard)} of them")
    else:
        lines.append("  frame passes        none")
    if periods_ms:
        lines.append(f"  pass period         median {statistics.median(periods_ms):.1f} ms, "
                     f"worst {max(periods_ms):.1f} ms")
    if cursor_placements:
        lines.append(f"  cursor placements   {len(cursor_placements)}, the first at "
                     f"{cursor_placements[0]['t'] / 1e9:.2f} s")
    else:
        lines.append("  cursor placements   none (no gaze sample was used)")
    lines.append(f"  target placements   {len(target_placements)}")
    if alphas:
        lines.append(f"  alpha (fade)        {min(alphas):.2f} to {max(alphas):.2f}")
    else:
        lines.append("  alpha (fade)        never set by a pass")
    lines.append(f"  unexpected calls    {len(unexpected)}"
                 + (f" ({', '.join(sorted(set(unexpected)))})" if unexpected else ""))
    return lines


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    try:
        calls = read_trace(argv[1])
    except OSError as error:
        print(f"demo_summary: {error}", file=sys.stderr)
        return 1
    print("\n".join(summarise(calls)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
