#!/usr/bin/env python3
"""Every Windows tool with names outside ASCII, under Wine: Latin letters with marks, CJK, and an
emoji (outside the Basic Multilingual Plane, two UTF-16 units). Each tool takes its arguments
from the wide command line, opens and creates its files by their wide names, and writes the names
back as UTF-8 into a redirected stream.

Usage: test_windows_unicode.py --validate EXE --publish EXE --bridge EXE --register EXE
                               --program EXE --assets DIR --wine-run WRAPPER --scratch DIR
                               [unittest arguments]
--validate and --program lie beside the stand-in openvr_api.dll, as the build puts them.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None

NAMES = {
    "latin": "J\u00f6rg Pr\u00fcfung",
    "cjk": "\u8996\u7dda",
    "emoji": "\U0001F441 blick",
}


def windows_path(path):
    """The Unix path as Wine's Z: drive shows it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run(command, cwd, env=None, timeout=90):
    done = subprocess.run([ARGS.wine_run, *command], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=timeout)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")


class Unicode(unittest.TestCase):
    def setUp(self):
        os.makedirs(ARGS.scratch, exist_ok=True)
        self.scratch = tempfile.mkdtemp(prefix="unicode-", dir=ARGS.scratch)
        self.addCleanup(shutil.rmtree, self.scratch, True)

    def client_library(self):
        """The stand-in openvr_api.dll the build put beside the program."""
        return os.path.join(os.path.dirname(ARGS.program), "openvr_api.dll")

    def folder(self, name):
        folder = os.path.join(self.scratch, name)
        os.makedirs(folder)
        return folder

    def test_arguments_reach_the_tools_whole_and_come_back_as_utf8(self):
        for kind, name in NAMES.items():
            rows = [
                (ARGS.publish, ["--pattern", name], 'must be fixed, circle, sweep or saccade, not "%s"'),
                (ARGS.bridge, ["--listen", name], "--listen takes [HOST:]PORT, PORT 1 to 65535: %s"),
                (ARGS.validate, ["--grid", name], 'needs a whole number, not "%s"'),
            ]
            for tool, args, expected in rows:
                with self.subTest(kind=kind, tool=os.path.basename(tool)):
                    code, out, err = run([tool, *args], cwd=self.scratch)
                    self.assertEqual(code, 2, err)
                    self.assertIn(expected % name, err)

    def test_the_register_tool_names_its_folder_in_utf8(self):
        for kind, name in NAMES.items():
            with self.subTest(kind=kind):
                folder = self.folder(name)
                shutil.copy(ARGS.register, folder)
                shutil.copy(self.client_library(), folder)
                code, out, err = run([os.path.join(folder, os.path.basename(ARGS.register))],
                                     cwd=folder)
                self.assertEqual(code, 1, err)  # no manifest beside it
                self.assertIn("\\%s\\gaze-overlay.vrmanifest" % name, err)

    def test_gaze_validate_writes_its_files_under_their_names(self):
        scenario_path = os.path.join(self.scratch, "scenario.json")
        with open(scenario_path, "w", encoding="utf-8") as f:
            json.dump({"start": {}, "steps": [], "wearer": {"rateHz": 120, "seed": 3}}, f)
        env = dict(os.environ, GAZE_SIM_SCENARIO=windows_path(scenario_path), GAZE_SIM_TRACE="")
        for kind, name in NAMES.items():
            with self.subTest(kind=kind):
                folder = self.folder(name)
                report = os.path.join(folder, name + ".json")
                code, out, err = run(
                    [ARGS.validate, "--report", windows_path(report), "--picture", name + ".svg",
                     "--countdown", "0", "--seconds", "0.3", "--settle", "0.1", "--quiet"],
                    cwd=folder, env=env)
                self.assertEqual(code, 0, err)
                with open(report, encoding="utf-8") as f:
                    self.assertIn("summary", json.load(f))
                self.assertTrue(os.path.isfile(os.path.join(folder, name + ".svg")))
                self.assertIn("Report: " + windows_path(report), out)
                self.assertIn(name + ".svg", out)

    def test_the_stand_in_writes_frames_into_a_folder_named_outside_ascii(self):
        folder = self.folder("program")
        for path in (ARGS.program, self.client_library()):
            shutil.copy(path, folder)
        shutil.copytree(ARGS.assets, os.path.join(folder, "assets"))
        scenario = os.path.join(self.scratch, "quit.json")
        with open(scenario, "w", encoding="utf-8") as f:
            json.dump({"start": {"dashboard": True}, "steps": [{"atMs": 600, "events": [700]}]}, f)
        frames = os.path.join(self.scratch, "frames " + "".join(NAMES.values()))
        env = dict(os.environ, GAZE_SIM_SCENARIO=windows_path(scenario), GAZE_SIM_TRACE="",
                   GAZE_SIM_FRAMES=windows_path(frames))
        code, _, err = run([os.path.join(folder, os.path.basename(ARGS.program))], cwd=folder,
                           env=env, timeout=30)
        self.assertEqual(code, 0, err)
        written = os.listdir(frames)
        self.assertIn("contact_sheet.png", written)
        self.assertTrue([n for n in written if n.startswith("frame_")], written)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for name in ("validate", "publish", "bridge", "register", "program", "assets", "wine-run",
                 "scratch"):
        parser.add_argument("--" + name, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
