#!/usr/bin/env python3
"""The configure step's check of the OpenVR SDK header, against headers made from the tested one:
a header that declares other interface versions but has every call the programs make is taken;
one that lacks a call is refused with the versions it declares, the one that is tested, and where
to get an SDK in words for the system being built for.

Usage: test_sdk_check.py --source DIR --header FILE --scratch DIR [unittest arguments]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None


class SdkCheck(unittest.TestCase):
    def configure(self, edit, *options):
        os.makedirs(ARGS.scratch, exist_ok=True)
        folder = tempfile.mkdtemp(prefix="sdk-", dir=ARGS.scratch)
        self.addCleanup(shutil.rmtree, folder, True)
        os.makedirs(os.path.join(folder, "sdk", "headers"))
        with open(ARGS.header, encoding="utf-8") as f:
            header = f.read()
        with open(os.path.join(folder, "sdk", "headers", "openvr.h"), "w", encoding="utf-8") as f:
            f.write(edit(header))
        done = subprocess.run(
            ["cmake", "-S", os.path.join(ARGS.source, "tests", "sdk_check"),
             "-B", os.path.join(folder, "build"), "-DGAZE_SOURCE_DIR=" + ARGS.source,
             "-DOPENVR_ROOT=" + os.path.join(folder, "sdk"), "-DOPENVR_HEADERS_ONLY=ON",
             *options], capture_output=True, text=True, timeout=120)
        return done.returncode, done.stdout + done.stderr

    def test_other_versions_with_every_call_are_taken(self):
        older = lambda h: h.replace('"IVRSystem_023"', '"IVRSystem_022"')
        code, output = self.configure(older)
        self.assertEqual(code, 0, output)
        self.assertIn("IVRSystem_022", output)

    def test_a_header_without_a_call_is_refused_with_the_versions_and_where_to_get_one(self):
        def without_a_call(header):
            self.assertIn("IsDashboardVisible", header)
            return header.replace("IsDashboardVisible", "IsDashboardShown")
        rows = [("Linux", (), "run scripts/setup"),
                ("Windows", ("-DCMAKE_TOOLCHAIN_FILE=" +
                             os.path.join(ARGS.source, "cmake", "mingw-w64-x86_64.cmake"),),
                 "download the upstream OpenVR SDK")]
        for system, options, where in rows:
            if system == "Windows" and not shutil.which("x86_64-w64-mingw32-g++-posix"):
                continue
            with self.subTest(system=system):
                code, output = self.configure(without_a_call, *options)
                self.assertNotEqual(code, 0, output)
                text = " ".join(output.split())
                self.assertIn("declares IVRSystem_023, IVROverlay_028 and IVRApplications_007",
                              text)
                self.assertIn("IsDashboardVisible", text)
                self.assertIn("tested with the 2.12.1 header", text)
                self.assertIn(where, text)
                if system == "Windows":
                    self.assertNotIn("scripts/setup", text)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for name in ("source", "header", "scratch"):
        parser.add_argument("--" + name, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
