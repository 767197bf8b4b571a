#!/usr/bin/env python3
"""The real gaze-overlay program, started as a user starts it, against the stand-in runtime.

Each run gets a scenario file and leaves a trace file (both described in sim/README.md); the test
reads the program's two streams, its exit code and the trace. Runs end by themselves within about
a second: the scenario sends the quit event or disconnects the headset.

Usage: test_program.py --program PATH --workdir DIR [unittest arguments, e.g. a class name]
DIR is a folder holding assets/ (the build tree's copy). The stand-in runtime is chosen by the
environment (VR_OVERRIDE, VR_CONFIG_PATH, VR_LOG_PATH), as CTest sets it.
"""

import argparse
import fcntl
import json
import math
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
from multiprocessing import shared_memory

PROGRAM = ""
WORKDIR = ""

BLOCK_NAME = "EyeTrackingMemmapData"
# The same lock file as the C++ tests' gaze block guard, so runs by hand do not collide either.
BLOCK_LOCK_PATH = "/dev/shm/gaze-overlay-gaze-block.lock"

RETRY_LINE = "Attempting to connect to shared memory..."
OPENED_LINE = "Memory mapped file opened"
RELEASE_CALLS = ["HideOverlay", "DestroyOverlay", "HideOverlay", "DestroyOverlay", "Cleanup"]

QUIT_SOON = [{"atMs": 300, "events": [700]}]

# The Python example producer, which writes the freshness mark.
EXAMPLE_PRODUCER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "examples", "producer.py")


class Run:
    """What one run of the program left: exit code, lines of each stream, the runtime's trace."""

    def __init__(self, code, out, err, trace):
        self.code = code
        self.out = out
        self.err = err
        self.trace = trace

    def methods(self):
        return [call["method"] for call in self.trace]

    def calls(self, method, handle=None):
        return [c for c in self.trace
                if c["method"] == method and (handle is None or c["handle"] == handle)]

    def handle_of(self, key):
        for call in self.calls("CreateOverlay"):
            if call["args"].startswith('"%s"' % key):
                return call["handle"]
        return None

    def released(self):
        """Whether the run gave everything back: both overlays hidden and destroyed, then the
        connection ended."""
        return [m for m in self.methods() if m in ("HideOverlay", "DestroyOverlay", "Cleanup")
                ][-5:] == RELEASE_CALLS and self.methods()[-1] == "Cleanup"

    def released_nothing(self):
        return not self.calls("DestroyOverlay") and not self.calls("Cleanup")


def lines(data):
    text = data.decode("utf-8") if data is not None else ""
    return text.splitlines() if text else []


def start_program(scenario, cwd, args=(), env_extra=None, stdout=subprocess.PIPE,
                  preexec_fn=None, program=None):
    """Starts the program (`program`, else the build's) with `scenario`; returns the process and
    the folder of its files. `stdout` other than a pipe leaves the run's `out` empty; `preexec_fn`
    runs in the child just before the program starts."""
    files = tempfile.mkdtemp(prefix="gaze-e2e-")
    with open(os.path.join(files, "scenario.json"), "w", encoding="utf-8") as f:
        json.dump(scenario, f)
    env = dict(os.environ)
    env["GAZE_SIM_SCENARIO"] = os.path.join(files, "scenario.json")
    env["GAZE_SIM_TRACE"] = os.path.join(files, "trace.jsonl")
    env.update(env_extra or {})
    process = subprocess.Popen([program or PROGRAM, *args], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                               stdout=stdout, stderr=subprocess.PIPE, preexec_fn=preexec_fn)
    return process, files


def read_trace(path):
    """The runtime's trace file as a list of calls; empty when the runtime wrote none."""
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def expect_no_unexpected_calls(trace):
    """Fails the test, in one line, when the runtime recorded a call the product never makes: the
    runtime answers it as unsupported, which a test that looks only at results would miss."""
    unexpected = ["%s at %d ms" % (c["method"], c["t"] // 1_000_000)
                  for c in trace if c.get("unexpected")]
    if unexpected:
        raise AssertionError("unexpected calls to the stand-in runtime: " + ", ".join(unexpected))


def finish_program(process, files, timeout=20):
    try:
        out, err = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        shutil.rmtree(files, ignore_errors=True)
        raise AssertionError("the program did not end within %d s" % timeout)
    trace = read_trace(os.path.join(files, "trace.jsonl"))
    shutil.rmtree(files, ignore_errors=True)
    expect_no_unexpected_calls(trace)
    return Run(process.returncode, lines(out), lines(err), trace)


def run_program(scenario, cwd=None, args=(), env_extra=None, program=None):
    process, files = start_program(scenario, cwd or WORKDIR, args, env_extra, program=program)
    return finish_program(process, files)


def first_line_while_running(process, stream, timeout):
    """The first line that `stream` (a pipe of the running `process`) delivers within `timeout`
    seconds, or None. Reads the descriptor itself, so nothing is held back in Python's buffer."""
    data = b""
    deadline = time.monotonic() + timeout
    while b"\n" not in data:
        left = deadline - time.monotonic()
        if left <= 0 or process.poll() is not None:
            return None
        ready, _, _ = select.select([stream], [], [], left)
        if ready:
            chunk = os.read(stream.fileno(), 4096)
            if not chunk:
                return None
            data += chunk
    return data.split(b"\n", 1)[0].decode("utf-8")


class GazeBlock:
    """The test's own producer: creates the block on real shared memory, writes one sample."""

    def __init__(self, direction, valid=1):
        self.memory = shared_memory.SharedMemory(name=BLOCK_NAME, create=True, size=64)
        self.write(direction, valid)

    def write(self, direction, valid=1):
        struct.pack_into("<3f", self.memory.buf, 24, *direction)
        struct.pack_into("<i", self.memory.buf, 48, valid)

    def close(self):
        self.memory.close()
        try:
            self.memory.unlink()
        except FileNotFoundError:
            pass  # removed by someone else; the test has failed for it already


def end_process_group(process):
    """Kills the process group that `process` leads and waits until none of it is left."""
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait()
    process.stdout.close()
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            os.killpg(process.pid, 0)
        except ProcessLookupError:
            return
        time.sleep(0.02)


def remove_leftover_block():
    try:
        leftover = shared_memory.SharedMemory(name=BLOCK_NAME)
    except FileNotFoundError:
        return
    leftover.close()
    leftover.unlink()


class ProgramTest(unittest.TestCase):
    """Holds the gaze block's lock for the whole test, with no block left from an earlier run."""

    def setUp(self):
        self.lock = open(BLOCK_LOCK_PATH, "a")
        fcntl.flock(self.lock, fcntl.LOCK_EX)
        self.addCleanup(self.lock.close)
        remove_leftover_block()
        self.blocks = []
        self.addCleanup(self.close_blocks)

    def close_blocks(self):
        for block in self.blocks:
            block.close()

    def produce(self, direction, valid=1):
        block = GazeBlock(direction, valid)
        self.blocks.append(block)
        return block

    def folder_with(self, *pictures):
        """A working folder whose assets/ holds only `pictures`."""
        folder = tempfile.mkdtemp(prefix="gaze-e2e-cwd-")
        self.addCleanup(shutil.rmtree, folder, True)
        os.mkdir(os.path.join(folder, "assets"))
        for name in pictures:
            shutil.copy(os.path.join(WORKDIR, "assets", name), os.path.join(folder, "assets"))
        return folder

    def program_copy(self, with_pictures):
        """A copy of the program in a folder of its own, with assets/ beside it or without."""
        folder = tempfile.mkdtemp(prefix="gaze-e2e-program-")
        self.addCleanup(shutil.rmtree, folder, True)
        shutil.copy(PROGRAM, folder)
        if with_pictures:
            shutil.copytree(os.path.join(WORKDIR, "assets"), os.path.join(folder, "assets"))
        return os.path.join(folder, os.path.basename(PROGRAM))


def refuse(method, key, error="VROverlayError_RequestFailed"):
    return {"refuse": [{"method": method, "key": key, "error": error}]}


class SetUpFailures(ProgramTest):
    """Every way the set-up can end or go on, with its lines in order on standard error and
    whether the run gave back what it held."""

    def test_rows(self):
        transform_refused = "Error setting overlay transform: VROverlayError_RequestFailed"
        rows = [
            # name, scenario start, working folder pictures (None: the build tree's), stderr,
            # released: True (all given back), False (nothing) or None (the loop went on)
            ("init error", {"initError": "VRInitError_Init_HmdNotFound"}, None,
             ["Unable to init VR runtime: Hmd Not Found (108)"], False),
            ("no overlay interface", {"handOutOverlay": False}, None,
             ["Could not get overlay interface"], False),
            ("cursor overlay refused", refuse("CreateOverlay", "VimraCursor",
                                              "VROverlayError_KeyInUse"), None,
             ["Failed to create overlay: VROverlayError_KeyInUse"], False),
            ("cursor picture missing", {}, (),
             ["Image file not found: assets/gaze_cursor.png", "Failed to create cursor texture",
              "Failed to set up cursor overlay"], True),
            ("cursor picture refused", refuse("SetOverlayFromFile", "VimraCursor"), None,
             ["Error setting cursor texture: VROverlayError_RequestFailed",
              "Failed to create cursor texture", "Failed to set up cursor overlay"], True),
            ("cursor not shown", refuse("ShowOverlay", "VimraCursor"), None,
             ["Error showing overlay: VROverlayError_RequestFailed",
              "Failed to set up cursor overlay"], True),
            ("target picture missing", {}, ("gaze_cursor.png",),
             ["Image file not found: assets/gaze_target.png", "Failed to create target texture",
              "Failed to set up target overlay"], True),
            ("target picture refused", refuse("SetOverlayFromFile", "VimraTarget"), None,
             ["Error setting target texture: VROverlayError_RequestFailed",
              "Failed to create target texture", "Failed to set up target overlay"], True),
            ("target not shown", refuse("ShowOverlay", "VimraTarget"), None,
             ["Error showing target overlay: VROverlayError_RequestFailed",
              "Failed to set up target overlay"], True),
            # The dashboard stays closed, so no pass places the target again.
            ("first placement refused, pose valid",
             refuse("SetOverlayTransformAbsolute", "VimraTarget"), None,
             [transform_refused, "Failed to set initial target overlay position"], None),
            ("first placement refused, no valid pose",
             dict(refuse("SetOverlayTransformAbsolute", "VimraTarget"), poseValid=False), None,
             [transform_refused, "Failed to set target overlay position"], None),
        ]
        for name, start, pictures, err, released in rows:
            with self.subTest(name):
                cwd, program = None, None
                if pictures is not None:
                    # Nothing beside the program either, where it looks next.
                    cwd, program = self.folder_with(*pictures), self.program_copy(False)
                run = run_program({"start": start, "steps": QUIT_SOON}, cwd, program=program)
                self.assertEqual(run.code, 0)
                self.assertEqual(run.err, err)
                self.assertEqual(run.out, [], "no producer: the first attempt is silent")
                if released is True:
                    self.assertTrue(run.released(), run.methods()[-8:])
                elif released is False:
                    self.assertTrue(run.released_nothing(), run.methods())
                    self.assertNotIn("PollNextOverlayEvent", run.methods())
                else:
                    self.assertIn("PollNextOverlayEvent", run.methods(), "the loop runs")
                    self.assertTrue(run.released_nothing(), "ended by the quit event")

    def test_no_runtime_at_all(self):
        empty = tempfile.mkdtemp(prefix="gaze-e2e-noruntime-")
        self.addCleanup(shutil.rmtree, empty, True)
        run = run_program({}, env_extra={"VR_OVERRIDE": empty})
        self.assertEqual(run.code, 0)
        self.assertEqual(len(run.err), 1, run.err)
        self.assertTrue(run.err[0].startswith("Unable to init VR runtime: "), run.err)
        self.assertEqual(run.trace, [])


class Pictures(ProgramTest):
    """Where the pictures come from however the program is started: the working directory's
    assets/ first, else the one beside the program's own file."""

    def offered(self, run):
        return [json.loads("[%s]" % c["args"])[1] for c in run.calls("SetOverlayFromFile")]

    def test_started_elsewhere_it_finds_the_pictures_beside_itself(self):
        program = self.program_copy(True)
        real_folder = os.path.dirname(program)
        link_folder = tempfile.mkdtemp(prefix="gaze-e2e-link-")
        self.addCleanup(shutil.rmtree, link_folder, True)
        link = os.path.join(link_folder, "gaze-overlay")
        os.symlink(program, link)
        empty = self.folder_with()
        rows = [
            ("from another folder", program, empty, real_folder),
            ("through a link in another folder", link, link_folder, real_folder),
            ("pictures in the working directory come first", program, WORKDIR, WORKDIR),
        ]
        for name, started, cwd, folder in rows:
            with self.subTest(name):
                run = run_program({"start": {}, "steps": QUIT_SOON}, cwd, program=started)
                self.assertEqual((run.code, run.err), (0, []))
                self.assertEqual(self.offered(run), [
                    os.path.join(folder, "assets", "gaze_cursor.png"),
                    os.path.join(folder, "assets", "gaze_target.png")])
                self.assertTrue(run.calls("PollNextOverlayEvent"), "the loop ran")


def normalised(v):
    length = math.sqrt(sum(c * c for c in v))
    return [c / length for c in v]


def transform_of(call):
    """The matrix of a SetOverlayTransformAbsolute call, from its argument text."""
    return json.loads(call["args"][call["args"].index("[["):])


def yaw_pitch_pose(position, yaw_deg, pitch_deg):
    """Rotation about +Y by yaw, then tilted down by pitch; position in column 3."""
    yaw, pitch = math.radians(yaw_deg), -math.radians(pitch_deg)
    cy, sy, cp, sp = math.cos(yaw), math.sin(yaw), math.cos(pitch), math.sin(pitch)
    rotation = [[cy, sy * sp, sy * cp], [0.0, cp, -sp], [-sy, cy * sp, cy * cp]]
    return [rotation[r] + [position[r]] for r in range(3)]


class RunEnds(ProgramTest):
    """Whole runs with a gaze producer: where the cursor and target land, the pacing, the two
    ways a run ends, and the command line changing nothing."""

    HEAD = yaw_pitch_pose([0.2, 1.6, -0.1], 30.0, 10.0)
    GAZE = [0.2, 0.1, -1.0]

    def happy_scenario(self):
        return {"start": {"dashboard": True, "head": {"mode": "matrix", "matrix": self.HEAD}},
                "steps": QUIT_SOON}

    def test_cursor_lands_where_the_gaze_points(self):
        self.produce(self.GAZE)
        run = run_program(self.happy_scenario())
        self.assertEqual(run.code, 0)
        self.assertEqual(run.err, [])
        self.assertEqual(run.out, [OPENED_LINE])
        self.assertTrue(run.released_nothing(), "ended by the quit event")

        head = [p for p in (row[3] for row in self.HEAD)]
        rotation = [row[:3] for row in self.HEAD]
        g = normalised(self.GAZE)
        w = normalised([sum(rotation[r][c] * g[c] for c in range(3)) for r in range(3)])
        cursors = run.calls("SetOverlayTransformAbsolute", run.handle_of("VimraCursor"))
        self.assertGreater(len(cursors), 5)
        m = transform_of(cursors[-1])
        for r in range(3):
            self.assertAlmostEqual(m[r][3], head[r] + w[r], places=5)
            self.assertAlmostEqual(m[r][2], -w[r], places=5, msg="faces the eyes")
        self.assertAlmostEqual(m[1][0], 0.0, places=6, msg="+X stays level")

        forward = [-rotation[0][2], -rotation[2][2]]
        heading = normalised(forward)
        targets = run.calls("SetOverlayTransformAbsolute", run.handle_of("VimraTarget"))
        first, last = transform_of(targets[0]), transform_of(targets[-1])
        for expected, placed in ((0.4, first), (0.8, last)):
            self.assertAlmostEqual(placed[0][3], head[0] + heading[0], places=5)
            self.assertAlmostEqual(placed[1][3], head[1] - expected, places=5)
            self.assertAlmostEqual(placed[2][3], head[2] + heading[1], places=5)

    def test_passes_are_a_period_apart(self):
        self.produce(self.GAZE)
        run = run_program(self.happy_scenario())
        polls = [c["t"] for c in run.calls("PollNextOverlayEvent")]
        set_up_end = run.calls("SetOverlayTransformAbsolute")[0]["t"]
        self.assertGreaterEqual(polls[0] - set_up_end, 16_000_000, "the first pass sleeps first")
        gaps = [b - a for a, b in zip(polls, polls[1:])]
        self.assertGreater(len(gaps), 5)
        self.assertGreaterEqual(min(gaps), 16_000_000)

    def test_ways_out(self):
        rows = [
            ("quit event", [{"atMs": 300, "events": [700]}], [], False),
            ("headset lost", [{"atMs": 300, "headsetConnected": False}],
             ["VR system disconnected"], True),
        ]
        for name, steps, err, released in rows:
            with self.subTest(name):
                run = run_program({"start": {"dashboard": True}, "steps": steps})
                self.assertEqual(run.code, 0)
                self.assertEqual(run.err, err)
                self.assertEqual(run.released(), released)
                self.assertEqual(run.released_nothing(), not released)
                self.assertGreaterEqual(run.trace[-1]["t"], 300_000_000, "ran until the step")

    def test_lines_reach_their_streams_while_the_program_runs(self):
        # A pipe is fully buffered unless each line is flushed, and the program never ends by
        # itself here: a line held back would only appear at an exit that is not coming, and
        # killing the program loses it.
        self.produce(self.GAZE)
        start = dict(refuse("SetOverlayTransformAbsolute", "VimraCursor"), dashboard=True)
        process, files = start_program({"start": start, "steps": []}, WORKDIR)
        try:
            out = first_line_while_running(process, process.stdout, 10)
            err = first_line_while_running(process, process.stderr, 10)
        finally:
            process.kill()
            process.communicate()
            shutil.rmtree(files, ignore_errors=True)  # a killed run's trace may end mid-line
        self.assertEqual(out, OPENED_LINE)
        self.assertEqual(err, "Error setting overlay transform: VROverlayError_RequestFailed")

    def test_the_command_line_changes_nothing(self):
        def shape(run):
            # Every distinct call, and the whole set-up in order; the number of passes varies.
            first_pass = run.methods().index("PollNextOverlayEvent")
            set_up = [(c["method"], c["args"]) for c in run.trace[:first_pass]]
            return run.code, run.out, run.err, set_up, {(c["method"], c["args"]) for c in run.trace}

        self.produce(self.GAZE)
        plain = run_program(self.happy_scenario())
        for args in (["-h"], ["--dashboard-only=0", "-v", "two words", ""], ["/?"], ["--help=1"]):
            with self.subTest(args=args):
                self.assertEqual(shape(run_program(self.happy_scenario(), args=args)), shape(plain))

    def test_help_and_version_answer_without_a_run(self):
        for args, first in ((["--help"], "Usage: gaze-overlay [options]"),
                            (["--version"], "gaze-overlay "),
                            (["-v", "--version", "--help"], "gaze-overlay ")):
            with self.subTest(args=args):
                run = run_program(self.happy_scenario(), args=args)
                self.assertEqual((run.code, run.err, run.trace), (0, [], []))
                self.assertTrue(run.out and run.out[0].startswith(first), run.out)
                self.assertTrue(all(len(line) <= 80 for line in run.out), run.out)


class GazeRetry(ProgramTest):
    """Runs that wait through a real retry, and what a producer or a stranger may do to the
    block's name while the program runs: re-create it, shrink it, put a FIFO there."""

    def wait_until_opened(self, process):
        self.assertEqual(first_line_while_running(process, process.stdout, 10), OPENED_LINE)

    def test_a_restarted_producer_is_followed(self):
        old = self.produce([0.0, 0.0, -1.0])
        process, files = start_program(
            {"start": {"dashboard": True}, "steps": [{"atMs": 5600, "events": [700]}]}, WORKDIR)
        self.wait_until_opened(process)
        old.close()
        self.produce([1.0, 0.0, 0.0])
        run = finish_program(process, files)
        self.assertEqual(run.code, 0)
        self.assertEqual(run.err, [])
        self.assertEqual(run.out, [RETRY_LINE, OPENED_LINE])
        # The head stays at (0, 1.7, 0) facing -Z: the cursor sits 1 m along the gaze.
        cursors = run.calls("SetOverlayTransformAbsolute", run.handle_of("VimraCursor"))
        first, last = transform_of(cursors[0]), transform_of(cursors[-1])
        self.assertAlmostEqual(first[0][3], 0.0, places=5)
        self.assertAlmostEqual(first[2][3], -1.0, places=5)
        self.assertAlmostEqual(last[0][3], 1.0, places=5)
        self.assertAlmostEqual(last[2][3], 0.0, places=5)
        followed = [c for c in cursors if abs(transform_of(c)[0][3] - 1.0) < 1e-5]
        self.assertGreaterEqual(followed[0]["t"], 5_000_000_000, "on the 5 s check")

    def test_a_block_shrunk_while_mapped_is_let_go(self):
        self.produce([0.0, 0.0, -1.0])
        process, files = start_program(
            {"start": {"dashboard": True}, "steps": [{"atMs": 1500, "events": [700]}]}, WORKDIR)
        self.wait_until_opened(process)
        fd = os.open("/dev/shm/" + BLOCK_NAME, os.O_RDWR)
        try:
            os.ftruncate(fd, 0)
        finally:
            os.close(fd)
        run = finish_program(process, files)
        self.assertEqual(run.code, 0, "a read of the shrunk block does not end the program")
        self.assertEqual(run.err, [])
        self.assertEqual(run.out, [RETRY_LINE], "let go at once; the empty block is refused")

    def test_a_fifo_at_the_blocks_path_holds_nothing_up(self):
        path = "/dev/shm/" + BLOCK_NAME
        os.mkfifo(path, 0o600)
        self.addCleanup(os.unlink, path)
        run = run_program({"start": {"dashboard": True}, "steps": QUIT_SOON})
        self.assertEqual(run.code, 0)
        self.assertEqual((run.out, run.err), ([], []))
        self.assertTrue(run.calls("PollNextOverlayEvent"), "the loop ran")

    def test_a_marked_producer_killed_or_stopped_loses_the_cursor_within_half_a_second(self):
        # Trace times count from the runtime's start, which comes after `started`: a trace time
        # is at most the same moment's time since `started`, on the clock both share. The example
        # runs in a process group of its own, with the helper process that Python's shared memory
        # starts: that helper removes the block by name once the producer is gone, which must not
        # happen to the next test's block, so the whole group is killed and waited for.
        for how in (signal.SIGKILL, signal.SIGSTOP):
            with self.subTest(signal=how.name):
                producer = subprocess.Popen([sys.executable, EXAMPLE_PRODUCER],
                                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                            stderr=subprocess.DEVNULL, start_new_session=True)
                try:
                    self.assertIn("publishing", producer.stdout.readline().decode())
                    started = time.monotonic()
                    process, files = start_program(
                        {"start": {"dashboard": True}, "steps": [{"atMs": 4000, "events": [700]}]},
                        WORKDIR)
                    self.wait_until_opened(process)
                    time.sleep(0.5)
                    os.killpg(producer.pid, how)
                    signalled_ns = (time.monotonic() - started) * 1e9
                    run = finish_program(process, files)
                finally:
                    end_process_group(producer)
                    remove_leftover_block()
                self.assertEqual((run.code, run.err), (0, []))
                cursors = run.calls("SetOverlayTransformAbsolute", run.handle_of("VimraCursor"))
                self.assertTrue(cursors, "the live producer's gaze was used")
                # The limit is 0.5 s (the loop's own test holds it to the pass on the virtual
                # clock); here, on a machine's real and perhaps busy clock, the bound is generous.
                self.assertLessEqual(cursors[-1]["t"], signalled_ns + 1.0e9)
                passes = run.calls("PollNextOverlayEvent")
                self.assertGreater(passes[-1]["t"] - cursors[-1]["t"], 1e9, "the passes went on")

    def test_a_late_producer_is_picked_up_by_the_retry(self):
        process, files = start_program(
            {"start": {"dashboard": True}, "steps": [{"atMs": 5600, "events": [700]}]}, WORKDIR)
        time.sleep(1.0)
        self.produce([0.0, 0.0, -1.0])
        run = finish_program(process, files)
        self.assertEqual(run.code, 0)
        self.assertEqual(run.err, [])
        self.assertEqual(run.out, [RETRY_LINE, OPENED_LINE])
        cursors = run.calls("SetOverlayTransformAbsolute", run.handle_of("VimraCursor"))
        self.assertTrue(cursors)
        self.assertGreaterEqual(cursors[0]["t"], 5_000_000_000, "retried 5 s after the start")


def logged_texts(path):
    """The log's lines without the time each starts with (which is checked)."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    texts = []
    for line in lines:
        stamp, _, text = line.partition(" ")
        clock, _, text = text.partition(" ")
        if len(stamp) != 10 or stamp[4] != "-" or len(clock) != 12 or clock[2] != ":":
            raise AssertionError("no time at the start of the log's line %r" % line)
        texts.append(text)
    return texts


class ProgramLog(ProgramTest):
    """The program's own log: its first facts, every printed line with the streams unchanged, a
    line repeated each pass written once, an unwritable folder, a second copy running."""

    def log_folder(self):
        folder = tempfile.mkdtemp(prefix="gaze-e2e-logs-")
        self.addCleanup(shutil.rmtree, folder, True)
        return folder

    def test_the_log_holds_the_first_facts_and_every_line_the_streams_carry(self):
        logs = self.log_folder()
        process, files = start_program(
            {"start": {"dashboard": True}, "steps": [{"atMs": 5600, "events": [700]}]}, WORKDIR,
            env_extra={"GAZE_OVERLAY_LOG_DIR": logs})
        time.sleep(1.0)
        self.produce([0.0, 0.0, -1.0])
        run = finish_program(process, files)
        self.assertEqual(run.code, 0)
        self.assertEqual(run.err, [])
        self.assertEqual(run.out, [RETRY_LINE, OPENED_LINE])
        self.assertEqual(os.listdir(logs), ["gaze-overlay.log"])
        texts = logged_texts(os.path.join(logs, "gaze-overlay.log"))
        pictures = os.path.join(WORKDIR, "assets")
        self.assertEqual(texts, [
            texts[0], "program: " + PROGRAM, "working directory: " + WORKDIR,
            "VR runtime: " + os.environ["VR_OVERRIDE"],
            "Picture found under the working directory: " + os.path.join(pictures, "gaze_cursor.png"),
            "Picture found under the working directory: " + os.path.join(pictures, "gaze_target.png"),
            RETRY_LINE, texts[7], OPENED_LINE, "gaze-overlay ended"])
        self.assertRegex(texts[0], r"^gaze-overlay \d+\.\d+\.\d+ started$")
        self.assertEqual(texts[7], "Gaze block %s taken, owned by user %d (this program's own "
                         "user)" % (BLOCK_NAME, os.geteuid()))

    def test_a_line_printed_each_pass_is_logged_once_with_its_count(self):
        logs = self.log_folder()
        refused = "Error setting overlay transform: VROverlayError_RequestFailed"
        run = run_program({"start": dict(refuse("SetOverlayTransformAbsolute", "VimraTarget"),
                                         dashboard=True),
                           "steps": [{"atMs": 1000, "events": [700]}]},
                          env_extra={"GAZE_OVERLAY_LOG_DIR": logs})
        self.assertEqual(run.code, 0)
        each_pass = run.err.count(refused)
        self.assertGreater(each_pass, 20, "standard error still has it once a pass")
        texts = logged_texts(os.path.join(logs, "gaze-overlay.log"))
        self.assertEqual(texts.count(refused), 2, texts)  # its first pass, and the set-up's
        folded = [t for t in texts if t.startswith("(the line before came ")]
        self.assertEqual(len(folded), 1, texts)
        self.assertEqual(folded[0], "(the line before came %d more times)" % (each_pass - 2))

    def test_an_unwritable_folder_costs_one_line_and_the_run_goes_on(self):
        logs = self.log_folder()
        with open(os.path.join(logs, "a-file"), "w", encoding="utf-8") as f:
            f.write("not a folder")
        unwritable = os.path.join(logs, "a-file", "logs")
        run = run_program({"start": {"dashboard": True}, "steps": QUIT_SOON},
                          env_extra={"GAZE_OVERLAY_LOG_DIR": unwritable})
        self.assertEqual(run.code, 0)
        self.assertEqual(run.out, [])
        self.assertEqual(len(run.err), 1, run.err)
        self.assertRegex(run.err[0], r"^gaze-overlay: cannot open the log %s.*; the run goes on "
                         r"without a log$" % re.escape(os.path.join(unwritable, "gaze-overlay.log")))
        self.assertIn("PollNextOverlayEvent", run.methods(), "the loop ran")

    def test_a_second_copy_writes_no_log_and_says_nothing_of_it(self):
        logs = self.log_folder()
        env = {"GAZE_OVERLAY_LOG_DIR": logs}
        first, first_files = start_program({"steps": [{"atMs": 1500, "events": [700]}]}, WORKDIR,
                                           env_extra=env)
        time.sleep(0.5)
        second = run_program({"steps": QUIT_SOON}, env_extra=env)
        self.assertEqual((second.code, second.out, second.err), (0, [], []))
        first_run = finish_program(first, first_files)
        self.assertEqual((first_run.code, first_run.err), (0, []))
        texts = logged_texts(os.path.join(logs, "gaze-overlay.log"))
        self.assertEqual(len([t for t in texts if t.endswith(" started")]), 1, texts)
        self.assertEqual(texts.count("gaze-overlay ended"), 1, texts)


class StandardStreams(ProgramTest):
    """Standard streams as a careless launcher leaves them: a stdout pipe nobody reads any more,
    and descriptors 0-2 closed."""

    def test_a_stdout_pipe_whose_reader_has_gone_loses_the_lines_and_the_run_goes_on(self):
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            process, files = start_program(
                {"start": {"dashboard": True}, "steps": [{"atMs": 5600, "events": [700]}]},
                WORKDIR, stdout=write_end)
        finally:
            os.close(write_end)
        time.sleep(1.0)
        self.produce([0.0, 0.0, -1.0])
        run = finish_program(process, files)
        self.assertEqual(run.code, 0, "not ended by SIGPIPE at the first stdout line")
        self.assertEqual(run.err, [])
        cursors = run.calls("SetOverlayTransformAbsolute", run.handle_of("VimraCursor"))
        self.assertTrue(cursors, "the retry after the lost line opened the block")
        self.assertGreaterEqual(cursors[0]["t"], 5_000_000_000)
        self.assertEqual(run.calls("PollNextOverlayEvent")[-1]["result"], "700", "ran to the quit")

    def test_closed_descriptors_do_not_send_the_lines_into_other_files(self):
        # Both streams get lines: the producer's block is found at set-up (stdout) and every
        # target placement is refused (stderr). The runtime's trace is a file the program has
        # open, so a line written to a closed stream's number would land in it.
        start = dict(refuse("SetOverlayTransformAbsolute", "VimraTarget"), dashboard=True)
        self.produce([0.0, 0.0, -1.0])
        for closed in ((1,), (2,), (0, 1, 2)):
            with self.subTest(closed=closed):
                def close_streams(fds=closed):
                    for fd in fds:
                        os.close(fd)

                process, files = start_program({"start": start, "steps": QUIT_SOON}, WORKDIR,
                                               preexec_fn=close_streams)
                self.addCleanup(shutil.rmtree, files, True)
                process.wait(timeout=20)
                with open(os.path.join(files, "trace.jsonl"), encoding="utf-8") as f:
                    trace_text = f.read()
                for line in (OPENED_LINE, "Error setting overlay transform"):
                    self.assertFalse(line in trace_text, "%r landed in the runtime's trace" % line)
                run = finish_program(process, files)
                self.assertEqual(run.code, 0)
                self.assertTrue(run.calls("SetOverlayTransformAbsolute",
                                          run.handle_of("VimraCursor")), "the run went on")
                if 2 not in closed:
                    self.assertIn("Failed to set initial target overlay position", run.err)


def main():
    global PROGRAM, WORKDIR
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--program", required=True)
    parser.add_argument("--workdir", required=True)
    known, rest = parser.parse_known_args()
    PROGRAM, WORKDIR = os.path.abspath(known.program), os.path.abspath(known.workdir)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
