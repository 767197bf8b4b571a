#!/usr/bin/env python3
"""Prints scripts/bench's table of what one frame pass costs, per pass kind, from the files it
gathered: Google Benchmark's JSON (time, allocations), a callgrind profile per kind collected inside
runPass only (instructions, split between the program and the runtime) and two strace -c summaries
per kind of the real program, a short and a long run, whose difference is the passes' own system
calls.

Usage: pass_table.py FOLDER  (FOLDER holds times.json, callgrind.<kind>.out, strace.<kind>.<n>.txt
and passes.<kind>.txt; scripts/bench writes them)
"""

import json
import os
import re
import sys

PASS_FUNCTION = "runPass(GazeOverlayApp&, RunState&)"


def runtime_object(path):
    """The loaded runtime: vrclient.so of the null or the stand-in runtime."""
    return os.path.basename(path) == "vrclient.so"


def split_profile(path):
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
                if called_function == PASS_FUNCTION:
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
    """The system calls of one pass of `kind`, as text: the difference of the two runs divided by
    the difference of their passes; for the retry, the retry pass's own calls."""
    runs = []
    for name in sorted(os.listdir(folder)):
        match = re.fullmatch(re.escape(f"strace.{kind}.") + r"(\d+)\.txt", name)
        if match:
            runs.append((int(match.group(1)), syscall_counts(os.path.join(folder, name))))
    if len(runs) != 2:
        return "-"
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
        return describe(per_retry)
    return describe({n: v / passes for n, v in extra.items()})


def describe(per_pass):
    """"3 (clock_nanosleep, openat, write)": the total, then each call, with its count unless 1."""
    total = sum(per_pass.values())
    names = ", ".join(f"{name} {value:g}" if value != 1 else name
                      for name, value in sorted(per_pass.items()))
    return f"{total:g} ({names})"


def main():
    folder = sys.argv[1]
    with open(os.path.join(folder, "times.json"), encoding="utf-8") as times_file:
        times = json.load(times_file)
    rows = []
    for bench in times["benchmarks"]:
        name = bench["name"]
        kind = name.replace("BM_FramePassStandIn/dashboardOpen:1", "stand-in full")
        kind = kind.replace("BM_FramePassStandIn/dashboardOpen:0", "stand-in dashboard_closed")
        kind = kind.replace("BM_FramePass/", "")
        file_kind = kind.replace(" ", "_")
        if bench.get("error_occurred"):
            rows.append((kind, "error: " + bench.get("error_message", ""), "", "", "", ""))
            continue
        ns = f"{bench['real_time']:.0f}"
        allocations = f"{bench['allocs_program']:.0f}/{bench['allocs_runtime']:.0f}"
        profile = os.path.join(folder, f"callgrind.{file_kind}.out")
        program = runtime = "-"
        if os.path.exists(profile):
            passes, own, theirs = split_profile(profile)
            if passes > 0:
                program = f"{own / passes:,.0f}"
                runtime = f"{theirs / passes:,.0f}"
        rows.append((kind, ns, program, runtime, allocations, per_pass_syscalls(folder, file_kind)))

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


if __name__ == "__main__":
    main()
