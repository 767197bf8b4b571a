#!/usr/bin/env python3
"""Prints scripts/bench's table of what one frame pass costs, per pass kind, from the files it
gathered: Google Benchmark's JSON (time, allocations), a callgrind profile per kind collected inside
runPass only (instructions, split between the program and the runtime) and two strace -c summaries
per kind of the real program, a short and a long run, whose difference is the passes' own system
calls.

A long run with the block held (strace.link_up.recheck.txt, a full trace with times) shows the
calls that come every 5 s: the check that the block is still the one under its name.

With --check BUDGETS (bench/budgets.toml) it then compares every figure with its ceiling, prints
one line per figure past it (or not measured) and exits 1 if there is any.

Usage: pass_table.py FOLDER [--check BUDGETS]  (FOLDER holds times.json, callgrind.<kind>.out,
callgrind.validate_read.<kind>.out, strace.<kind>.<n>.txt, strace.link_up.recheck.txt and
retries.<kind>.txt; scripts/bench writes them)
"""

import json
import os
import re
import sys
import tomllib

PASS_FUNCTION = "runPass(GazeOverlayApp&, RunState&)"
# gaze-validate's read of the block, profiled by itself (bench_validate_read).
VALIDATE_READ_FUNCTION = "readGaze(GazeReader&, long)"
VALIDATE_READ_KINDS = ("marked_same", "marked_new", "unmarked")


def runtime_object(path):
    """The loaded runtime: vrclient.so of the null or the stand-in runtime."""
    return os.path.basename(path) == "vrclient.so"


def split_profile(path, function=PASS_FUNCTION):
    """(passes, program instructions, runtime instructions) of a callgrind profile written with
    --compress-strings=no and collected inside runPass only. A call from any other object into the
    runtime counts, with all it does, as the runtime's; everything else is the program's, the client
    library included."""
    total = 0
    passes = 0
    runtime = 0
    current_object = ""
    called_object = None
    called_function = None
    call_line_next = False
    call_count = 0
    with open(path, encoding="utf-8", errors="replace") as profile:
        for line in profile:
            line = line.rstrip("\n")
            if call_line_next:
                call_line_next = False
                cost = int(line.split()[1])
                callee = called_object if called_object is not None else current_object
                if runtime_object(callee) and not runtime_object(current_object):
                    runtime += cost
                if called_function == function:
                    passes += call_count
                called_object = None
                continue
            if line.startswith("summary:"):
                total = int(line.split()[1])
            elif line.startswith("ob="):
                current_object = line[3:]
            elif line.startswith("cob="):
                called_object = line[4:]
            elif line.startswith("cfn="):
                called_function = line[4:]
            elif line.startswith("calls="):
                call_count = int(line[6:].split()[0])
                call_line_next = True
    return passes, total - runtime, runtime


def syscall_counts(path):
    """{name: calls} of an strace -c summary."""
    counts = {}
    with open(path, encoding="utf-8") as summary:
        for line in summary:
            fields = line.split()
            if len(fields) >= 5 and re.fullmatch(r"[0-9.]+", fields[0]) and fields[-1] != "total":
                counts[fields[-1]] = int(fields[3])
    return counts


def per_pass_syscalls(folder, kind):
    """{name: calls} of one pass of `kind`: the difference of the two runs divided by the
    difference of their passes; for the retry, the retry pass's own calls. A text instead when
    the runs cannot say."""
    runs = []
    for name in sorted(os.listdir(folder)):
        match = re.fullmatch(re.escape(f"strace.{kind}.") + r"(\d+)\.txt", name)
        if match:
            runs.append((int(match.group(1)), syscall_counts(os.path.join(folder, name))))
    if len(runs) != 2:
        return None
    runs.sort()
    (short_passes, short), (long_passes, long) = runs
    extra = {name: long.get(name, 0) - short.get(name, 0) for name in set(short) | set(long)}
    extra = {name: n for name, n in extra.items() if n != 0}
    passes = long_passes - short_passes
    retries_path = os.path.join(folder, f"retries.{kind}.txt")
    if os.path.exists(retries_path):
        with open(retries_path, encoding="utf-8") as text:
            retries = int(text.read().split()[0])
        if retries <= 0:
            return "no retry came between the two runs"
        # Every pass sleeps once; the rest of the difference is the retries' own.
        per_retry = {n: v / retries for n, v in extra.items() if n != "clock_nanosleep"}
        per_retry["clock_nanosleep"] = 1 + (extra.get("clock_nanosleep", 0) - passes) / retries
        return per_retry
    return {n: v / passes for n, v in extra.items()}


# One line of `strace -f -ttt`: pid, seconds, the call's name.
TRACE_LINE = re.compile(r"^\d+\s+(\d+\.\d+)\s+([a-z_0-9]+)\(")


def recheck_syscalls(path, block_path):
    """(calls besides the pacing sleep per 5 s, {name: calls} of one such 5 s, seconds traced,
    re-checks seen, calls a steady pass makes on average) of a long run's trace with the block
    held. The steady passes lie between the first and the last sleep; each re-check looks at the
    block's name once (a stat naming its path), so the calls in between divided by those looks
    are one 5 s period's."""
    calls = []
    with open(path, encoding="utf-8", errors="replace") as trace:
        for line in trace:
            match = TRACE_LINE.match(line)
            if match:
                calls.append((float(match.group(1)), match.group(2), line))
    sleeps = [i for i, (_, name, _) in enumerate(calls) if name == "clock_nanosleep"]
    if len(sleeps) < 2:
        return None
    steady = calls[sleeps[0] + 1:sleeps[-1]]
    seconds = calls[sleeps[-1]][0] - calls[sleeps[0]][0]
    others = {}
    rechecks = 0
    for _, name, line in steady:
        if name == "clock_nanosleep":
            continue
        others[name] = others.get(name, 0) + 1
        if "stat" in name and block_path in line:
            rechecks += 1
    passes = len(sleeps) - 1
    average = 1 + sum(others.values()) / passes if passes > 0 else None
    if rechecks == 0:
        return 0.0, others, seconds, 0, average
    per_period = {name: n / rechecks for name, n in others.items()}
    return sum(per_period.values()), per_period, seconds, rechecks, average


def describe(per_pass):
    """"3 (clock_nanosleep, openat, write)": the total, then each call, with its count unless 1."""
    total = sum(per_pass.values())
    names = ", ".join(f"{name} {value:g}" if value != 1 else name
                      for name, value in sorted(per_pass.items()))
    return f"{total:g} ({names})"


def measure(folder):
    """{kind: figures} for every pass kind the benchmark ran, and the re-check's figures."""
    with open(os.path.join(folder, "times.json"), encoding="utf-8") as times_file:
        times = json.load(times_file)
    kinds = {}
    for bench in times["benchmarks"]:
        name = bench["name"]
        kind = name.replace("BM_FramePassStandIn/dashboardOpen:1", "stand-in full")
        kind = kind.replace("BM_FramePassStandIn/dashboardOpen:0", "stand-in dashboard_closed")
        kind = kind.replace("BM_FramePass/", "")
        file_kind = kind.replace(" ", "_")
        figures = {"kind": kind, "file_kind": file_kind}
        kinds[file_kind] = figures
        if bench.get("error_occurred"):
            figures["error"] = "error: " + bench.get("error_message", "")
            continue
        figures["ns"] = bench["real_time"]
        figures["allocs_program"] = bench["allocs_program"]
        figures["allocs_runtime"] = bench["allocs_runtime"]
        profile = os.path.join(folder, f"callgrind.{file_kind}.out")
        if os.path.exists(profile):
            passes, own, theirs = split_profile(profile)
            if passes > 0:
                figures["program"] = own / passes
                figures["runtime"] = theirs / passes
        figures["syscalls"] = per_pass_syscalls(folder, file_kind)
    reads = {}
    for read_kind in VALIDATE_READ_KINDS:
        profile = os.path.join(folder, f"callgrind.validate_read_{read_kind}.out")
        if os.path.exists(profile):
            count, own, _ = split_profile(profile, VALIDATE_READ_FUNCTION)
            if count > 0:
                reads[read_kind] = own / count
    recheck_path = os.path.join(folder, "strace.link_up.recheck.txt")
    recheck = None
    if os.path.exists(recheck_path):
        recheck = recheck_syscalls(recheck_path, "EyeTrackingMemmapData")
    return kinds, recheck, reads


def syscall_text(syscalls):
    if syscalls is None:
        return "-"
    return syscalls if isinstance(syscalls, str) else describe(syscalls)


def print_table(kinds, recheck, reads):
    rows = []
    for figures in kinds.values():
        if "error" in figures:
            rows.append((figures["kind"], figures["error"], "", "", "", ""))
            continue
        program = f"{figures['program']:,.0f}" if "program" in figures else "-"
        runtime = f"{figures['runtime']:,.0f}" if "runtime" in figures else "-"
        allocations = f"{figures['allocs_program']:.0f}/{figures['allocs_runtime']:.0f}"
        rows.append((figures["kind"], f"{figures['ns']:.0f}", program, runtime, allocations,
                     syscall_text(figures["syscalls"])))

    header = ("pass kind", "ns/pass", "instr program", "instr runtime", "allocs program/runtime",
              "system calls")
    widths = [max(len(str(row[i])) for row in rows + [header]) for i in range(len(header))]
    print("  ".join(h.ljust(w) for h, w in zip(header, widths)).rstrip())
    print("  ".join("-" * w for w in widths))
    for row in rows:
        cells = [str(row[0]).ljust(widths[0])]
        cells += [str(cell).rjust(width) for cell, width in zip(row[1:5], widths[1:5])]
        cells.append(str(row[5]))
        print("  ".join(cells).rstrip())
    print()
    if recheck is None:
        print("every 5 s with the block held: not measured")
    else:
        total, per_period, seconds, rechecks, average = recheck
        print(f"every 5 s with the block held, besides the sleeps: {syscall_text(per_period)}"
              f" ({rechecks} re-checks in {seconds:.1f} s)")
        if average is not None:
            print(f"steady passes with the block held, on average: {average:.4f} calls a pass")
    if reads:
        print("gaze-validate's read of the block, instructions: " +
              ", ".join(f"{kind} {value:,.0f}" for kind, value in reads.items()))


def over_budget(kinds, recheck, reads, budgets):
    """One line per figure past its ceiling in `budgets`, or that was not measured."""
    problems = []

    def check(what, value, ceiling):
        if value is None:
            problems.append(f"{what}: not measured (ceiling {ceiling:g})")
        elif value > ceiling + 1e-9:
            problems.append(f"{what}: {value:,.2f} > {ceiling:g}")

    # A kind whose benchmark failed is one line; its figures are not looked at.
    failed = {kind for kind, figures in kinds.items() if "error" in figures}
    problems += [f"{kind}: {kinds[kind]['error']}" for kind in sorted(failed)]

    def budgeted(section):
        return [(kind, ceiling) for kind, ceiling in budgets.get(section, {}).items()
                if kind not in failed]

    for kind, ceiling in budgeted("instructions"):
        check(f"{kind}: program instructions per pass", kinds.get(kind, {}).get("program"),
              ceiling)
    for kind, ceiling in budgeted("system_calls_per_pass"):
        syscalls = kinds.get(kind, {}).get("syscalls")
        value = sum(syscalls.values()) if isinstance(syscalls, dict) else None
        check(f"{kind}: system calls per pass ({syscall_text(syscalls)})", value, ceiling)
    for kind, ceiling in budgets.get("system_calls_per_5s", {}).items():
        if recheck is not None and recheck[3] == 0:
            problems.append(f"{kind}: system calls per 5 s: the run saw no re-check in "
                            f"{recheck[2]:.1f} s")
            continue
        value = recheck[0] if recheck is not None else None
        text = syscall_text(recheck[1]) if recheck is not None else "-"
        check(f"{kind}: system calls per 5 s ({text})", value, ceiling)
    for kind, ceiling in budgets.get("system_calls_steady_average", {}).items():
        value = recheck[4] if recheck is not None else None
        check(f"{kind}: system calls a steady pass on average", value, ceiling)
    for kind, ceiling in budgets.get("validate_read_instructions", {}).items():
        check(f"gaze-validate's read, {kind}: instructions", reads.get(kind), ceiling)
    ceiling = budgets.get("allocations", {}).get("program")
    if ceiling is not None:
        for kind, figures in kinds.items():
            if kind not in failed:
                check(f"{kind}: program allocations", figures.get("allocs_program"), ceiling)
    return problems


def main():
    folder = sys.argv[1]
    kinds, recheck, reads = measure(folder)
    print_table(kinds, recheck, reads)
    if len(sys.argv) == 4 and sys.argv[2] == "--check":
        with open(sys.argv[3], "rb") as budget_file:
            budgets = tomllib.load(budget_file)
        problems = over_budget(kinds, recheck, reads, budgets)
        for problem in problems:
            print(f"over budget: {problem}")
        if problems:
            print(f"bench: {len(problems)} figures over budget or not measured ({sys.argv[3]})",
                  file=sys.stderr)
            sys.exit(1)
        print(f"bench: every figure within {sys.argv[3]}")


if __name__ == "__main__":
    main()
