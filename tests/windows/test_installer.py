#!/usr/bin/env python3
"""The per-user Windows installer, under Wine, in a fresh prefix of its own.

The test lays out a folder as the Windows ZIP holds it, from this build's programs and with the
stand-in openvr_api.dll as the runtime, builds the installer from it with scripts/build-installer,
and installs silently (/S): first while the runtime refuses every connection (the installer goes
on and says so), then with it. It checks the files, the Apps-list entry, the Start menu and the
registration; the stand-in runtime's session then starts gaze-overlay from the installed folder.
A newer version installed over it keeps the user's choices; the silent uninstall leaves no
registration and no program files, and the logs.

Usage: test_installer.py --program EXE ... --dll FILE --session EXE --source DIR --version X.Y.Z
                         --wine WINE64 --wineserver WINESERVER --scratch DIR [unittest arguments]
"""

import argparse
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

ARGS = None
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\gaze-overlay"
PATIENCE_S = 120


def text_lines(data):
    return data.decode("utf-8", "replace").replace("\r\n", "\n").splitlines()


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Installer(unittest.TestCase):
    def setUp(self):
        if shutil.which("makensis") is None:
            self.fail("makensis is missing: run scripts/setup-windows")
        os.makedirs(ARGS.scratch, exist_ok=True)
        self.scratch = tempfile.mkdtemp(prefix="installer-", dir=ARGS.scratch)
        self.config = os.path.join(self.scratch, "config")
        self.logs = os.path.join(self.scratch, "logs")
        os.makedirs(self.config)
        os.makedirs(self.logs)
        self.prefix = os.path.join(self.scratch, "prefix")
        self.env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        self.env.update(WINEPREFIX=self.prefix, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=", VR_CONFIG_PATH=windows_path(self.config),
                        VR_LOG_PATH=windows_path(self.logs), GAZE_SIM_SCENARIO="",
                        GAZE_SIM_TRACE="")
        self.addCleanup(self.end_wine)
        self.addCleanup(shutil.rmtree, self.scratch, True)
        # A fresh prefix, made once before the first program: the installer must not rely on
        # anything a used one holds.
        self.wine("wineboot")

    def end_wine(self):
        subprocess.run([ARGS.wineserver, "-k"], env=self.env, capture_output=True)

    def wine(self, *args, env_extra=None, wait_all=False):
        """Runs a Windows program in the prefix: exit code, lines of output and errors. With
        `wait_all`, also waits for every process it left (an uninstaller runs on from a copy)."""
        env = dict(self.env, **(env_extra or {}))
        done = subprocess.run([ARGS.wine, *args], env=env, cwd=self.scratch,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=PATIENCE_S)
        if wait_all:
            subprocess.run([ARGS.wineserver, "-w"], env=env, timeout=PATIENCE_S)
        return done.returncode, text_lines(done.stdout), text_lines(done.stderr)

    def user_folder(self):
        (folder,) = glob.glob(os.path.join(self.prefix, "drive_c", "users", "*", "AppData"))
        return folder

    def installed(self, *parts):
        return os.path.join(self.user_folder(), "Local", "Programs", "gaze-overlay", *parts)

    def start_menu(self):
        return os.path.join(self.user_folder(), "Roaming", "Microsoft", "Windows", "Start Menu",
                            "Programs", "Gaze Overlay")

    def build_installer(self, version):
        package = os.path.join(self.scratch, "package-%s" % version, "gaze-overlay")
        os.makedirs(package)
        for program in ARGS.program:
            shutil.copy(program, package)
        shutil.copy(ARGS.dll, os.path.join(package, "openvr_api.dll"))
        shutil.copy(os.path.join(ARGS.source, "app", "gaze-overlay.vrmanifest"), package)
        shutil.copytree(os.path.join(ARGS.source, "assets"), os.path.join(package, "assets"),
                        ignore=shutil.ignore_patterns("*.py"))
        shutil.copy(os.path.join(ARGS.source, "LICENSE"), os.path.join(package, "LICENSE.txt"))
        shutil.copy(os.path.join(ARGS.source, "package", "quick_start.txt"),
                    os.path.join(package, "QUICKSTART.txt"))
        setup = os.path.join(self.scratch, "gaze-overlay-%s-win64-setup.exe" % version)
        done = subprocess.run([os.path.join(ARGS.source, "scripts", "build-installer"), package,
                               version, setup], env=dict(os.environ, GAZE_INSTALLER_COMPRESSOR="zlib"),
                              capture_output=True, text=True, timeout=PATIENCE_S)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        return setup, sorted(os.path.relpath(os.path.join(d, f), package)
                             for d, _, files in os.walk(package) for f in files)

    def registry(self):
        path = os.path.join(self.config, "vrsim_applications.json")
        if not os.path.exists(path):
            return {}
        with open(path, encoding="utf-8") as f:
            return {a["app_key"]: a for a in json.load(f)["applications"]}

    def set_auto_launch(self, key, on):
        path = os.path.join(self.config, "vrsim_applications.json")
        with open(path, encoding="utf-8") as f:
            registry = json.load(f)
        for app in registry["applications"]:
            if app["app_key"] == key:
                app["auto_launch"] = on
        with open(path, "w", encoding="utf-8") as f:
            json.dump(registry, f)

    def uninstall_entry(self):
        code, out, _ = self.wine("reg", "query", UNINSTALL_KEY)
        return {line.split()[0]: line.split(None, 2)[2] for line in out
                if line.startswith("    ") and len(line.split(None, 2)) == 3} if code == 0 else None

    def test_install_start_with_the_runtime_upgrade_and_uninstall(self):
        setup, files = self.build_installer(ARGS.version)

        # No runtime takes the registration: the files are installed all the same.
        no_runtime = os.path.join(self.scratch, "no_runtime.json")
        with open(no_runtime, "w", encoding="utf-8") as f:
            json.dump({"start": {"initError": "VRInitError_Init_InstallationNotFound"}}, f)
        code, _, _ = self.wine(setup, "/S", env_extra={"GAZE_SIM_SCENARIO": windows_path(no_runtime)})
        self.assertEqual(code, 0)
        self.assertEqual(self.registry(), {})
        for name in files + ["uninstall.exe"]:
            self.assertTrue(os.path.isfile(self.installed(name)), name)

        code, _, _ = self.wine(setup, "/S")
        self.assertEqual(code, 0)
        folder = "C:" + self.installed().split("drive_c", 1)[1].replace("/", "\\")
        registered = self.registry()
        self.assertEqual(registered["gazeoverlay.overlay"]["manifest"],
                         folder + "\\gaze-overlay.vrmanifest")
        self.assertEqual((registered["gazeoverlay.overlay"]["auto_launch"],
                          registered["gazeoverlay.oscbridge"]["auto_launch"]), (True, False))
        entry = self.uninstall_entry()
        self.assertEqual((entry["DisplayName"], entry["DisplayVersion"]),
                         ("Gaze Overlay", ARGS.version))
        self.assertEqual(entry["QuietUninstallString"], '"%s\\uninstall.exe" /S' % folder)
        self.assertEqual(sorted(os.listdir(self.start_menu())),
                         ["Gaze Overlay status.lnk", "Register with the VR runtime.lnk",
                          "gaze-osc-bridge.lnk", "gaze-validate.lnk"])

        # The runtime starts the program from the installed folder, and its quit ends it.
        session = subprocess.Popen([ARGS.wine, ARGS.session], env=self.env, cwd=self.scratch,
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        trace = os.path.join(self.logs, "gazeoverlay.overlay.trace.jsonl")

        def overlays_created():
            if not os.path.exists(trace):
                return False
            with open(trace, encoding="utf-8", errors="replace") as f:
                return f.read().count('"method":"CreateOverlay"') == 2
        deadline = time.monotonic() + PATIENCE_S
        while not overlays_created() and time.monotonic() < deadline:
            time.sleep(0.1)
        out, _ = session.communicate(input=b"\n", timeout=PATIENCE_S)
        out = text_lines(out)
        self.assertTrue(overlays_created(), out)
        self.assertIn("vrsim-session: started gazeoverlay.overlay (%s\\gaze-overlay.exe), output in "
                      "%s" % (folder, windows_path(self.logs) + "/gazeoverlay.overlay.txt"), out)
        self.assertIn("vrsim-session: gazeoverlay.overlay ended with exit code 0", out)
        self.assertEqual(session.returncode, 0, out)

        # The user's choices: the bridge with options, gaze-overlay switched off in the runtime.
        code, out, err = self.wine(self.installed("gaze-overlay-register.exe"), "--with-bridge",
                                   "--listen", "9123")
        self.assertEqual(code, 0, out + err)
        with open(self.installed("gaze-osc-bridge.options"), "rb") as f:
            options = f.read()
        self.set_auto_launch("gazeoverlay.overlay", False)
        major_minor, patch = ARGS.version.rsplit(".", 1)
        newer = "%s.%d" % (major_minor, int(patch) + 1)
        setup, _ = self.build_installer(newer)
        code, _, _ = self.wine(setup, "/S")
        self.assertEqual(code, 0)
        with open(self.installed("gaze-osc-bridge.options"), "rb") as f:
            self.assertEqual(f.read(), options)
        registered = self.registry()
        self.assertEqual((registered["gazeoverlay.overlay"]["auto_launch"],
                          registered["gazeoverlay.oscbridge"]["auto_launch"]), (False, True))
        self.assertEqual(self.uninstall_entry()["DisplayVersion"], newer)

        # The silent uninstall: registration and program files go, the logs stay.
        logs = os.path.join(self.user_folder(), "Local", "gaze-overlay")
        os.makedirs(logs)
        with open(os.path.join(logs, "gaze-overlay.log"), "w") as f:
            f.write("a line\n")
        code, _, _ = self.wine(self.installed("uninstall.exe"), "/S", wait_all=True)
        self.assertEqual(code, 0)
        self.assertEqual(self.registry(), {})
        self.assertFalse(os.path.exists(self.installed()))
        self.assertFalse(os.path.exists(self.start_menu()))
        self.assertIsNone(self.uninstall_entry())
        self.assertEqual(os.listdir(logs), ["gaze-overlay.log"])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", action="append", required=True)
    for name in ("dll", "session", "source", "version", "wine", "wineserver", "scratch"):
        parser.add_argument("--" + name, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
