#!/usr/bin/env python3
"""A minimal gaze producer in Python, standard library only: publishes a gaze that circles slowly
around straight ahead, 90 times a second, until Ctrl-C (or for the number of seconds given as its
argument), then withdraws the sample and removes the block. The layout and the writing rule are
those of include/gaze_overlay/gaze_block.h. A tracker would write its own directions where this
computes one.

Usage: producer.py [SECONDS]

Exit codes:
  0  stopped as asked
  1  the block could not be created
  2  bad arguments
"""

import math
import signal
import sys
import time
from multiprocessing import shared_memory

BLOCK_NAME = "EyeTrackingMemmapData"
BLOCK_BYTES = 64
DIR_X_INDEX = 24 // 4  # the block as 4-byte items: x, y, z at bytes 24, 28, 32
VALID_INDEX = 48 // 4
# The optional freshness mark: a magic word at byte 0, then a sample counter at byte 8 and the
# sample's time in nanoseconds at byte 16, both 8-byte items. A reader stops using the gaze soon
# after this process dies without withdrawing it.
# With the heartbeat flag in the word at byte 4, the reader judges the sample by the heartbeat at
# byte 40 instead: a tracker that writes only when the gaze moves keeps a still gaze by storing
# the heartbeat alone in between (at least every 100 ms); this one writes a sample every tick.
MARK_MAGIC = 0x314D5A47  # "GZM1"
MARK_HEARTBEAT = 1
MARK_MAGIC_INDEX = 0
HEARTBEAT_INDEX = 40 // 8
COUNTER_INDEX = 8 // 8
TIME_INDEX = 16 // 8
RATE_HZ = 90


def sample_time_ns():
    """The clock every process of the machine shares: CLOCK_MONOTONIC on POSIX systems, the
    performance counter in nanoseconds on Windows (perf_counter_ns there; monotonic_ns is a
    coarser clock on older Pythons)."""
    return time.perf_counter_ns() if sys.platform == "win32" else time.monotonic_ns()
CIRCLE_DEG = 10.0
PERIOD_SECONDS = 8.0


def main():
    run_seconds = 0.0  # 0: until stopped
    if len(sys.argv) > 1:
        if sys.argv[1] in ("-h", "--help"):
            print(__doc__.strip())
            return 0
        # A decimal number only, as the tools take them: float() would also take "inf" and "1_0".
        text = sys.argv[1]
        try:
            run_seconds = float(text) if text and set(text) <= set("0123456789.eE+-") else -1.0
        except ValueError:
            run_seconds = -1.0
        # Anything but one number of seconds is a mistake, not a run that never ends.
        if len(sys.argv) > 2 or not run_seconds >= 0.0:
            print("producer: give one number of seconds, not %r" % sys.argv[-1], file=sys.stderr)
            print("Try producer.py --help", file=sys.stderr)
            return 2
    # SIGTERM ends the run as Ctrl-C does, through the clean-up below.
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    try:
        block = shared_memory.SharedMemory(name=BLOCK_NAME, create=True, size=BLOCK_BYTES)
    except FileExistsError:
        if sys.platform != "win32":
            sys.exit(f"producer: {BLOCK_NAME} exists: another producer owns it")
        # On Windows a reader that held on to the block of this producer's last run keeps it
        # alive; it follows the new samples only if they land in that very block.
        block = shared_memory.SharedMemory(name=BLOCK_NAME, create=False)
    # Item assignment through these views stores each 4-byte field in one write, so a reader never
    # sees half of an old value; struct.pack_into would write it byte by byte. Native byte order:
    # little-endian on every PC the program runs on.
    floats = block.buf.cast("f")
    words = block.buf.cast("i")
    counts = block.buf.cast("Q")
    times = block.buf.cast("q")
    words[MARK_MAGIC_INDEX + 1] = MARK_HEARTBEAT
    words[MARK_MAGIC_INDEX] = MARK_MAGIC
    print(f"producer: publishing to {BLOCK_NAME}; Ctrl-C stops", flush=True)
    radius = math.tan(math.radians(CIRCLE_DEG))
    try:
        tick = 0
        while run_seconds <= 0.0 or tick / RATE_HZ < run_seconds:
            angle = 2.0 * math.pi * (tick / RATE_HZ) / PERIOD_SECONDS
            # The writing rule: the direction, the time, the heartbeat, the counter, then the
            # valid word.
            floats[DIR_X_INDEX] = radius * math.cos(angle)
            floats[DIR_X_INDEX + 1] = radius * math.sin(angle)
            floats[DIR_X_INDEX + 2] = -1.0
            now_ns = sample_time_ns()
            times[TIME_INDEX] = now_ns
            times[HEARTBEAT_INDEX] = now_ns
            counts[COUNTER_INDEX] = (counts[COUNTER_INDEX] + 1) % (1 << 64)
            words[VALID_INDEX] = 1
            tick += 1
            time.sleep(1.0 / RATE_HZ)
    except KeyboardInterrupt:
        pass
    finally:
        words[VALID_INDEX] = 0  # a reader that still holds the block sees no gaze
        for view in (floats, words, counts, times):
            view.release()
        block.close()
        block.unlink()  # on Windows the system removes it once no one holds it
    print("producer: stopped", flush=True)


if __name__ == "__main__":
    sys.exit(main())
