/* A minimal gaze producer: publishes a gaze that circles slowly around straight ahead, 90 times a
 * second, until Ctrl-C (or for the number of seconds given as its argument), then withdraws the
 * sample and removes the block. A tracker would write its own directions where this computes one.
 * Each direction passes through the wearer's correction first (gaze_correction.h), as a tracker
 * applies the one gaze-validate --fit measured. On POSIX it starts as gaze-overlay's own programs
 * do (closed standard descriptors filled, SIGPIPE ignored) and survives another process cutting the
 * block under it.
 *
 *   Linux:   cc -std=c11 -Iinclude examples/producer.c -lm -o producer
 *   Windows: cl /std:c11 /Iinclude examples\producer.c
 */
#ifndef _WIN32
#define _POSIX_C_SOURCE 200809L /* shm_open, ftruncate, nanosleep and sigaction under -std=c11 */
#define _DEFAULT_SOURCE         /* MAP_ANONYMOUS */
#endif

#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "gaze_overlay/gaze_block.h"
#include "gaze_overlay/gaze_correction.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#endif

#define RATE_HZ 90
#define CIRCLE_DEG 10.0
#define PERIOD_SECONDS 8.0
#define PI 3.14159265358979

static volatile sig_atomic_t stopRequested = 0;
static volatile sig_atomic_t blockCut = 0; /* another process shrank the block under us */

static void requestStop(int signalNumber) {
  (void)signalNumber;
  stopRequested = 1;
}

#ifdef _WIN32
/* The system removes the block when its last handle closes, at the latest when this process ends.
 * A block that already exists is written into: a reader that held on to it keeps the block of this
 * producer's last run alive, and it follows the new samples only if they land in that block. */
static volatile GazeBlock* createBlock(void) {
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0,
                                      GAZE_BLOCK_BYTES, GAZE_BLOCK_NAME);
  if (mapping == NULL) {
    return NULL;
  }
  void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, GAZE_BLOCK_BYTES);
  if (view == NULL) {
    CloseHandle(mapping);
  }
  return (volatile GazeBlock*)view;
}

static void removeBlock(void) {}

static void prepareStart(void) {}

static void guardBlock(volatile GazeBlock* block) { (void)block; } /* a section keeps its size */

static void sleepOneTick(void) { Sleep(1000 / RATE_HZ); }

/* The mark's time: the performance counter in nanoseconds, as every process converts it. */
static int64_t sampleTimeNs(void) {
  LARGE_INTEGER ticks, ticksPerSecond;
  QueryPerformanceCounter(&ticks);
  QueryPerformanceFrequency(&ticksPerSecond);
  return gazeBlockCounterTicksToNs(ticks.QuadPart, ticksPerSecond.QuadPart);
}
#else
static volatile GazeBlock* createBlock(void) {
  /* Only this user may read it; gaze-overlay runs as the same user. */
  int fd = shm_open("/" GAZE_BLOCK_NAME, O_CREAT | O_EXCL | O_RDWR, 0600);
  if (fd < 0) {
    return NULL;
  }
  void* view = MAP_FAILED;
  if (ftruncate(fd, GAZE_BLOCK_BYTES) == 0) {
    view = mmap(NULL, GAZE_BLOCK_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  close(fd);
  if (view == MAP_FAILED) {
    shm_unlink("/" GAZE_BLOCK_NAME);
    return NULL;
  }
  return (volatile GazeBlock*)view;
}

static void removeBlock(void) { shm_unlink("/" GAZE_BLOCK_NAME); }

/* Before anything is opened: a descriptor 0-2 the launcher left closed gets /dev/null, so the
 * block's descriptor cannot take its number and receive the lines printed; and a reader of our
 * output that goes away ends nothing but the lines (SIGPIPE ignored). */
static void prepareStart(void) {
  int fd;
  signal(SIGPIPE, SIG_IGN);
  for (fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      int opened = open("/dev/null", O_RDWR);
      if (opened >= 0 && opened != fd) {
        dup2(opened, fd);
        close(opened);
      }
    }
  }
}

/* A process that cuts the block to fewer bytes makes our next store fault (SIGBUS). The handler
 * puts private zero pages where the view was, so the store lands there, and says so to the loop;
 * any other SIGBUS ends the process as it would have. */
static volatile GazeBlock* guardedView = NULL;

static void onBusError(int signalNumber, siginfo_t* info, void* context) {
  char* begin = (char*)guardedView;
  (void)context;
  /* si_code > 0: raised by an access, not sent by another process. */
  if (begin != NULL && info != NULL && info->si_code > 0 && (char*)info->si_addr >= begin &&
      (char*)info->si_addr < begin + GAZE_BLOCK_BYTES &&
      mmap(begin, GAZE_BLOCK_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
           -1, 0) != MAP_FAILED) {
    blockCut = 1;
    return;
  }
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

static void guardBlock(volatile GazeBlock* block) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  guardedView = block;
  action.sa_sigaction = onBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, NULL);
}

static void sleepOneTick(void) {
  struct timespec tick = {0, 1000000000L / RATE_HZ};
  nanosleep(&tick, NULL);
}

/* The mark's time: CLOCK_MONOTONIC, the clock every process of the machine shares. */
static int64_t sampleTimeNs(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}
#endif

static const char usage[] =
    "Usage: producer [SECONDS]\n"
    "Publishes a gaze circling around straight ahead until Ctrl-C, or for SECONDS (a decimal\n"
    "number).\n"
    "\n"
    "Exit codes:\n"
    "  0  stopped as asked\n"
    "  1  the block could not be created\n"
    "  2  bad arguments\n";

/* A decimal number only, as the tools take them: strtod alone would also take hexadecimal and
 * "inf". */
static int isDecimalText(const char* text) {
  for (const char* c = text; *c != '\0'; ++c) {
    if (strchr("0123456789.eE+-", *c) == NULL) {
      return 0;
    }
  }
  return 1;
}

int main(int argc, char** argv) {
  double runSeconds = 0.0; /* 0: until stopped */
  prepareStart();
  if (argc > 1) {
    char* end = NULL;
    if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0) {
      fputs(usage, stdout);
      return 0;
    }
    runSeconds = strtod(argv[1], &end);
    /* Anything but one number of seconds is a mistake, not a run that never ends. */
    if (argc > 2 || end == argv[1] || *end != '\0' || !isDecimalText(argv[1]) ||
        !(runSeconds >= 0.0)) {
      fprintf(stderr, "producer: give one number of seconds, not \"%s\"\nTry producer --help\n",
              argv[argc - 1]);
      return 2;
    }
  }
  volatile GazeBlock* block = createBlock();
  if (block == NULL) {
    fprintf(stderr, "producer: cannot create the shared block %s\n", GAZE_BLOCK_NAME);
    return 1;
  }
  guardBlock(block);
  signal(SIGINT, requestStop);
  signal(SIGTERM, requestStop);
  /* The freshness mark: with it, a reader stops using the gaze soon after this process dies
   * without withdrawing it. The counter goes on from the block's own (Windows may hand back the
   * block of a previous run that a reader held on to). */
  /* The heartbeat flag: the reader judges the sample by the heartbeat, so a tracker that writes
   * only when the gaze moves keeps a still gaze by storing the heartbeat alone in between (at
   * least every GAZE_BLOCK_HEARTBEAT_INTERVAL_MS); this one writes a new sample every tick. */
  block->mark.flags = GAZE_BLOCK_MARK_HEARTBEAT;
  block->mark.magic = GAZE_BLOCK_MARK_MAGIC;
  printf("producer: publishing to %s; Ctrl-C stops\n", GAZE_BLOCK_NAME);
  fflush(stdout);

  /* The wearer's correction: the identity here. A tracker copies the numbers of the correction
   * file gaze-validate --fit wrote ("yaw", "pitch" and "clampDeg") into it, e.g.
   *   correction.yaw[0] = -0.9; correction.yaw[1] = 0.95; ... correction.yawMinDeg = -11.2; */
  const GazeCorrection correction = gazeCorrectionIdentity();
  const double radius = tan(CIRCLE_DEG * PI / 180.0);
  for (long tick = 0; !stopRequested; ++tick) {
    const double tSeconds = (double)tick / RATE_HZ;
    if (runSeconds > 0.0 && tSeconds >= runSeconds) {
      break;
    }
    const double angle = 2.0 * PI * tSeconds / PERIOD_SECONDS;
    /* The writing rule: the direction, the time, the heartbeat, the counter, then the valid word.
     * Volatile stores keep that order on x86-64; on ARM64 make the last one a release store. */
    GazeBlockDirection measured;
    measured.x = (float)(radius * cos(angle));
    measured.y = (float)(radius * sin(angle));
    measured.z = -1.0f;
    const GazeBlockDirection gaze = gazeCorrectDirection(&correction, measured);
    block->gazeDir.x = gaze.x;
    block->gazeDir.y = gaze.y;
    block->gazeDir.z = gaze.z;
    const int64_t nowNs = sampleTimeNs();
    block->mark.sampleTimeNs = nowNs;
    block->heartbeatNs = nowNs;
    block->mark.sampleCounter = block->mark.sampleCounter + 1;
    block->valid = GAZE_BLOCK_VALID;
    if (blockCut) {
      break; /* no reader sees these samples any more */
    }
    sleepOneTick();
  }

  block->valid = GAZE_BLOCK_WITHDRAWN; /* a reader that still holds the block sees no gaze */
  removeBlock();
  if (blockCut) {
    fprintf(stderr, "producer: the shared block was cut under this producer; stopped\n");
    return 1;
  }
  printf("producer: stopped\n");
  return 0;
}
