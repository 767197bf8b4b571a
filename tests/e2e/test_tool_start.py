#!/usr/bin/env python3
"""The tools and the example C producer, started the ways a careless launcher starts them: with
standard descriptors closed, with output into a pipe nobody reads, and with their block cut to 0
bytes under them by another process. None may write its lines into a file it opened (the gaze
block, the runtime's files), be ended by SIGPIPE or SIGBUS, or leave the block other than it
would have been.

Usage: test_tool_start.py --publish EXE --producer EXE --register EXE [--bridge EXE]
                          --scratch DIR [unittest arguments]
--register is the registration tool in the build's program folder (beside the manifest and
assets/); the stand-in runtime is chosen by the environment (VR_OVERRIDE, VR_LOG_PATH), as CTest
sets it.
"""

import argparse
import fcntl
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_program import BLOCK_LOCK_PATH, BLOCK_NAME, read_trace  # noqa: E402

ARGS = None
BLOCK_PATH = "/dev/shm/" + BLOCK_NAME
BLOCK_BYTES = 64


def remove_block():
    """Removes whatever is under the block's name, a block cut to 0 bytes too."""
    try:
        os.unlink(BLOCK_PATH)
    except FileNotFoundError:
        pass


def block_bytes():
    """The block's bytes, or None while there is none."""
    try:
        with open(BLOCK_PATH, "rb") as block:
            return block.read()
    except FileNotFoundError:
        return None


def sample_of(data):
    """(direction, valid word) of a block's bytes."""
    return struct.unpack_from("<3f", data, 24), struct.unpack_from("<i", data, 48)[0]


def full_pipe():
    """A pipe filled to the brim, whose read end is held and never read: (read end, write end).
    The write end blocks again before it is handed on, as a launcher's pipe does."""
    read_end, write_end = os.pipe()
    fcntl.fcntl(write_end, fcntl.F_SETFL, os.O_NONBLOCK)
    try:
        while True:
            os.write(write_end, b"x" * 4096)
    except BlockingIOError:
        pass
    fcntl.fcntl(write_end, fcntl.F_SETFL, 0)
    return read_end, write_end


def counter_of(data):
    return struct.unpack_from("<Q", data, 8)[0] if data else None


def wait_until(condition, seconds=10.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.01)
    return condition()


def osc_message(address, *floats):
    def padded(text):
        raw = text.encode() + b"\0"
        return raw + b"\0" * (-len(raw) % 4)
    return padded(address) + padded("," + "f" * len(floats)) + struct.pack(">%df" % len(floats),
                                                                          *floats)


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Tool:
    """How to start one program, and what its block holds while it runs."""

    def __init__(self, name, command, direction, poke=None):
        self.name = name
        self.command = command
        self.direction = direction  # None: any direction
        self.poke = poke  # makes a program that writes only on input write once


def tools():
    found = [Tool("gaze-publish", [ARGS.publish, "--dir", "0.25", "-0.5", "-1"],
                  (0.25, -0.5, -1.0)),
             Tool("producer.c", [ARGS.producer], None)]
    if ARGS.bridge:
        port = free_udp_port()

        def poke(direction=(0.0, 0.0, 1.0)):
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sender:
                sender.sendto(osc_message("/tracking/eye/CenterVec", *direction),
                              ("127.0.0.1", port))
        # The sample stays for the whole check; the sender's +Z forward is the block's -Z.
        found.append(Tool("gaze-osc-bridge",
                          [ARGS.bridge, "--listen", str(port), "--timeout", "3600"],
                          (0.0, 0.0, -1.0), poke))
    return found


class StartTest(unittest.TestCase):
    def setUp(self):
        self.lock = open(BLOCK_LOCK_PATH, "a")
        fcntl.flock(self.lock, fcntl.LOCK_EX)
        self.addCleanup(self.lock.close)
        self.children = []
        self.addCleanup(self.afresh)
        remove_block()
        os.makedirs(ARGS.scratch, exist_ok=True)
        self.scratch = tempfile.mkdtemp(prefix="start-", dir=ARGS.scratch)
        self.addCleanup(shutil.rmtree, self.scratch, True)

    def start(self, command, closed=(), out=None, **kwargs):
        """Starts `command` with the descriptors in `closed` closed and the others to `out` (a
        descriptor) or to files of the scratch folder."""
        if out is None:
            out = os.open(os.path.join(self.scratch, "out.txt"),
                          os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
            self.addCleanup(os.close, out)

        def close_given():
            for fd in closed:
                os.close(fd)
        child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                                 preexec_fn=close_given, **kwargs)
        self.children.append(child)
        return child

    def afresh(self):
        """Ends what an earlier case left running and removes its block."""
        for child in self.children:
            if child.poll() is None:
                child.kill()
                child.wait()
        self.children = []
        remove_block()

    def stop(self, child):
        child.send_signal(signal.SIGTERM)
        return child.wait(timeout=10)

    def output(self):
        with open(os.path.join(self.scratch, "out.txt"), encoding="utf-8", errors="replace") as f:
            return f.read()

    def assert_block_holds_the_sample(self, tool):
        """The block is its 64 bytes with the tool's sample, a while after the tool began."""
        if tool.poke:
            self.assertTrue(wait_until(lambda: block_bytes() is not None), "no block appeared")
            tool.poke()
        self.assertTrue(wait_until(lambda: (block_bytes() or b"\0" * 64)[48] == 1),
                        "no sample appeared")
        time.sleep(0.3)  # its first lines, and a few samples more
        data = block_bytes()
        self.assertEqual(len(data), BLOCK_BYTES, data)
        direction, valid = sample_of(data)
        self.assertEqual(valid, 1, data)
        if tool.direction is not None:
            self.assertEqual(direction, tool.direction, data)


class Publishers(StartTest):
    def test_closed_descriptors_and_an_unread_pipe_leave_the_block_as_written(self):
        starts = [("0-2 closed", {"closed": (0, 1, 2)}), ("1 closed", {"closed": (1,)}),
                  ("0 and 1 closed", {"closed": (0, 1)}), ("unread pipe", {"pipe": True})]
        for tool in tools():
            for what, how in starts:
                with self.subTest(tool=tool.name, start=what):
                    self.afresh()
                    out = None
                    if how.get("pipe"):
                        read_end, out = os.pipe()
                        os.close(read_end)
                    child = self.start(tool.command, closed=how.get("closed", ()), out=out)
                    if out is not None:
                        os.close(out)
                    self.assert_block_holds_the_sample(tool)
                    self.assertIsNone(child.poll(), "it ended early")
                    self.assertEqual(self.stop(child), 0)
                    self.assertIsNone(block_bytes(), "the block outlived the run")

    def test_a_full_pipe_never_read_stops_neither_the_work_nor_the_exit(self):
        for tool in tools():
            if tool.name == "producer.c":
                continue  # an example, not a tool: it writes with the C library
            with self.subTest(tool=tool.name):
                self.afresh()
                read_end, write_end = full_pipe()
                self.addCleanup(os.close, read_end)
                child = self.start(tool.command, out=write_end)
                os.close(write_end)
                self.assert_block_holds_the_sample(tool)
                if tool.poke:
                    # Every packet is taken: a new direction reaches the block at once.
                    tool.poke((0.0, 0.6, 0.8))
                    self.assertTrue(wait_until(
                        lambda: sample_of(block_bytes())[0][1] > 0.5, seconds=5),
                        "the bridge stopped taking packets")
                else:
                    first = counter_of(block_bytes())
                    self.assertTrue(wait_until(lambda: counter_of(block_bytes()) > first + 10,
                                               seconds=5), "the publisher stopped writing")
                started = time.monotonic()
                self.assertEqual(self.stop(child), 0)
                self.assertLess(time.monotonic() - started, 5, "the stop waited on the pipe")
                self.assertIsNone(block_bytes(), "the block outlived the run")

    def test_a_block_cut_under_the_producer_ends_it_with_a_line_not_a_signal(self):
        for tool in tools():
            with self.subTest(tool=tool.name):
                self.afresh()
                child = self.start(tool.command)
                self.assert_block_holds_the_sample(tool)
                os.truncate(BLOCK_PATH, 0)
                if tool.poke:
                    tool.poke()
                self.assertEqual(child.wait(timeout=10), 1, self.output())
                self.assertIn("cut", self.output())


class Register(StartTest):
    """The registration tool against the stand-in runtime, whose files it opens in-process."""

    def run_tool(self, *args, **start):
        config = os.path.join(self.scratch, "config")
        os.makedirs(config, exist_ok=True)
        env = dict(os.environ, VR_CONFIG_PATH=config,
                   GAZE_SIM_TRACE=os.path.join(self.scratch, "trace.jsonl"),
                   GAZE_SIM_SCENARIO="")
        child = self.start([ARGS.register, *args], env=env, cwd=self.scratch, **start)
        return child.wait(timeout=60)

    def runtime_files_text(self):
        texts = []
        for folder, _, names in os.walk(os.path.join(self.scratch, "config")):
            for name in names:
                with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                    texts.append(f.read())
        return "\n".join(texts)

    def test_closed_descriptors_and_an_unread_pipe_keep_its_lines_out_of_the_runtimes_files(self):
        starts = [("1 and 2 closed", {"closed": (1, 2)}), ("0-2 closed", {"closed": (0, 1, 2)}),
                  ("unread pipe", {"pipe": True})]
        for what, how in starts:
            for args in ((), ("--status",), ("--remove",)):
                with self.subTest(start=what, args=args):
                    out = None
                    if how.get("pipe"):
                        read_end, out = os.pipe()
                        os.close(read_end)
                    code = self.run_tool(*args, closed=how.get("closed", ()), out=out)
                    if out is not None:
                        os.close(out)
                    # --status exits 1 here for the missing gaze block; no run ends by a signal.
                    self.assertEqual(code, 1 if args == ("--status",) else 0)
                    # Each line of the trace is one call; a line of the tool's would not parse.
                    try:
                        self.assertTrue(read_trace(os.path.join(self.scratch, "trace.jsonl")))
                    except ValueError as error:
                        self.fail("the runtime's trace holds a line that is no call: %s" % error)
                    files = self.runtime_files_text()
                    for line_start in ("Registered ", "Removed ", "ok: ", "registered with"):
                        self.assertNotIn(line_start, files)
        self.assertEqual(self.run_tool("--status"), 1)
        self.assertIn("registered with the VR runtime: no", self.output())


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--publish", required=True)
    parser.add_argument("--producer", required=True)
    parser.add_argument("--register", required=True)
    parser.add_argument("--bridge")
    parser.add_argument("--scratch", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest])


if __name__ == "__main__":
    main()
