#!/usr/bin/env python3
"""gaze-overlay and gaze-osc-bridge started with the VR runtime and ended by its quit, on Linux
or under Wine.

A folder laid out as the package has it is registered with gaze-overlay-register; the stand-in
runtime's session (vrsim-session, sim/README.md) then starts what is registered to start with it,
as a runtime does, and quits when its standard input ends. Each run has its own registry and log
folders (VR_CONFIG_PATH, VR_LOG_PATH); the session writes each program's output and trace there.

Usage: test_autostart.py --overlay EXE --bridge EXE --register EXE --session EXE --manifest FILE
                         --assets DIR --scratch DIR [--client-library FILE] [--wine-run WRAPPER]
                         [unittest arguments]
"""

import argparse
import fcntl
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_program import BLOCK_LOCK_PATH, expect_no_unexpected_calls, read_trace  # noqa: E402
from test_tool_start import osc_message, remove_block  # noqa: E402

ARGS = None
OVERLAY = "gazeoverlay.overlay"
BRIDGE = "gazeoverlay.oscbridge"
# Wine's first start in a fresh prefix takes seconds; a bound for every wait below.
PATIENCE_S = 60


def windows():
    return ARGS.wine_run is not None


def system_path(path):
    path = os.path.abspath(path)
    return "Z:" + path.replace("/", "\\") if windows() else path


def text_lines(data):
    return data.decode("utf-8", "replace").replace("\r\n", "\n").splitlines()


def free_udp_port():
    """A port nobody listens on now, chosen by the system (no fixed port)."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(condition, seconds=PATIENCE_S):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


class AutostartTest(unittest.TestCase):
    def setUp(self):
        # The bridge makes the block, whose name is one per machine: other test runs wait.
        self.lock = open(BLOCK_LOCK_PATH, "a")
        fcntl.flock(self.lock, fcntl.LOCK_EX)
        self.addCleanup(self.lock.close)
        if not windows():
            remove_block()  # one a killed producer left behind, under the lock
        os.makedirs(ARGS.scratch, exist_ok=True)
        self.scratch = tempfile.mkdtemp(prefix="autostart-", dir=ARGS.scratch)
        self.addCleanup(shutil.rmtree, self.scratch, True)
        self.config = os.path.join(self.scratch, "config")
        self.logs = os.path.join(self.scratch, "logs")
        os.makedirs(self.config)
        os.makedirs(self.logs)
        self.folder = os.path.join(self.scratch, "Gaze \u00dcberblick")
        os.makedirs(self.folder)
        for program in (ARGS.overlay, ARGS.bridge, ARGS.register):
            shutil.copy(program, self.folder)
        if ARGS.client_library:
            shutil.copy(ARGS.client_library, self.folder)
        shutil.copytree(ARGS.assets, os.path.join(self.folder, "assets"))
        shutil.copy(ARGS.manifest, self.folder)
        self.env = dict(os.environ, VR_CONFIG_PATH=system_path(self.config),
                        VR_LOG_PATH=system_path(self.logs), GAZE_SIM_SCENARIO="",
                        GAZE_SIM_TRACE="")

    def command(self, program, *args):
        return [ARGS.wine_run, program, *args] if windows() else [program, *args]

    def register(self, *args):
        tool = os.path.join(self.folder, os.path.basename(ARGS.register))
        done = subprocess.run(self.command(tool, *args), cwd=self.scratch, env=self.env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=PATIENCE_S)
        return done.returncode, text_lines(done.stdout), text_lines(done.stderr)

    def start_session(self):
        session = subprocess.Popen(self.command(ARGS.session), cwd=self.scratch, env=self.env,
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        def end():
            if session.poll() is None:
                session.kill()
                session.wait()
            for stream in (session.stdin, session.stdout, session.stderr):
                stream.close()
        self.addCleanup(end)
        return session

    def quit_session(self, session):
        """Ends the session as a user quits the runtime; its exit code and lines."""
        try:
            out, err = session.communicate(input=b"\n", timeout=PATIENCE_S)
        except subprocess.TimeoutExpired:
            session.kill()
            raise AssertionError("the session did not end after its quit")
        return session.returncode, text_lines(out), text_lines(err)

    def output_of(self, key):
        path = os.path.join(self.logs, key + ".txt")
        if not os.path.exists(path):
            return []
        with open(path, "rb") as f:
            return text_lines(f.read())

    def trace_of(self, key):
        try:
            return read_trace(os.path.join(self.logs, key + ".trace.jsonl"))
        except json.JSONDecodeError:  # a line being written
            return []

    def set_auto_launch_in_registry(self, key, on):
        """What switching a program off among the runtime's startup apps does."""
        path = os.path.join(self.config, "vrsim_applications.json")
        with open(path, encoding="utf-8") as f:
            registry = json.load(f)
        for app in registry["applications"]:
            if app["app_key"] == key:
                app["auto_launch"] = on
        with open(path, "w", encoding="utf-8") as f:
            json.dump(registry, f)


class Autostart(AutostartTest):
    def test_one_registration_then_the_runtime_starts_both_and_its_quit_ends_both(self):
        port = free_udp_port()
        code, out, err = self.register("--with-bridge", "--listen", "127.0.0.1:%d" % port)
        self.assertEqual((code, err), (0, []), out)
        options = os.path.join(self.folder, "gaze-osc-bridge.options")
        self.assertIn("The runtime also starts gaze-osc-bridge, with the options saved in %s: "
                      "--listen 127.0.0.1:%d." % (system_path(options), port), out)

        session = self.start_session()
        self.assertTrue(wait_for(lambda: any(
            line.startswith("gaze-osc-bridge: listening on 127.0.0.1:%d" % port)
            for line in self.output_of(BRIDGE))), self.output_of(BRIDGE))
        self.assertTrue(wait_for(lambda: len([c for c in self.trace_of(OVERLAY)
                                              if c["method"] == "CreateOverlay"]) == 2))

        code, out, err = self.register("--status")
        self.assertIn("gaze-osc-bridge starts with the VR runtime: yes", out)
        self.assertIn("ok: gaze-osc-bridge's saved options %s: --listen 127.0.0.1:%d"
                      % (system_path(options), port), out)
        self.assertIn("gaze-osc-bridge runs: yes", out)
        self.assertIn("gaze-osc-bridge has received no gaze yet: is the hub sending to the port "
                      "it listens on?", out)
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as hub:
            def received():
                hub.sendto(osc_message("/tracking/eye/CenterVec", 0.0, 0.0, 1.0),
                           ("127.0.0.1", port))
                return any(line.startswith("gaze-osc-bridge has received a gaze: ")
                           for line in self.register("--status")[1])
            self.assertTrue(wait_for(received))

        code, out, err = self.quit_session(session)
        self.assertEqual(code, 0, (out, err))
        for key in (OVERLAY, BRIDGE):
            self.assertIn("vrsim-session: %s ended with exit code 0" % key, out)
        bridge_out = self.output_of(BRIDGE)
        self.assertEqual(bridge_out[0], "gaze-osc-bridge: started with the VR runtime; it ends "
                                        "when the runtime quits")
        self.assertEqual(bridge_out[-2:], ["gaze-osc-bridge: stopped; the shared block is released",
                                           "gaze-osc-bridge: the VR runtime quit"])

        bridge = self.trace_of(BRIDGE)
        self.assertEqual(bridge[0]["method"], "Init")
        self.assertTrue(bridge[0]["args"].startswith("VRApplication_Background"), bridge[0])
        self.assertIn({"method": "PollNextEvent", "result": "700"},
                      [{"method": c["method"], "result": c["result"]} for c in bridge])
        self.assertEqual([c["method"] for c in bridge][-2:], ["AcknowledgeQuit_Exiting", "Cleanup"])
        overlay = self.trace_of(OVERLAY)
        self.assertTrue([c for c in overlay
                         if c["method"] == "PollNextOverlayEvent" and c["result"] == "700"])
        for trace in (bridge, overlay):
            expect_no_unexpected_calls(trace)
        code, out, err = self.register("--status")
        self.assertIn("gaze-osc-bridge runs: no", out)

    def test_a_later_registration_keeps_the_choices_and_without_bridge_forgets_them(self):
        code, out, err = self.register("--with-bridge", "--listen", "127.0.0.1:%d"
                                       % free_udp_port())
        self.assertEqual((code, err), (0, []), out)
        # The user switches gaze-overlay off in the runtime's settings; an installer registers
        # the folder again.
        self.set_auto_launch_in_registry(OVERLAY, False)
        code, out, err = self.register("--update")
        self.assertEqual((code, err), (0, []), out)
        self.assertIn("starting gaze-overlay with the runtime stays off, as it was.", out[0])
        status = self.register("--status")[1]
        self.assertIn("%s starts with the VR runtime: no" % OVERLAY, status)
        self.assertIn("gaze-osc-bridge starts with the VR runtime: yes", status)

        # Registering by hand turns gaze-overlay on again; the bridge stays as saved.
        self.assertEqual(self.register()[0], 0)
        status = self.register("--status")[1]
        self.assertIn("%s starts with the VR runtime: yes" % OVERLAY, status)
        self.assertIn("gaze-osc-bridge starts with the VR runtime: yes", status)

        code, out, err = self.register("--without-bridge")
        self.assertEqual((code, err), (0, []), out)
        self.assertFalse(os.path.exists(os.path.join(self.folder, "gaze-osc-bridge.options")))
        session = self.start_session()
        code, out, err = self.quit_session(session)
        self.assertEqual(code, 0, out)
        started = [line for line in out if line.startswith("vrsim-session: started ")]
        self.assertEqual(len(started), 1, out)
        self.assertTrue(started[0].startswith("vrsim-session: started %s " % OVERLAY), out)

    def test_the_bridge_started_for_a_runtime_that_does_not_run_ends_and_says_why(self):
        bridge = os.path.join(self.folder, os.path.basename(ARGS.bridge))
        done = subprocess.run(self.command(bridge, "--with-runtime", "--listen",
                                           "127.0.0.1:%d" % free_udp_port()),
                              cwd=self.scratch, env=self.env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=PATIENCE_S)
        err = text_lines(done.stderr)
        self.assertEqual(done.returncode, 1, err)
        self.assertTrue(err[0].startswith("gaze-osc-bridge: no saved options at "), err)
        self.assertTrue(err[1].startswith("gaze-osc-bridge: started with the VR runtime "
                                          "(--with-runtime), but it cannot be reached: "), err)
        self.assertTrue(err[1].endswith("; ending"), err)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for name in ("overlay", "bridge", "register", "session", "manifest", "assets", "scratch"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--client-library")
    parser.add_argument("--wine-run")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
