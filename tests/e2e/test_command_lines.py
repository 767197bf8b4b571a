#!/usr/bin/env python3
"""The five programs' command lines read as one tool's: the help in one layout within 80 columns
with its exit codes, --version naming the package's version, and a bad option refused in one
wording with exit code 2. Each program answers before it needs a runtime or a block.

Usage: test_command_lines.py --version TEXT [--wine-run WRAPPER] PROGRAM...
"""

import argparse
import subprocess
import sys
import unittest

ARGS = None


def run(program, *args):
    command = [ARGS.wine_run, program] if ARGS.wine_run else [program]
    done = subprocess.run(command + list(args), stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=60)
    return (done.returncode, done.stdout.decode("utf-8").splitlines(),
            done.stderr.decode("utf-8").splitlines())


def name_of(program):
    base = program.replace("\\", "/").rsplit("/", 1)[-1]
    return base[:-4] if base.endswith(".exe") else base


class CommandLines(unittest.TestCase):
    def test_help_has_the_shared_layout(self):
        for program in ARGS.programs:
            name = name_of(program)
            with self.subTest(program=name):
                code, out, err = run(program, "--help")
                self.assertEqual((code, err), (0, []))
                self.assertEqual(out[0], "Usage: %s [options]" % name)
                self.assertEqual([line for line in out if len(line) > 80], [])
                self.assertIn("Exit codes:", out)
                exits = out[out.index("Exit codes:") + 1:]
                self.assertTrue(exits and exits[0].startswith("  0  "), exits)
                for option in ("--version", "--help"):
                    self.assertTrue(any(line.lstrip().startswith(option) or
                                        line.lstrip().startswith("-h, " + option)
                                        for line in out), out)

    def test_version_names_the_package_version(self):
        for program in ARGS.programs:
            name = name_of(program)
            with self.subTest(program=name):
                self.assertEqual(run(program, "--version"),
                                 (0, ["%s %s" % (name, ARGS.version)], []))

    def test_a_bad_option_is_refused_in_one_wording_with_exit_code_2(self):
        for program in ARGS.programs:
            name = name_of(program)
            if name == "gaze-overlay":
                continue  # it takes no settings and ignores every other argument
            with self.subTest(program=name):
                self.assertEqual(run(program, "--bogus"),
                                 (2, [], ["%s: unknown option --bogus" % name,
                                          "Try %s --help" % name]))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--version", required=True)
    parser.add_argument("--wine-run")
    parser.add_argument("programs", nargs="+")
    ARGS = parser.parse_args()
    unittest.main(argv=[sys.argv[0]], verbosity=2)


if __name__ == "__main__":
    main()
