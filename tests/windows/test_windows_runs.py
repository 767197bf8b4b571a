#!/usr/bin/env python3
"""Windows programs under Wine where a user meets the seams: the consoles of the register tool and
of gaze-validate, and the stand-in runtime's settings a test or a demo gives it.

Console starts gaze-overlay-register in a folder named outside ASCII, as a double-click, a command
prompt and a redirected run start it. It runs there without its manifest, so it ends at once with a
line that names the folder, before it needs a runtime. A console is Wine's own on a pseudo
terminal: what the tool shows there reaches the terminal as UTF-8, and a console attached to
nothing but the tool is the one a double-click makes.

StandIn runs the program and the register tool against the stand-in openvr_api.dll with settings
outside ASCII and with frames on.

Usage: test_windows_runs.py --register EXE --validate EXE --program EXE --dll DLL --manifest FILE
                            --assets DIR --wine-run WRAPPER --scratch DIR [unittest arguments]
"""

import argparse
import fcntl
import json
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time
import tty
import unittest

ARGS = None

FOLDER = "t\u00eate-\u00fcberpr\u00fcfung-\u8996\u7dda"
PAUSE_LINE = "Press Enter to close"
QUIT_SOON = [{"atMs": 600, "events": [700]}]


def windows_path(path):
    """The Unix path as Wine's Z: drive shows it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class WineRun(unittest.TestCase):
    def setUp(self):
        os.makedirs(ARGS.scratch, exist_ok=True)
        self.scratch = tempfile.mkdtemp(prefix="runs-", dir=ARGS.scratch)
        self.addCleanup(shutil.rmtree, self.scratch, True)

    def folder(self, *files, name=FOLDER):
        """A folder named outside ASCII holding the given files and the client library."""
        folder = os.path.join(self.scratch, name)
        os.makedirs(folder)
        for path in (ARGS.dll, *files):
            shutil.copy(path, folder)
        return folder

    def tool_in(self, folder):
        return os.path.join(folder, os.path.basename(ARGS.register))


def on_terminal(command, cwd, stderr=None, answer=b"\r", timeout=60, env=None):
    """Runs `command` on a new pseudo terminal; once it shows the pause line, types `answer`.
    Returns its exit code, what the terminal showed (decoded as UTF-8) and whether it paused."""
    master, slave = pty.openpty()
    # Raw from the start, as Wine's console sets it: typed early, Enter must stay a carriage
    # return rather than become the line feed a cooked terminal makes of it.
    tty.setraw(slave)
    # Wide enough that no line of the tool's wraps.
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 400, 0, 0))
    process = subprocess.Popen(command, cwd=cwd, stdin=slave, stdout=slave,
                               stderr=stderr if stderr is not None else slave,
                               start_new_session=True, env=env)
    os.close(slave)
    shown = b""
    paused = False
    deadline = time.monotonic() + timeout
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 0.2)
            if ready:
                try:
                    chunk = os.read(master, 4096)
                except OSError:  # the terminal's other side is closed: everything was read
                    break
                if not chunk:
                    break
                shown += chunk
                if not paused and PAUSE_LINE in screen_text(shown):
                    paused = True
                    os.write(master, answer)
            elif process.poll() is not None:
                break
        else:
            process.kill()
            raise AssertionError("the tool did not end within %d s; it showed %r"
                                 % (timeout, shown))
        code = process.wait(timeout=timeout)
    finally:
        os.close(master)
        if process.poll() is None:
            process.kill()
            process.wait()
    return code, screen_text(shown), paused


def screen_text(shown):
    """What a terminal shows of Wine's console output: its cursor moves made spaces, its other
    control sequences and carriage returns dropped; bytes that are not UTF-8 become U+FFFD."""
    text = shown.decode("utf-8", "replace")
    text = re.sub(r"\x1b\[(\d*)C", lambda m: " " * int(m.group(1) or 1), text)
    return re.sub(r"\x1b\[[0-9;?]*[A-Za-z]|\r", "", text)


class Console(WineRun):
    def test_the_tool_waits_for_enter_only_in_a_console_of_its_own(self):
        folder = self.folder(ARGS.register)
        tool = self.tool_in(folder)
        rows = [
            # (how it is started, the command, whether it asks for Enter)
            ("alone in a console, as a double-click starts it", [ARGS.wine_run, tool], True),
            ("from a command prompt, which shares the console",
             [ARGS.wine_run, "cmd", "/c", windows_path(tool)], False),
        ]
        for what, command, pauses in rows:
            with self.subTest(what):
                code, shown, paused = on_terminal(command, cwd=folder)
                self.assertEqual(code, 1, shown)
                self.assertIn("gaze-overlay.vrmanifest", shown)
                self.assertEqual(paused, pauses, shown)

        with self.subTest("with no console at all, its streams redirected"):
            done = subprocess.run([ARGS.wine_run, tool], cwd=folder, stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=60)
            self.assertEqual(done.returncode, 1, done.stderr)
            self.assertNotIn(PAUSE_LINE.encode(), done.stdout + done.stderr)

    def test_gaze_validate_in_a_console_of_its_own_waits_for_enter_after_its_last_line(self):
        folder = self.folder(ARGS.validate)
        scenario = os.path.join(self.scratch, "scenario.json")
        with open(scenario, "w", encoding="utf-8") as f:
            json.dump({"start": {"initError": "VRInitError_Init_HmdNotFound"}, "steps": []}, f)
        env = dict(os.environ, GAZE_SIM_SCENARIO=windows_path(scenario), GAZE_SIM_TRACE="")
        code, shown, paused = on_terminal(
            [ARGS.wine_run, os.path.join(folder, os.path.basename(ARGS.validate))], cwd=folder,
            env=env)
        self.assertEqual((code, paused), (1, True), shown)
        self.assertIn("gaze-validate: ", shown)  # its line before the pause, whichever it is

    def test_a_path_outside_ascii_reaches_the_console_and_a_redirected_stream_as_utf8(self):
        folder = self.folder(ARGS.register)
        tool = self.tool_in(folder)
        code, shown, _ = on_terminal([ARGS.wine_run, tool], cwd=folder)
        self.assertEqual(code, 1, shown)
        self.assertIn(FOLDER, shown)

        # The console shows the pause; the error line goes to a file, byte for byte UTF-8.
        err_path = os.path.join(self.scratch, "err.txt")
        with open(err_path, "wb") as err:
            code, shown, paused = on_terminal([ARGS.wine_run, tool], cwd=folder, stderr=err)
        self.assertEqual((code, paused), (1, True), shown)
        with open(err_path, "rb") as f:
            written = f.read()
        self.assertIn(("\\" + FOLDER + "\\gaze-overlay.vrmanifest").encode("utf-8"), written)


class StandIn(WineRun):
    def test_registrations_kept_in_a_config_folder_named_outside_ascii(self):
        folder = self.folder(ARGS.register, ARGS.manifest)
        shutil.copytree(ARGS.assets, os.path.join(folder, "assets"))
        config = os.path.join(self.scratch, "config " + FOLDER)
        os.makedirs(config)
        env = dict(os.environ, VR_CONFIG_PATH=windows_path(config), GAZE_SIM_SCENARIO="",
                   GAZE_SIM_TRACE="")
        done = subprocess.run([ARGS.wine_run, self.tool_in(folder)], cwd=folder, env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr.decode("utf-8", "replace"))
        with open(os.path.join(config, "vrsim_applications.json"), encoding="utf-8") as f:
            manifests = {app["app_key"]: app["manifest"] for app in json.load(f)["applications"]}
        manifest = windows_path(os.path.join(folder, "gaze-overlay.vrmanifest"))
        self.assertEqual(manifests, {"gazeoverlay.overlay": manifest,
                                     "gazeoverlay.oscbridge": manifest})

    def test_with_frames_on_the_program_ends_at_the_quit_event_with_its_frames(self):
        folder = self.folder(ARGS.program)
        shutil.copytree(ARGS.assets, os.path.join(folder, "assets"))
        frames = os.path.join(self.scratch, "frames")
        scenario = os.path.join(self.scratch, "scenario.json")
        with open(scenario, "w", encoding="utf-8") as f:
            json.dump({"start": {"dashboard": True}, "steps": QUIT_SOON}, f)
        env = dict(os.environ, GAZE_SIM_SCENARIO=windows_path(scenario), GAZE_SIM_TRACE="",
                   GAZE_SIM_FRAMES=windows_path(frames))
        try:
            done = subprocess.run([ARGS.wine_run, os.path.join(folder, "gaze-overlay.exe")],
                                  cwd=folder, env=env, stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=30)
        except subprocess.TimeoutExpired:
            raise AssertionError("the program did not end within 30 s of its start")
        self.assertEqual(done.returncode, 0, done.stderr)
        written = os.listdir(frames)
        self.assertIn("contact_sheet.png", written)
        self.assertTrue([name for name in written if name.startswith("frame_")], written)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for name in ("register", "validate", "program", "dll", "manifest", "assets", "wine-run",
                 "scratch"):
        parser.add_argument("--" + name, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
