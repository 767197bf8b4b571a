#!/usr/bin/env python3
"""A long run of the release program against the stand-in runtime, watched for slow faults.

A producer thread writes 64 random bytes into the gaze block 1000 times a second, with the valid
word forced to 1 in every other write, so that the program reads every kind of direction,
including NaN, infinities and huge numbers. The scenario toggles the dashboard every second and
keeps the head moving (pitch sweeps and turns, five seconds each), then sends the quit event.

Every minute it prints the program's resident memory, its open descriptors and the passes it
ran. It fails on growth of either after the first minute, on any line on standard error, on a
transform that is not finite and orthonormal, on an alpha outside [0, 1], and on an early end.

Usage: soak_run.py --program PATH --vrsim DIR --minutes N
DIR is the build's stand-in runtime folder (build/<preset>/vrsim). scripts/soak builds both.
"""

import argparse
import fcntl
import json
import math
import os
import struct
import subprocess
import sys
import tempfile
import threading
import time
from multiprocessing import shared_memory

BLOCK_NAME = "EyeTrackingMemmapData"
BLOCK_LOCK_PATH = "/dev/shm/gaze-overlay-gaze-block.lock"  # shared with the tests and the demo
RSS_SLACK_KB = 512  # allocator noise; a leak of one allocation per pass passes this in seconds


class Producer(threading.Thread):
    def __init__(self):
        super().__init__(daemon=True)
        try:
            leftover = shared_memory.SharedMemory(name=BLOCK_NAME)
            leftover.close()
            leftover.unlink()
        except FileNotFoundError:
            pass
        self.memory = shared_memory.SharedMemory(name=BLOCK_NAME, create=True, size=64)
        self.stop = threading.Event()
        self.writes = 0

    def run(self):
        next_tick = time.monotonic()
        while not self.stop.is_set():
            data = bytearray(os.urandom(64))
            if self.writes % 2 == 0:
                struct.pack_into("<i", data, 48, 1)
            self.memory.buf[:64] = data
            self.writes += 1
            next_tick += 0.001
            delay = next_tick - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            elif delay < -0.1:
                next_tick = time.monotonic()  # fell far behind: do not burst to catch up

    def close(self):
        self.stop.set()
        self.join()
        self.memory.close()
        self.memory.unlink()


def scenario(minutes):
    motions = [{"mode": "pitchSweep", "pitchDeg": -10, "pitchToDeg": 60, "periodSeconds": 4},
               {"mode": "yawTurn", "pitchDeg": 30, "yawDegPerSecond": 45,
                "position": [0.3, 1.6, -0.2]}]
    seconds = minutes * 60
    steps = []
    for second in range(1, seconds):
        step = {"atMs": second * 1000, "dashboard": second % 2 == 0}
        if second % 5 == 0:
            step["head"] = motions[(second // 5) % 2]
        steps.append(step)
    steps.append({"atMs": seconds * 1000, "events": [700]})
    return {"start": {"dashboard": False, "head": motions[0]}, "steps": steps}


class TraceChecker:
    """Reads the trace as it grows and checks every transform and alpha the program sent."""

    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.partial = b""
        self.passes = 0
        self.placements = 0
        self.faults = []

    def read_new(self):
        if not os.path.exists(self.path):
            return
        with open(self.path, "rb") as f:
            f.seek(self.offset)
            data = f.read()
        self.offset += len(data)
        lines = (self.partial + data).split(b"\n")
        self.partial = lines.pop()
        for line in lines:
            if line.strip():
                self.check(json.loads(line))

    def fault(self, text):
        if len(self.faults) < 20:
            self.faults.append(text)

    def check(self, call):
        method = call["method"]
        if method == "IsTrackedDeviceConnected":
            self.passes += 1
        elif method == "SetOverlayTransformAbsolute":
            self.placements += 1
            args = call["args"]
            numbers = [float(v) for v in
                       args[args.index("[["):].replace("[", " ").replace("]", " ").split(",")]
            m = [numbers[r * 4:r * 4 + 4] for r in range(3)]
            if not all(math.isfinite(v) for v in numbers):
                self.fault("a transform that is not finite: " + args)
                return
            for a in range(3):
                for b in range(a, 3):
                    dot = sum(m[r][a] * m[r][b] for r in range(3))
                    if abs(dot - (1.0 if a == b else 0.0)) > 1e-3:
                        self.fault("a transform that is not orthonormal: " + args)
                        return
        elif method == "SetOverlayAlpha":
            alpha = float(call["args"].split(", ")[1])
            if not 0.0 <= alpha <= 1.0:
                self.fault("an alpha outside [0, 1]: " + call["args"])
        if call.get("unexpected"):
            self.fault("a call the runtime did not expect: " + method)


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def open_fds(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--vrsim", required=True)
    parser.add_argument("--minutes", type=int, default=20)
    args = parser.parse_args()
    if args.minutes < 2:
        parser.error("--minutes must be at least 2: growth is judged after the first minute")

    lock = open(BLOCK_LOCK_PATH, "a")
    fcntl.flock(lock, fcntl.LOCK_EX)
    files = tempfile.mkdtemp(prefix="gaze-soak-")
    with open(os.path.join(files, "scenario.json"), "w", encoding="utf-8") as f:
        json.dump(scenario(args.minutes), f)
    trace_path = os.path.join(files, "trace.jsonl")
    env = dict(os.environ, VR_OVERRIDE=args.vrsim,
               VR_CONFIG_PATH=os.path.join(args.vrsim, "config"),
               VR_LOG_PATH=os.path.join(args.vrsim, "log"),
               GAZE_SIM_SCENARIO=os.path.join(files, "scenario.json"),
               GAZE_SIM_TRACE=trace_path)
    env.pop("GAZE_SIM_FRAMES", None)

    producer = Producer()
    producer.start()
    checker = TraceChecker(trace_path)
    out_path, err_path = os.path.join(files, "out.txt"), os.path.join(files, "err.txt")
    failures = []
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        process = subprocess.Popen([args.program], cwd=os.path.dirname(args.program), env=env,
                                   stdin=subprocess.DEVNULL, stdout=out, stderr=err)
    print("soak: %d minutes; program pid %d; files in %s" % (args.minutes, process.pid, files))
    samples = []
    started = time.monotonic()
    last_passes, last_writes = 0, 0
    for minute in range(1, args.minutes + 1):
        while time.monotonic() < started + minute * 60 - 0.5:
            if process.poll() is not None:
                break
            time.sleep(0.5)
            checker.read_new()
        if process.poll() is not None:
            failures.append("the program ended early, at minute %d, code %d"
                            % (minute, process.returncode))
            break
        rss, fds = rss_kb(process.pid), open_fds(process.pid)
        samples.append((rss, fds))
        checker.read_new()
        print("minute %3d: rss %6.2f MB, open fds %d, passes %d (%d in all), producer %d writes"
              % (minute, rss / 1024.0, fds, checker.passes - last_passes, checker.passes,
                 producer.writes - last_writes), flush=True)
        last_passes, last_writes = checker.passes, producer.writes
        if os.path.getsize(err_path) > 0:
            break
    if process.poll() is None:
        try:
            process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            failures.append("the program did not end at the quit event")
    producer.close()
    checker.read_new()

    if process.returncode not in (0, None) and not failures:
        failures.append("exit code %d" % process.returncode)
    with open(err_path, encoding="utf-8", errors="replace") as f:
        err_lines = f.read().splitlines()
    if err_lines:
        failures.append("standard error: %r" % err_lines[:5])
    base_rss, base_fds = samples[0] if samples else (0, 0)
    for minute, (rss, fds) in enumerate(samples[1:], 2):
        if rss > base_rss + RSS_SLACK_KB:
            failures.append("rss grew from %d kB to %d kB by minute %d" % (base_rss, rss, minute))
            break
    for minute, (rss, fds) in enumerate(samples[1:], 2):
        if fds > base_fds:
            failures.append("open fds grew from %d to %d by minute %d" % (base_fds, fds, minute))
            break
    failures.extend(checker.faults)
    print("soak: %d passes, %d placements checked, trace %.1f MB"
          % (checker.passes, checker.placements, checker.offset / 1e6))
    if failures:
        for failure in failures:
            print("soak: FAIL: " + failure, file=sys.stderr)
        print("soak: files kept in " + files, file=sys.stderr)
        return 1
    for name in ("scenario.json", "trace.jsonl", "out.txt", "err.txt"):
        path = os.path.join(files, name)
        if os.path.exists(path):
            os.remove(path)
    os.rmdir(files)
    print("soak: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
