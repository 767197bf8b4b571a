# shellcheck shell=bash
# The gaze block's name is the product's and one for the machine (or, in a private mount
# namespace, for that namespace's /dev/shm): the tests, the demo and the probes take this lock while
# they create or use it. Sourced by scripts/test, scripts/demo, scripts/bench and
# scripts/probe-bridge-idle.

# The lock lives beside the block, so a run with a shared-memory folder of its own has its own lock.
# The C++ tests (tests/support/gaze_block_lock_posix.cpp) and the Python ones take the same file.
gaze_block_lock_file=/dev/shm/gaze-overlay-gaze-block.lock

# hold_gaze_block_lock [message]: takes the lock on descriptor 9 for the rest of the script, waiting
# for whoever holds it (saying the message first, when given, if it must wait). Without flock, or a
# lock file it may read, it goes on without one.
hold_gaze_block_lock() {
  command -v flock >/dev/null 2>&1 || return 0
  [ -e "$gaze_block_lock_file" ] || : >"$gaze_block_lock_file" 2>/dev/null || return 0
  [ -r "$gaze_block_lock_file" ] || return 0
  exec 9<"$gaze_block_lock_file"
  if ! flock -n 9; then
    [ -z "${1:-}" ] || echo "$1"
    flock 9
  fi
}

# in_private_shm command [argument ...]: runs the command with a /dev/shm of its own, in a private
# mount namespace, where the system allows one (Linux, as root: CI and a root shell); then two
# checkouts test at once without sharing the block or waiting for each other. Elsewhere (a plain
# user) it runs the command as it is, and the lock above keeps the runs apart, one at a time.
in_private_shm() {
  if [ "$(uname -s)" = Linux ] && [ -z "${GAZE_PRIVATE_SHM:-}" ] &&
    command -v unshare >/dev/null 2>&1 &&
    unshare --mount --propagation private true 2>/dev/null; then
    GAZE_PRIVATE_SHM=1 unshare --mount --propagation private \
      sh -c 'mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs /dev/shm && exec "$@"' sh "$@"
  else
    "$@"
  fi
}
