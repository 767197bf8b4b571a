#!/usr/bin/env python3
"""The package as a user gets it, and the refusal of the stand-in runtime as its client library.

Archive lays out a folder as the upstream OpenVR SDK is laid out (headers/, lib/<system>/, on
Windows bin/win64/, LICENSE) around a client library that is not ours to refuse: the Debian one on
Linux, a small DLL of the tests' own on Windows. It runs scripts/package against that folder, reads
the archive's listing and files, and starts the packaged programs from the unpacked folder, where
they must find every library they need beside themselves.

Usage: test_package.py --kind release|mingw --source DIR --scratch DIR --version X.Y.Z
                       --header openvr.h --upstream-lib FILE --stand-in FILE
                       [--upstream-dll FILE --wine-run WRAPPER --build DIR] [--expect NAME ...]
                       [--notice NAME=FILE ...] [--tool NAME ...]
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


class Archive(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="archive-", dir=scratch())
        cls.sdk = cls.upstream_sdk(os.path.join(cls.work, "upstream-sdk"))
        build = os.path.join(cls.work, "build")
        env = dict(os.environ, OPENVR_ROOT=cls.sdk,
                   CMAKE_BUILD_PARALLEL_LEVEL=os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "4"))
        done = subprocess.run(
            [os.path.join(ARGS.source, "scripts", "package"), "--no-setup", ARGS.kind, build],
            env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True)
        if done.returncode != 0:
            raise AssertionError("scripts/package failed:\n%s\n%s" % (done.stdout, done.stderr))
        suffix = ".zip" if windows() else ".tar.gz"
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

    @staticmethod
    def upstream_sdk(root):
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
            with self.subTest(name), open(source, "rb") as f:
                self.assertEqual(self.read(name), f.read())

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
    for name in ("upstream-dll", "wine-run", "build"):
        parser.add_argument("--" + name)
    parser.add_argument("--expect", action="append", default=[])
    parser.add_argument("--notice", action="append", default=[])
    parser.add_argument("--tool", action="append", default=[])
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
