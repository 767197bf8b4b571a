#!/usr/bin/env python3
"""The Windows program as built: its PE header and imports, and runs under Wine.

Each run lays out a folder as a user would: gaze-overlay.exe with openvr_api.dll beside it (here
the stand-in runtime) and, where the run wants them, the pictures in assets/. The program starts
in that folder with its two streams redirected, a scenario file and a trace file (sim/README.md);
the test reads the streams, the exit code and the trace. Each run ends within about a second: the
scenario sends the quit event.

Usage: test_windows_program.py --program EXE --dll DLL --publisher EXE --wine-run WRAPPER
                               --assets DIR --scratch DIR [unittest arguments, e.g. a class name]
"""

import argparse
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

# The Linux end-to-end test's record of a run: exit code, stream lines, the runtime's trace.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from test_program import (Run, expect_no_unexpected_calls, read_trace,  # noqa: E402
                          transform_of)

ARGS = None

OPENED_LINE = "Memory mapped file opened"
QUIT_SOON = [{"atMs": 600, "events": [700]}]
# A folder name outside ASCII: the picture paths must reach the runtime in a form it opens.
NON_ASCII_FOLDER = "t\u00eate-\u00fcberpr\u00fcfung-\u8996\u7dda"

# DLLs every Windows has. A MinGW program that also names libstdc++-6.dll, libgcc_s_seh-1.dll or
# libwinpthread-1.dll was linked without the compiler's runtime and will not start elsewhere.
# (The stand-in runtime's simulated wearer may send its gaze as a hub does: ws2_32.dll.)
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "ucrtbase.dll", "ntdll.dll", "winmm.dll",
               "user32.dll", "advapi32.dll", "shell32.dll", "ole32.dll", "ws2_32.dll"}


# --- The file itself -----------------------------------------------------------------------------

class PeFile:
    """The parts of a PE file's headers this test looks at."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        if self.data[:2] != b"MZ":
            raise AssertionError("%s has no MZ header" % path)
        pe = struct.unpack_from("<I", self.data, 0x3C)[0]
        if self.data[pe:pe + 4] != b"PE\0\0":
            raise AssertionError("%s has no PE signature" % path)
        self.machine, sections, _, _, _, optional_size, _ = struct.unpack_from(
            "<HHIIIHH", self.data, pe + 4)
        optional = pe + 24
        self.magic = struct.unpack_from("<H", self.data, optional)[0]
        self.subsystem = struct.unpack_from("<H", self.data, optional + 68)[0]
        # PE32+: the data directories start 112 bytes in; entry 1 is the import table.
        self.import_rva = struct.unpack_from("<I", self.data, optional + 112 + 8)[0]
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            _, vsize, vaddr, rawsize, rawptr = struct.unpack_from(
                "<8sIIII", self.data, table + 40 * i)
            self.sections.append((vaddr, max(vsize, rawsize), rawptr))

    def offset(self, rva):
        for vaddr, size, rawptr in self.sections:
            if vaddr <= rva < vaddr + size:
                return rva - vaddr + rawptr
        raise AssertionError("RVA %#x lies in no section" % rva)

    def imported_dlls(self):
        names = []
        entry = self.offset(self.import_rva)
        while True:
            fields = struct.unpack_from("<IIIII", self.data, entry)
            if fields == (0, 0, 0, 0, 0):
                return names
            name = self.offset(fields[3])
            names.append(self.data[name:self.data.index(b"\0", name)].decode("ascii"))
            entry += 20


class ProgramFile(unittest.TestCase):
    def test_a_64_bit_gui_program(self):
        pe = PeFile(ARGS.program)
        self.assertEqual(pe.machine, 0x8664, "x86-64")
        self.assertEqual(pe.magic, 0x20B, "PE32+")
        self.assertEqual(pe.subsystem, 2, "the Windows GUI subsystem: no console window")

    def test_needs_only_system_dlls_and_openvr_api(self):
        for path, allowed in ((ARGS.program, {"openvr_api.dll"}), (ARGS.dll, set())):
            with self.subTest(os.path.basename(path)):
                imported = {name.lower() for name in PeFile(path).imported_dlls()}
                self.assertTrue(allowed <= imported, imported)
                self.assertLessEqual(imported - allowed, SYSTEM_DLLS)


# --- Runs under Wine -----------------------------------------------------------------------------

def windows_path(path):
    """The Unix path as Wine's Z: drive shows it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def unix_path(path):
    """The Unix path of a Windows path as Wine resolves it, short forms included."""
    out = subprocess.run([ARGS.wine_run, "winepath", "-u", path], check=True,
                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE).stdout
    return out.decode("utf-8").strip()


def stream_lines(data):
    # A Windows program's text streams end lines with CR LF.
    text = data.decode("utf-8")
    if text:
        assert text.endswith("\r\n"), repr(text)
    return text.split("\r\n")[:-1] if text else []


class WindowsProgramTest(unittest.TestCase):
    def setUp(self):
        os.makedirs(ARGS.scratch, exist_ok=True)
        self.scratch = tempfile.mkdtemp(prefix="run-", dir=ARGS.scratch)
        self.addCleanup(shutil.rmtree, self.scratch, True)
        self.publisher = None
        self.addCleanup(self.stop_publisher)

    def install(self, folder_name, with_assets=True):
        """A folder holding the program, its DLL and, if asked, assets/; returns its path."""
        folder = os.path.join(self.scratch, folder_name)
        os.makedirs(folder)
        shutil.copy(ARGS.program, folder)
        shutil.copy(ARGS.dll, folder)
        if with_assets:
            shutil.copytree(ARGS.assets, os.path.join(folder, "assets"))
        return folder

    def start_publisher(self, direction):
        """The gaze publisher, built for Windows, running in the same Wine session."""
        self.publisher = subprocess.Popen(
            [ARGS.wine_run, ARGS.publisher, "--dir", *map(str, direction), "--rate", "200",
             "--duration", "30"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        first = self.publisher.stdout.readline().decode("utf-8")
        self.assertIn("publishing", first, "the publisher did not create the block")

    def stop_publisher(self):
        if self.publisher is not None:
            self.publisher.kill()
            self.publisher.communicate()
            self.publisher = None

    def run_program(self, folder, scenario, cwd=None):
        files = os.path.join(self.scratch, "files")
        os.makedirs(files, exist_ok=True)
        scenario_path = os.path.join(files, "scenario.json")
        trace_path = os.path.join(files, "trace.jsonl")
        with open(scenario_path, "w", encoding="utf-8") as f:
            json.dump(scenario, f)
        env = dict(os.environ, GAZE_SIM_SCENARIO=windows_path(scenario_path),
                   GAZE_SIM_TRACE=windows_path(trace_path))
        with open(os.path.join(files, "out.txt"), "wb") as out, \
                open(os.path.join(files, "err.txt"), "wb") as err:
            try:
                code = subprocess.call([ARGS.wine_run, os.path.join(folder, "gaze-overlay.exe")],
                                       cwd=cwd or folder, env=env, stdin=subprocess.DEVNULL,
                                       stdout=out, stderr=err, timeout=30)
            except subprocess.TimeoutExpired:
                raise AssertionError("the program did not end within 30 s")
        with open(os.path.join(files, "out.txt"), "rb") as f:
            out_lines = stream_lines(f.read())
        with open(os.path.join(files, "err.txt"), "rb") as f:
            err_lines = stream_lines(f.read())
        trace = read_trace(trace_path)
        os.remove(scenario_path)
        if os.path.exists(trace_path):
            os.remove(trace_path)
        expect_no_unexpected_calls(trace)
        return Run(code, out_lines, err_lines, trace)


class EndToEnd(WindowsProgramTest):
    def test_gaze_moves_the_cursor_in_a_folder_named_outside_ascii(self):
        folder = self.install(NON_ASCII_FOLDER)
        self.start_publisher((0, 0, -2))
        run = self.run_program(folder, {
            "start": {"dashboard": True, "head": {"mode": "fixed", "position": [0, 1.7, 0]}},
            "steps": QUIT_SOON})
        self.assertEqual(run.code, 0)
        self.assertEqual(run.out, [OPENED_LINE])
        self.assertEqual(run.err, [])

        # Paths outside ASCII reach the runtime in their short form where the system makes one
        # that is all ASCII (Wine does), as the vendor's runtime fails on others.
        pictures = [json.loads("[%s]" % c["args"])[1] for c in run.calls("SetOverlayFromFile")]
        self.assertEqual(len(pictures), 2, pictures)
        for picture, name in zip(pictures, ("gaze_cursor.png", "gaze_target.png")):
            self.assertTrue(picture.isascii(), picture)
            self.assertTrue(picture.startswith("Z:\\"), picture)
            self.assertTrue(os.path.samefile(unix_path(picture),
                                             os.path.join(folder, "assets", name)), picture)

        # Events are polled with the Windows size of the event record.
        polls = run.calls("PollNextOverlayEvent")
        self.assertTrue(polls)
        self.assertTrue(all(c["args"].endswith(", 64") for c in polls), polls[0])

        cursors = run.calls("SetOverlayTransformAbsolute", run.handle_of("VimraCursor"))
        self.assertTrue(cursors, "the cursor was never placed")
        matrix = transform_of(cursors[-1])
        for got, want in zip([row[3] for row in matrix], [0.0, 1.7, -1.0]):
            self.assertAlmostEqual(got, want, places=4, msg=matrix)

    def test_started_from_another_folder_it_finds_the_pictures_beside_itself(self):
        folder = self.install(NON_ASCII_FOLDER)
        elsewhere = os.path.join(self.scratch, "elsewhere")
        os.makedirs(elsewhere)
        run = self.run_program(folder, {"start": {}, "steps": QUIT_SOON}, cwd=elsewhere)
        self.assertEqual((run.code, run.err), (0, []))
        pictures = [json.loads("[%s]" % c["args"])[1] for c in run.calls("SetOverlayFromFile")]
        self.assertEqual(len(pictures), 2, pictures)
        for picture, name in zip(pictures, ("gaze_cursor.png", "gaze_target.png")):
            self.assertTrue(os.path.samefile(unix_path(picture),
                                             os.path.join(folder, "assets", name)), picture)
        self.assertTrue(run.calls("PollNextOverlayEvent"), "the loop ran")

    def test_a_simulated_wearer_writes_the_block_the_program_reads(self):
        """The stand-in runtime's wearer, a thread in the program's own process, writes the block
        with the freshness mark; the cursor goes where its biased gaze points."""
        folder = self.install("wearer")
        run = self.run_program(folder, {
            "start": {"dashboard": True, "head": {"mode": "fixed", "position": [0, 1.7, 0]}},
            "steps": QUIT_SOON,
            "wearer": {"rateHz": 120, "biasDeg": [10, 0]}})
        self.assertEqual(run.code, 0)
        self.assertEqual(run.out, [OPENED_LINE])
        self.assertEqual(run.err, [])

        samples = run.calls("WearerSample")
        self.assertGreater(len(samples), 20)
        self.assertEqual([s["counter"] for s in samples], list(range(1, len(samples) + 1)))
        # The mark's time is on the shared clock, the trace's from the runtime's start: one offset.
        offsets = {s["sampleTimeNs"] - s["t"] for s in samples}
        self.assertEqual(len(offsets), 1, offsets)
        self.assertTrue(all(s["valid"] for s in samples))

        cursors = run.calls("SetOverlayTransformAbsolute", run.handle_of("VimraCursor"))
        self.assertTrue(cursors, "the cursor was never placed")
        matrix = transform_of(cursors[-1])
        want = [math.sin(math.radians(10)), 1.7, -math.cos(math.radians(10))]
        for got, wanted in zip([row[3] for row in matrix], want):
            self.assertAlmostEqual(got, wanted, places=3, msg=matrix)

    def test_a_pose_that_holds_no_numbers_places_nothing(self):
        folder = self.install("broken-pose")
        self.start_publisher((0, 0, -1))
        level = [[1, 0, 0, 0], [0, 1, 0, 1.7], [0, 0, 1, 0]]
        nan_rotation = [[1, 0, 0, 0], [0, "NaN", 0, 1.7], [0, 0, 1, 0]]
        inf_position = [[1, 0, 0, "-Infinity"], [0, 1, 0, 1.7], [0, 0, 1, 0]]
        huge = [[1, 0, 0, 0], [0, 1, 3e38, 1.7], [0, 0, 1, 0]]

        def head(matrix):
            return {"mode": "matrix", "matrix": matrix}

        run = self.run_program(folder, {
            "start": {"dashboard": True, "head": head(nan_rotation)},
            "steps": [{"atMs": 200, "head": head(inf_position)}, {"atMs": 400, "head": head(huge)},
                      {"atMs": 600, "head": head(level)}, {"atMs": 900, "events": [700]}]})
        self.assertEqual(run.code, 0)
        self.assertEqual(run.err, [])
        transforms = run.calls("SetOverlayTransformAbsolute")
        first = transform_of(transforms[0])
        self.assertEqual([row[3] for row in first], [0, 1.3, -1], "the default start placement")
        first_pass = run.calls("PollNextOverlayEvent")[0]["t"]
        placed = [c["t"] for c in transforms[1:] + run.calls("SetOverlayAlpha")
                  if c["t"] > first_pass]
        self.assertTrue(placed, "the good pose moves the overlays")
        self.assertGreaterEqual(min(placed), 600_000_000, "nothing moves before the good pose")
        self.assertTrue(run.calls("SetOverlayTransformAbsolute", run.handle_of("VimraCursor")))

    def test_set_up_failures_end_with_their_lines_and_exit_code_0(self):
        rows = [
            ("no runtime to start", True, {"initError": "VRInitError_Init_HmdNotFound"},
             ["Unable to init VR runtime: Hmd Not Found (108) (the VR runtime must be installed "
              "and started)"], False),
            ("no pictures in the working directory", False, {},
             ["Image file not found: assets/gaze_cursor.png",
              "Failed to create cursor texture",
              "Failed to set up cursor overlay"], True),
        ]
        for i, (what, with_assets, start, lines, released) in enumerate(rows):
            with self.subTest(what):
                folder = self.install("row%d" % i, with_assets)
                run = self.run_program(folder, {"start": start, "steps": QUIT_SOON})
                self.assertEqual(run.code, 0)
                self.assertEqual(run.err, lines)
                self.assertEqual(run.out, [])
                self.assertEqual(bool(run.calls("Cleanup")), released)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for name in ("program", "dll", "publisher", "wine-run", "assets", "scratch"):
        parser.add_argument("--" + name, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
