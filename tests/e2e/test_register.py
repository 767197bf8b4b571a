#!/usr/bin/env python3
"""gaze-overlay-register as a user runs it, against the stand-in runtime, on Linux or under Wine.

Each test lays out a folder as the package has it: the tool, the manifest, assets/ and the client
library, here under a name with a space and letters outside ASCII. Runs get a registry folder of
their own (VR_CONFIG_PATH, where the stand-in runtime keeps registrations), a trace file and,
where a run wants one, a scenario (sim/README.md). A later run sees what an earlier one
registered, as with a real runtime.

Usage: test_register.py --tool EXE --manifest FILE --assets DIR --client-library FILE
                        --scratch DIR [--wine-run WRAPPER] [unittest arguments]
Without --wine-run the stand-in runtime is chosen by the environment (VR_OVERRIDE, VR_LOG_PATH),
as CTest sets it; under Wine the stand-in openvr_api.dll given as --client-library is the runtime.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_program import Run, read_trace  # noqa: E402

ARGS = None
KEY = "gazeoverlay.overlay"
BRIDGE = "gazeoverlay.oscbridge"
PREFIX = "gaze-overlay-register: "
FOLDER = "Gaze \u00dcberblick-\u8996\u7dda"


def windows():
    return ARGS.wine_run is not None


def system_path(path):
    """A path as the tool sees it: Wine's Z: drive under Wine."""
    path = os.path.abspath(path)
    return "Z:" + path.replace("/", "\\") if windows() else path


def stream_lines(data):
    return data.decode("utf-8").replace("\r\n", "\n").splitlines()


class RegisterTest(unittest.TestCase):
    def setUp(self):
        os.makedirs(ARGS.scratch, exist_ok=True)
        self.scratch = tempfile.mkdtemp(prefix="register-", dir=ARGS.scratch)
        self.addCleanup(shutil.rmtree, self.scratch, True)
        self.config = os.path.join(self.scratch, "config")
        os.makedirs(self.config)

    def install(self, name=FOLDER, manifest=None):
        """A package folder; `manifest` replaces the manifest's text, None keeps ours."""
        folder = os.path.join(self.scratch, name)
        os.makedirs(folder)
        shutil.copy(ARGS.tool, folder)
        shutil.copytree(ARGS.assets, os.path.join(folder, "assets"))
        library = "openvr_api.dll" if windows() else "libopenvr_api.so"
        shutil.copy(ARGS.client_library, os.path.join(folder, library))
        target = os.path.join(folder, "gaze-overlay.vrmanifest")
        if manifest is None:
            shutil.copy(ARGS.manifest, target)
        else:
            with open(target, "w", encoding="utf-8") as f:
                f.write(manifest)
        return folder

    def manifest_of(self, folder):
        return system_path(os.path.join(folder, "gaze-overlay.vrmanifest"))

    def run_tool(self, folder, *args, scenario=None):
        files = tempfile.mkdtemp(prefix="files-", dir=self.scratch)
        trace = os.path.join(files, "trace.jsonl")
        env = dict(os.environ, VR_CONFIG_PATH=system_path(self.config),
                   GAZE_SIM_TRACE=system_path(trace), GAZE_SIM_SCENARIO="")
        if scenario is not None:
            with open(os.path.join(files, "scenario.json"), "w", encoding="utf-8") as f:
                json.dump(scenario, f)
            env["GAZE_SIM_SCENARIO"] = system_path(os.path.join(files, "scenario.json"))
        tool = os.path.join(folder, os.path.basename(ARGS.tool))
        command = [ARGS.wine_run, tool] if windows() else [tool]
        try:
            done = subprocess.run([*command, *args], cwd=self.scratch, env=env,
                                  stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        except subprocess.TimeoutExpired:
            raise AssertionError("the tool did not end within 60 s")
        return Run(done.returncode, stream_lines(done.stdout), stream_lines(done.stderr),
                   read_trace(trace))

    def args_of(self, run, method):
        return [json.loads("[%s]" % c["args"]) for c in run.calls(method)]

    def assert_runtime_status(self, run, installed, auto_launch):
        yes = {True: "yes", False: "no"}
        self.assertIn("%s registered with the VR runtime: %s" % (KEY, yes[installed])
                      + ("" if installed else " (run gaze-overlay-register)"), run.out)
        self.assertIn("%s starts with the VR runtime: %s" % (KEY, yes[auto_launch]), run.out)

    def assert_status_problems(self, run, problems):
        """The run's problem lines are `problems` (each the start of one), apart from the gaze
        block, which another test's producer may hold; the exit code says whether there were
        any."""
        found = [o[len("problem: "):] for o in run.out if o.startswith("problem: ")
                 and not o.startswith("problem: the gaze block")]
        self.assertEqual(len(found), len(problems), run.out)
        for line, start in zip(found, problems):
            self.assertTrue(line.startswith(start), (line, start))
        gaze_block_missing = any(o.startswith("problem: the gaze block") for o in run.out)
        self.assertEqual(run.code, 1 if problems or gaze_block_missing else 0, run.out)
        self.assertEqual(run.err, [])

    def command(self, folder, *options):
        """The tool of `folder` as the tool writes a command that runs it."""
        return " ".join(['"%s"' % system_path(os.path.join(folder, os.path.basename(ARGS.tool))),
                         *options])


class Registration(RegisterTest):
    def test_register_then_a_later_status_sees_it_then_remove(self):
        folder = self.install()
        manifest = self.manifest_of(folder)

        before = self.run_tool(folder, "--status")
        self.assertEqual((before.code, before.err), (1, []), "not registered is a problem")
        self.assert_runtime_status(before, False, False)

        done = self.run_tool(folder)
        self.assertEqual((done.code, done.err), (0, []), done.out)
        self.assertTrue(done.out[0].startswith("Registered %s with the VR runtime from %s"
                                               % (KEY, manifest)), done.out)
        self.assertIn("startup overlay apps", done.out[1])
        self.assertEqual([c["args"].split(", ")[0] for c in done.calls("Init")],
                         ["VRApplication_Utility"])
        self.assertEqual(self.args_of(done, "AddApplicationManifest"), [[manifest, False]])
        # The bridge is registered too, but the runtime starts it only when asked to.
        self.assertEqual(self.args_of(done, "SetApplicationAutoLaunch"),
                         [[KEY, True], [BRIDGE, False]])
        self.assertEqual(done.methods()[-1], "Cleanup")
        self.assertFalse([c for c in done.trace if c["unexpected"]])

        status = self.run_tool(folder, "--status")
        self.assert_status_problems(status, [])
        self.assert_runtime_status(status, True, True)
        for line in ("ok: the manifest %s is readable" % manifest,
                     "ok: assets/gaze_cursor.png is a PNG picture",
                     "ok: assets/gaze_target.png is a PNG picture",
                     "ok: the OpenVR client library",
                     "ok: the registration points to this folder, %s" % system_path(folder),
                     "ok: the VR runtime starts gaze-overlay in %s; it finds its pictures from "
                     "there" % system_path(folder)):
            self.assertTrue(any(o.startswith(line) for o in status.out), (line, status.out))

        removed = self.run_tool(folder, "--remove")
        self.assertEqual((removed.code, removed.err), (0, []))
        self.assertEqual(removed.out, ["Removed %s from the VR runtime; it no longer starts "
                                       "gaze-overlay." % KEY])
        self.assertEqual(self.args_of(removed, "SetApplicationAutoLaunch"),
                         [[BRIDGE, False], [KEY, False]])
        self.assertEqual(self.args_of(removed, "RemoveApplicationManifest"), [[manifest]])
        self.assert_runtime_status(self.run_tool(folder, "--status"), False, False)

        again = self.run_tool(folder, "--remove")
        self.assertEqual((again.code, again.err), (0, []))
        self.assertIn("nothing to remove", again.out[0])

    def test_a_second_copy_registers_in_its_place_and_the_old_copy_cannot_remove_it(self):
        old = self.install("old")
        self.assertEqual(self.run_tool(old).code, 0)
        new = self.install("new")
        self.assertEqual(self.run_tool(new).code, 0)
        self.assertEqual(self.args_of(self.run_tool(new, "--status"), "GetApplicationAutoLaunch"),
                         [[KEY], [BRIDGE]])
        self.assert_status_problems(self.run_tool(old, "--status"), [
            "the registration points to another folder, %s, not to this one, %s: registering "
            "again from here replaces it: run %s" % (system_path(new), system_path(old),
                                                     self.command(old))])

        stale = self.run_tool(old, "--remove")
        self.assertEqual(stale.code, 1)
        self.assertEqual(stale.err, [PREFIX + "starting with the runtime is off, but %s is still "
                                     "registered from another folder, %s: run %s"
                                     % (KEY, system_path(new), self.command(new, "--remove"))])
        self.assertEqual(self.run_tool(new, "--remove").code, 0)
        self.assert_runtime_status(self.run_tool(new, "--status"), False, False)

    def test_a_runtime_that_does_not_say_where_it_starts_the_program_is_not_a_problem(self):
        # The stand-in answers no binary path for a manifest that names none.
        folder = self.install(manifest=json.dumps({"applications": [
            {"app_key": KEY, "launch_type": "binary", "is_dashboard_overlay": True}]}))
        self.assertEqual(self.run_tool(folder).code, 0)
        status = self.run_tool(folder, "--status")
        self.assert_status_problems(status, [])
        self.assertIn("the VR runtime does not say where it starts gaze-overlay: "
                      "VRApplicationError_PropertyNotSet", status.out)

    def test_a_moved_folder_is_named_with_the_command_that_mends_it(self):
        old = self.install("old")
        self.assertEqual(self.run_tool(old).code, 0)
        new = os.path.join(self.scratch, FOLDER)
        os.rename(old, new)

        status = self.run_tool(new, "--status")
        self.assert_runtime_status(status, True, True)
        self.assert_status_problems(status, [
            "the registration points to %s, which is gone, not to this folder, %s: registering "
            "again from here replaces it: run %s" % (system_path(old), system_path(new),
                                                     self.command(new)),
            "the VR runtime starts gaze-overlay in %s; from there it finds no "
            "assets/gaze_cursor.png and assets/gaze_target.png" % system_path(old)])

        removed = self.run_tool(new, "--remove")
        self.assertEqual(removed.code, 1)
        self.assertEqual(removed.err, [
            PREFIX + "starting with the runtime is off, but %s is still registered from %s, "
            "which is gone: run %s to take the registration over, then %s"
            % (KEY, system_path(old), self.command(new), self.command(new, "--remove"))])

        self.assertEqual(self.run_tool(new).code, 0, "the command the status gave")
        mended = self.run_tool(new, "--status")
        self.assert_status_problems(mended, [])
        self.assertIn("ok: the registration points to this folder, %s" % system_path(new),
                      mended.out)


class Refusals(RegisterTest):
    def test_each_refusal_is_one_line_and_exit_code_1(self):
        no_runtime = {"start": {"initError": "VRInitError_Init_HmdNotFound"}}
        other_key = json.dumps({"applications": [{"app_key": "gazeoverlay.other",
                                                  "launch_type": "binary",
                                                  "is_dashboard_overlay": True}]})
        not_overlay = json.dumps({"applications": [{"app_key": KEY, "launch_type": "binary",
                                                    "is_dashboard_overlay": False}]})
        taken_back = "nothing was registered: the manifest %s was taken back"
        rows = [
            ("no runtime", None, no_runtime,
             ["cannot reach the VR runtime: Hmd Not Found (108) (the VR runtime must be "
              "installed and started)"]),
            ("manifest names another key", other_key, None,
             ["the VR runtime refused SetApplicationAutoLaunch: "
              "VRApplicationError_UnknownApplication (the manifest must name the key %s exactly)"
              % KEY, taken_back]),
            ("manifest is not a dashboard overlay", not_overlay, None,
             ["the VR runtime refused SetApplicationAutoLaunch: "
              "VRApplicationError_InvalidApplication (the manifest must declare "
              "\"is_dashboard_overlay\": true)", taken_back]),
            ("manifest is not JSON", "{\"applications\": [", None,
             ["the VR runtime refused AddApplicationManifest: VRApplicationError_InvalidManifest"]),
        ]
        for i, (what, manifest, scenario, lines) in enumerate(rows):
            with self.subTest(what):
                folder = self.install("row%d" % i, manifest)
                run = self.run_tool(folder, scenario=scenario)
                self.assertEqual(run.code, 1)
                self.assertEqual(run.err, [PREFIX + line.replace("%s", self.manifest_of(folder))
                                           for line in lines])
                self.assertEqual(run.out, [])
                # Whatever the runtime took is given back: a later run finds nothing registered.
                if run.calls("AddApplicationManifest"):
                    after = self.run_tool(folder, "--status")
                    self.assertEqual(after.code, 1)
                    self.assert_runtime_status(after, False, False)
                    self.assertEqual(self.args_of(after, "IsApplicationInstalled"),
                                     [[KEY], [BRIDGE]])
                    with open(os.path.join(self.config, "vrsim_applications.json"),
                              encoding="utf-8") as f:
                        self.assertEqual(json.load(f)["applications"], [])

    def test_a_manifest_without_our_key_leaves_a_registration_from_elsewhere_alone(self):
        good = self.install("good")
        self.assertEqual(self.run_tool(good).code, 0)
        other_key = json.dumps({"applications": [{"app_key": "gazeoverlay.other",
                                                  "binary_path_linux": "gaze-overlay",
                                                  "binary_path_windows": "gaze-overlay.exe",
                                                  "is_dashboard_overlay": True}]})
        other = self.install("other", other_key)
        run = self.run_tool(other)
        self.assertEqual(run.code, 1)
        self.assertEqual(run.err, [
            PREFIX + "the manifest %s does not register %s, which stays registered from %s (the "
            "manifest must name the key %s exactly)" % (self.manifest_of(other), KEY,
                                                        system_path(good), KEY),
            PREFIX + "nothing was registered: the manifest %s was taken back"
            % self.manifest_of(other)])
        self.assertEqual(run.calls("SetApplicationAutoLaunch"), [])
        with open(os.path.join(self.config, "vrsim_applications.json"), encoding="utf-8") as f:
            self.assertEqual([(a["app_key"], a["manifest"], a["auto_launch"])
                              for a in json.load(f)["applications"]],
                             [(KEY, self.manifest_of(good), True),
                              (BRIDGE, self.manifest_of(good), False)])

    def test_a_missing_manifest_is_named_before_the_runtime_is_asked(self):
        rows = [("missing", os.remove, "is missing: keep it beside"),
                ("a folder", lambda path: (os.remove(path), os.mkdir(path)),
                 "is a folder, not a file: keep the manifest file beside")]
        for i, (what, spoil, words) in enumerate(rows):
            with self.subTest(what):
                folder = self.install("row%d" % i)
                spoil(os.path.join(folder, "gaze-overlay.vrmanifest"))
                run = self.run_tool(folder)
                self.assertEqual(run.code, 1)
                self.assertEqual(run.err, [PREFIX + "the manifest %s %s gaze-overlay-register, as "
                                           "the package has it" % (self.manifest_of(folder), words)])
                self.assertEqual(run.trace, [])

    def test_status_without_a_runtime_still_checks_the_files(self):
        folder = self.install()
        os.remove(os.path.join(folder, "assets", "gaze_target.png"))
        run = self.run_tool(folder, "--status",
                            scenario={"start": {"initError": "VRInitError_Init_HmdNotFound"}})
        self.assertEqual(run.code, 1)
        self.assertTrue(any(o.startswith("problem: assets/gaze_target.png is missing")
                            for o in run.out), run.out)
        self.assertEqual(run.err, [PREFIX + "cannot reach the VR runtime: Hmd Not Found (108) (the "
                                   "VR runtime must be installed and started)"])

    def test_bad_arguments_give_the_reason_a_pointer_to_the_help_and_exit_code_2(self):
        folder = self.install()
        run = self.run_tool(folder, "--remove", "--status")
        self.assertEqual(run.code, 2)
        self.assertEqual(run.err, [PREFIX + "--remove excludes --status",
                                   "Try gaze-overlay-register --help"])
        self.assertEqual(run.trace, [])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for name in ("tool", "manifest", "assets", "client-library", "scratch"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--wine-run")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
