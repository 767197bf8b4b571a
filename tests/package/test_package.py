#!/usr/bin/env python3
"""The package as a user gets it, and the refusal of the stand-in runtime as its client library.

Archive lays out a folder as the upstream OpenVR SDK is laid out (headers/, lib/<system>/, on
Windows bin/win64/, LICENSE) around a client library that is not ours to refuse: the Debian one on
Linux, a small DLL of the tests' own on Windows. It runs scripts/package against that folder, reads
the archive's listing and files, and starts the packaged programs from the unpacked folder, where
they must find every library they need beside themselves, on Linux even with this machine's own
copy of a library they need hidden. Refusals breaks the SDK folder one input at a time.

Usage: test_package.py --kind release|mingw --source DIR --scratch DIR --version X.Y.Z
                       --header openvr.h --upstream-lib FILE --stand-in FILE
                       [--upstream-dll FILE --wine-run WRAPPER --build DIR] [--expect NAME ...]
                       [--notice NAME=FILE ...] [--tool NAME ...] [--objdump OBJDUMP]
                       [unittest arguments, e.g. a class name]
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

ARGS = None

SDK_LICENSE = "The licence of the upstream SDK, as the test lays it out.\n"
CLI11_NOTICE = "The command-line library's notice, as the test hands it to the package.\n"


def windows():
    return ARGS.kind == "mingw"


def package_name():
    return "gaze-overlay-%s-%s" % (ARGS.version, "win64" if windows() else "linux64")


def expected_members():
    """Every file the archive must hold, under its one top folder."""
    if windows():
        names = ["gaze-overlay.exe", "gaze-publish.exe", "openvr_api.dll"]
    else:
        names = ["gaze-overlay", "gaze-publish", "libopenvr_api.so.1"]
    names += ["assets/gaze_cursor.png", "assets/gaze_target.png", "LICENSE.txt",
              "LICENSE-OpenVR-SDK.txt", "QUICKSTART.txt"] + ARGS.expect
    names += [notice.split("=", 1)[0] for notice in ARGS.notice]
    return {package_name() + "/" + name for name in names}


def check_client_library(path):
    """Runs the packaging check on one file: its exit code and the lines it wrote on stderr."""
    script = os.path.join(ARGS.source, "cmake", "client_library_check.cmake")
    done = subprocess.run(["cmake", "-DGAZE_CLIENT_LIBRARY=" + path, "-P", script],
                          stdin=subprocess.DEVNULL, capture_output=True, text=True)
    return done.returncode, done.stderr.splitlines()


def assert_one_line_advice(test, lines):
    """The refusal: one line of its own that says how to point OPENVR_ROOT at the SDK."""
    advice = [line for line in lines if line.startswith("gaze-overlay: ")]
    test.assertEqual(len(advice), 1, lines)
    test.assertIn("stand-in", advice[0])
    test.assertIn("-DOPENVR_ROOT=<folder of the upstream OpenVR SDK", advice[0])


class StandInRefused(unittest.TestCase):
    def test_the_check_refuses_the_stand_in_and_takes_a_client_library_that_is_not_ours(self):
        rows = [("the stand-in runtime", ARGS.stand_in, False),
                ("a client library that is not ours", ARGS.upstream_dll or ARGS.upstream_lib, True)]
        for what, path, accepted in rows:
            with self.subTest(what):
                code, lines = check_client_library(path)
                if accepted:
                    self.assertEqual((code, lines), (0, []))
                else:
                    self.assertNotEqual(code, 0)
                    assert_one_line_advice(self, lines)

    def test_installing_a_build_linked_with_the_stand_in_fails_before_copying_anything(self):
        if not windows():
            self.skipTest("only the Windows test build ships the stand-in as its client library")
        prefix = tempfile.mkdtemp(prefix="refused-", dir=scratch())
        self.addCleanup(shutil.rmtree, prefix, True)
        done = subprocess.run(["cmake", "--install", ARGS.build, "--prefix", prefix],
                              stdin=subprocess.DEVNULL, capture_output=True, text=True)
        self.assertNotEqual(done.returncode, 0, done.stdout)
        assert_one_line_advice(self, done.stderr.splitlines())
        self.assertEqual(os.listdir(prefix), [])


def scratch():
    os.makedirs(ARGS.scratch, exist_ok=True)
    return ARGS.scratch


def version_info(data):
    """The string values and the fixed file and product version of a PE file's VERSIONINFO."""
    strings = {}
    for key in ("ProductName", "FileDescription", "FileVersion", "ProductVersion",
                "OriginalFilename"):
        at = data.find(key.encode("utf-16-le") + b"\0\0")
        if at < 0:
            continue
        at += 2 * len(key) + 2
        while data[at:at + 2] == b"\0\0":  # the value starts on a 4-byte boundary
            at += 2
        end = at
        while data[end:end + 2] != b"\0\0":
            end += 2
        strings[key] = data[at:end].decode("utf-16-le")
    fixed = data.find(struct.pack("<I", 0xFEEF04BD))
    numbers = None
    if fixed >= 0:
        file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIII", data, fixed + 8)
        split = lambda ms, ls: (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
        numbers = (split(file_ms, file_ls), split(product_ms, product_ls))
    return strings, numbers


def upstream_sdk(root):
    """A folder laid out as the upstream SDK is, around the client library given."""
    os.makedirs(os.path.join(root, "headers"))
    shutil.copy(ARGS.header, os.path.join(root, "headers", "openvr.h"))
    system = "win64" if windows() else "linux64"
    lib = os.path.join(root, "lib", system)
    os.makedirs(lib)
    if windows():
        shutil.copy(ARGS.upstream_lib, os.path.join(lib, "openvr_api.lib"))
        os.makedirs(os.path.join(root, "bin", system))
        shutil.copy(ARGS.upstream_dll, os.path.join(root, "bin", system, "openvr_api.dll"))
    else:
        shutil.copy(ARGS.upstream_lib, os.path.join(lib, "libopenvr_api.so"))
    with open(os.path.join(root, "LICENSE"), "w") as f:
        f.write(SDK_LICENSE)
    return root


def run_package(sdk, build, *options):
    """scripts/package against the SDK folder `sdk`, building in `build`."""
    env = dict(os.environ, OPENVR_ROOT=sdk,
               CMAKE_BUILD_PARALLEL_LEVEL=os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "4"))
    return subprocess.run(
        [os.path.join(ARGS.source, "scripts", "package"), "--no-setup", ARGS.kind, build, *options],
        env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True)


class Archive(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="archive-", dir=scratch())
        cls.sdk = upstream_sdk(os.path.join(cls.work, "upstream-sdk"))
        build = os.path.join(cls.work, "build")
        # A CMake option given to the script reaches the configure step: a notice of our own.
        cls.cli11_notice = os.path.join(cls.work, "cli11-notice.txt")
        with open(cls.cli11_notice, "w") as f:
            f.write(CLI11_NOTICE)
        done = run_package(cls.sdk, build, "-DCLI11_LICENSE_FILE=" + cls.cli11_notice)
        if done.returncode != 0:
            raise AssertionError("scripts/package failed:\n%s\n%s" % (done.stdout, done.stderr))
        suffix = ".zip" if windows() else ".tar.gz"
        cls.build = build
        cls.archive = os.path.join(build, package_name() + suffix)
        cls.unpacked = os.path.join(cls.work, "unpacked")
        if windows():
            with zipfile.ZipFile(cls.archive) as z:
                cls.members = {i.filename for i in z.infolist() if not i.is_dir()}
                z.extractall(cls.unpacked)
        else:
            with tarfile.open(cls.archive) as t:
                cls.members = {m.name for m in t.getmembers() if not m.isdir()}
                cls.modes = {m.name: m.mode for m in t.getmembers()}
                t.extractall(cls.unpacked)
        cls.folder = os.path.join(cls.unpacked, package_name())

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, True)

    def read(self, name):
        with open(os.path.join(self.folder, name), "rb") as f:
            return f.read()

    def test_one_folder_named_after_the_version_with_everything_a_user_needs(self):
        self.assertEqual(self.members, expected_members())

    def test_the_client_library_and_the_licences_are_the_ones_given(self):
        client = "openvr_api.dll" if windows() else "libopenvr_api.so.1"
        with open(ARGS.upstream_dll if windows() else ARGS.upstream_lib, "rb") as f:
            self.assertEqual(self.read(client), f.read())
        self.assertEqual(self.read("LICENSE-OpenVR-SDK.txt").decode(), SDK_LICENSE)
        with open(os.path.join(ARGS.source, "LICENSE"), "rb") as f:
            self.assertEqual(self.read("LICENSE.txt"), f.read())
        for picture in ("gaze_cursor.png", "gaze_target.png"):
            with open(os.path.join(ARGS.source, "assets", picture), "rb") as f:
                self.assertEqual(self.read("assets/" + picture), f.read())
        for notice in ARGS.notice:
            name, source = notice.split("=", 1)
            if name == "LICENSE-CLI11.txt":
                source = self.cli11_notice  # as the option given to scripts/package says
            with self.subTest(name), open(source, "rb") as f:
                self.assertEqual(self.read(name), f.read())

    def test_the_quick_start_is_the_one_for_the_packages_system(self):
        own = "quick_start.txt" if windows() else "quick_start_linux.txt"
        with open(os.path.join(ARGS.source, "package", own), "rb") as f:
            self.assertEqual(self.read("QUICKSTART.txt"), f.read())
        text = self.read("QUICKSTART.txt").decode()
        # Words that belong to the other system only.
        for word in (["/usr", "./gaze", "pgrep"] if windows() else [".exe", "PowerShell", "cmd"]):
            with self.subTest(word):
                self.assertNotIn(word, text)

    def test_the_windows_programs_carry_the_project_version(self):
        if not windows():
            self.skipTest("version resources are for Windows")
        major, minor, patch = (int(n) for n in ARGS.version.split("."))
        programs = [m.split("/", 1)[1] for m in self.members if m.endswith(".exe")]
        self.assertIn("gaze-overlay.exe", programs)
        for program in programs:
            with self.subTest(program):
                strings, numbers = version_info(self.read(program))
                self.assertEqual(strings.get("ProductName"), "gaze-overlay")
                self.assertEqual(strings.get("FileVersion"), ARGS.version)
                self.assertEqual(strings.get("ProductVersion"), ARGS.version)
                self.assertEqual(strings.get("OriginalFilename"), program)
                self.assertTrue(strings.get("FileDescription"))
                self.assertEqual(numbers, ((major, minor, patch, 0),) * 2)

    def test_the_windows_installer_lies_beside_the_zip_and_carries_the_version(self):
        if not windows():
            self.skipTest("the installer is for Windows")
        # What it installs, and how, is tested under Wine by tests/windows/test_installer.py.
        with open(os.path.join(self.build, package_name() + "-setup.exe"), "rb") as f:
            setup = f.read()
        self.assertEqual(setup[:2], b"MZ")
        strings, numbers = version_info(setup)
        self.assertEqual(strings.get("ProductVersion"), ARGS.version)
        major, minor, patch = (int(n) for n in ARGS.version.split("."))
        self.assertEqual(numbers[0], (major, minor, patch, 0))

    def test_the_windows_programs_are_stripped_and_their_symbols_lie_beside_the_package(self):
        if not windows():
            self.skipTest("the Linux programs are built without debug information")
        symbols = package_name() + "-symbols"
        with zipfile.ZipFile(os.path.join(self.build, symbols + ".zip")) as z:
            z.extractall(self.work)
        programs = sorted(m.split("/", 1)[1] for m in self.members if m.endswith(".exe"))
        self.assertEqual(sorted(os.listdir(os.path.join(self.work, symbols))),
                         [program + ".debug" for program in programs])
        for program in programs:
            with self.subTest(program):
                shipped = section_names(os.path.join(self.folder, program))
                self.assertFalse([name for name in shipped if name.startswith(".debug")], shipped)
                self.assertIn(".gnu_debuglink", shipped)
                self.assertIn((program + ".debug").encode(), self.read(program))
                kept = section_names(os.path.join(self.work, symbols, program + ".debug"))
                self.assertIn(".debug_info", kept)

    def test_the_linux_programs_start_with_this_machines_jsoncpp_hidden(self):
        if windows():
            self.skipTest("the Windows client library has no library of its own to load")
        shipped = [m.split("/", 1)[1] for m in self.members if "/libjsoncpp.so" in m]
        self.assertEqual(shipped, ["libjsoncpp.so.25"])
        system = system_library("libjsoncpp.so.25")
        if system is None:
            self.skipTest("this machine has no libjsoncpp.so.25 to hide")
        # In a mount namespace of its own, the machine's copy becomes an empty file, which the
        # loader refuses: only the copy in the folder can serve.
        hide = ["unshare", "--user", "--map-root-user", "--mount", "sh", "-c",
                'mount --bind /dev/null "$1" && shift && exec "$@"', "hide", system]
        probe = subprocess.run([*hide, "true"], stdin=subprocess.DEVNULL, capture_output=True)
        if probe.returncode != 0:
            self.skipTest("no mount namespace for this user: %s" % probe.stderr.decode().strip())
        empty = tempfile.mkdtemp(prefix="no-runtime-", dir=self.work)
        env = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
        env.update(VR_OVERRIDE=empty, VR_CONFIG_PATH=empty, VR_LOG_PATH=empty)
        rows = [("gaze-overlay", [], b"Unable to init VR runtime: ")]
        rows += [(tool, ["--help"], b"Usage: ") for tool in ARGS.tool]
        for program, args, expected in rows:
            with self.subTest(program):
                done = subprocess.run([*hide, os.path.join(self.folder, program), *args],
                                      cwd=self.folder, env=env, stdin=subprocess.DEVNULL,
                                      capture_output=True, timeout=60)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIn(expected, done.stdout + done.stderr)

    def test_the_program_starts_from_the_unpacked_folder_with_the_library_beside_it(self):
        # No runtime anywhere: the client library, found beside the program, says so, and the
        # program ends as it does when the runtime is missing.
        empty = tempfile.mkdtemp(prefix="no-runtime-", dir=self.work)
        env = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
        env.update(VR_OVERRIDE=empty, VR_CONFIG_PATH=empty, VR_LOG_PATH=empty)
        if windows():
            command = [ARGS.wine_run, os.path.join(self.folder, "gaze-overlay.exe")]
        else:
            command = [os.path.join(self.folder, "gaze-overlay")]
            self.assertTrue(self.modes[package_name() + "/gaze-overlay"] & 0o111)
        done = subprocess.run(command, cwd=self.folder, env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=60)
        err = done.stderr.decode("utf-8", "replace").splitlines()
        self.assertEqual(done.returncode, 0, err)
        self.assertTrue(any(line.startswith("Unable to init VR runtime: ") for line in err), err)

    def test_the_tools_start_from_the_unpacked_folder_and_load_only_its_libraries(self):
        # A user's machine has none of the libraries we ship: each one the loader takes must be
        # the copy in the folder, never this machine's own.
        env = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
        shipped = {m.split("/", 1)[1] for m in self.members
                   if m.endswith(".dll") or ".so" in m.rsplit("/", 1)[-1]}
        for tool in ARGS.tool:
            with self.subTest(tool):
                path = os.path.join(self.folder, tool)
                if windows():
                    command = [ARGS.wine_run, path + ".exe", "--help"]
                else:
                    command = [path, "--help"]
                    self.assertTrue(self.modes[package_name() + "/" + tool] & 0o111)
                done = subprocess.run(command, cwd=self.work, env=env, stdin=subprocess.DEVNULL,
                                      capture_output=True, timeout=60)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIn(b"Usage: ", done.stdout)
                if not windows():
                    for name, where in loaded_libraries(path, env).items():
                        if name in shipped:
                            self.assertEqual(where, os.path.realpath(os.path.join(self.folder, name)))


def section_names(path):
    """The section names of a PE file, as the toolchain's objdump lists them."""
    done = subprocess.run([ARGS.objdump, "-h", path], stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, check=True)
    return [line.split()[1] for line in done.stdout.splitlines()
            if len(line.split()) > 1 and line.split()[0].isdigit()]


def system_library(name):
    """The file this machine's loader takes for a library name, or None."""
    done = subprocess.run(["ldconfig", "-p"], stdin=subprocess.DEVNULL, capture_output=True,
                          text=True)
    for line in done.stdout.splitlines():
        if line.strip().startswith(name + " ") and "x86-64" in line:
            return os.path.realpath(line.rsplit("=>", 1)[1].strip())
    return None


class Refusals(unittest.TestCase):
    def test_each_missing_input_stops_the_packaging_before_the_build_naming_its_folder(self):
        def no_licence(sdk):
            os.remove(os.path.join(sdk, "LICENSE"))
            # One in the folder above is not the SDK's.
            with open(os.path.join(os.path.dirname(sdk), "LICENSE"), "w") as f:
                f.write("someone else's licence\n")
            return sdk, "licence"

        def no_header(sdk):
            os.remove(os.path.join(sdk, "headers", "openvr.h"))
            return os.path.join(sdk, "headers"), "openvr.h"

        def no_library(sdk):
            if windows():
                os.remove(os.path.join(sdk, "bin", "win64", "openvr_api.dll"))
                return os.path.join(sdk, "bin", "win64"), "openvr_api.dll"
            os.remove(os.path.join(sdk, "lib", "linux64", "libopenvr_api.so"))
            return os.path.join(sdk, "lib", "linux64"), "openvr_api"

        for breaks in (no_licence, no_header, no_library):
            with self.subTest(breaks.__name__):
                work = tempfile.mkdtemp(prefix="refused-", dir=scratch())
                self.addCleanup(shutil.rmtree, work, True)
                folder, what = breaks(upstream_sdk(os.path.join(work, "sdk")))
                build = os.path.join(work, "build")
                done = run_package(os.path.join(work, "sdk"), build)
                self.assertNotEqual(done.returncode, 0, done.stdout)
                said = [line for line in done.stderr.splitlines() if what in line]
                self.assertTrue([line for line in said if folder in line], done.stderr)
                # Refused while configuring: no build system was written, nothing was built.
                self.assertFalse(os.path.exists(os.path.join(build, "build.ninja")))
                built = [name for _, _, names in os.walk(build) for name in names
                         if name in ("gaze-overlay", "gaze-overlay.exe")]
                self.assertEqual(built, [])


def loaded_libraries(program, env):
    """The shared libraries the loader resolves for a program: name -> file, as ldd lists them."""
    done = subprocess.run(["ldd", program], env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, check=True)
    found = {}
    for line in done.stdout.splitlines():
        parts = line.split()
        if len(parts) >= 3 and parts[1] == "=>":
            found[parts[0]] = os.path.realpath(parts[2]) if parts[2] != "not" else None
    return found


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--kind", choices=("release", "mingw"), required=True)
    for name in ("source", "scratch", "version", "header", "upstream-lib", "stand-in"):
        parser.add_argument("--" + name, required=True)
    for name in ("upstream-dll", "wine-run", "build", "objdump"):
        parser.add_argument("--" + name)
    parser.add_argument("--expect", action="append", default=[])
    parser.add_argument("--notice", action="append", default=[])
    parser.add_argument("--tool", action="append", default=[])
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
