// The gaze publisher's run loop.
#include "tools/publisher.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

#include "app/output_lines.h"
#include "gaze/gaze_block.h"
#include "platform/clock.h"
#include "platform/shared_memory.h"
#include "platform/shared_memory_producer.h"
#include "tools/publish_input.h"

namespace {

// Writes gaze samples into a named shared-memory block at a fixed rate until a stop is requested,
// the input ends or the duration is over. A Run first waits out the start delay, then creates the
// block, then enters one of two loops: samples computed from elapsed time, or text lines that
// change an InputState. Both loops store through the same block view, so the block has to exist
// before they start, and both let a Ticker set the pace. The stop flag belongs to the caller and
// is polled during sleeps, reads and loop turns. After the loop the block is released and its name
// removed.
constexpr std::int64_t kNsPerSecond = 1'000'000'000;
// The longest single sleep, so that a stop request is seen within this long.
constexpr std::int64_t kMaxSleepNs = 50 * platform::kNsPerMs;
constexpr std::size_t kMaxLineBytes = 256;

// Rounds to the nearest nanosecond instead of cutting off: at 60 Hz, 1.0 / 60 gives 16,666,667 ns,
// not 16,666,666.
std::int64_t secondsToNs(double seconds) {
  return static_cast<std::int64_t>(std::llround(seconds * static_cast<double>(kNsPerSecond)));
}

double nsToSeconds(std::int64_t ns) {
  return static_cast<double>(ns) / static_cast<double>(kNsPerSecond);
}

// Sleeps until `deadlineNs` on the monotonic clock; false when a stop was asked for meanwhile.
bool sleepUntil(std::int64_t deadlineNs, const std::atomic<bool>& stopRequested) {
  for (;;) {
    if (stopRequested.load()) {
      return false;
    }
    // Measured afresh from the fixed deadline on each pass, so a step that sleeps too long
    // shortens the next one and errors do not add up.
    const std::int64_t remainingNs = deadlineNs - platform::monotonicNowNs();
    if (remainingNs <= 0) {
      return true;
    }
    const std::int64_t stepNs = remainingNs < kMaxSleepNs ? remainingNs : kMaxSleepNs;
    // Rounded up to whole milliseconds: 1,500,000 ns left asks for 2 ms. Rounding down would ask
    // for 0 ms during the last fraction of a millisecond and spin until the deadline.
    platform::sleepMs(
        static_cast<std::uint32_t>((stepNs + platform::kNsPerMs - 1) / platform::kNsPerMs));
  }
}

// The fixed-rate schedule of writes: the next tick, kept on a grid from the first one so the rate
// holds on average, and restarted from now after a stall (a slow input line) instead of bursting.
struct Ticker {
  std::int64_t periodNs;
  std::int64_t nextNs;

  bool waitNext(const std::atomic<bool>& stopRequested) {
    nextNs += periodNs;
    const std::int64_t nowNs = platform::monotonicNowNs();
    // With a 10 ms period, a tick due at 100 ms but reached at 135 ms is moved to 135 ms and the
    // missed ticks are dropped. A delay of up to one period keeps the grid, so the next wait is
    // merely shorter.
    if (nowNs - nextNs > periodNs) {
      nextNs = nowNs;
    }
    return sleepUntil(nextNs, stopRequested);
  }
};

enum class ReadResult { kLine, kTooLong, kEnd };

// Reads one input line into `buffer`. A signal that interrupts the wait ends the read only when
// it asked to stop; a line longer than the buffer is skipped to its end.
ReadResult readLine(std::FILE* input, char (&buffer)[kMaxLineBytes],
                    const std::atomic<bool>& stopRequested) {
  for (;;) {
    // Cleared first, so that an EINTR left by an earlier call is not taken for an interruption of
    // this read.
    errno = 0;
    if (std::fgets(buffer, sizeof buffer, input) != nullptr) {
      break;
    }
    // The stream's error flag stays set until clearerr, so it is reset before trying again. End of
    // input, other errors and an interruption with a stop request fall through to kEnd.
    if (std::ferror(input) && errno == EINTR && !stopRequested.load()) {
      std::clearerr(input);
      continue;
    }
    return ReadResult::kEnd;
  }
  const std::size_t length = std::strlen(buffer);
  // fgets stores at most 255 characters and a terminator, so a length of 255 without a line end
  // means the buffer filled up first. A shorter length, 0 included, settles the first test, and
  // index length - 1 is then not read.
  if (length + 1 < sizeof buffer || buffer[length - 1] == '\n') {
    return ReadResult::kLine;
  }
  int c = 0;
  while ((c = std::fgetc(input)) != EOF && c != '\n') {
  }
  return ReadResult::kTooLong;
}

// Keeps references to the options, streams and stop flag, so these must outlive it; runPublisher
// uses it as a temporary within its own call.
class Run {
 public:
  Run(const PublishOptions& options, const PublishStreams& streams,
      const std::atomic<bool>& stopRequested)
      : options_(options), streams_(streams), stop_(stopRequested) {}

  int execute() {
    // The delay comes before the block is created: a stop during it ends with kExitOk and leaves
    // an existing block of that name untouched.
    if (!sleepUntil(platform::monotonicNowNs() + secondsToNs(options_.startDelaySec), stop_)) {
      return kExitOk;
    }
    if (!createBlock()) {
      return kExitNoBlock;
    }
    progress("gaze-publish: publishing to the shared block ", kGazeBlockName);
    if (options_.readStdin) {
      publishInput();
    } else {
      publishTimed();
    }
    platform::releaseSharedBlock(block_);
    std::string errorText;
    if (!platform::removeSharedBlockName(kGazeBlockName, errorText)) {
      writeLine(streams_.errors, "gaze-publish: cannot remove the shared block: ", errorText);
    }
    progress("gaze-publish: stopped; the shared block is released");
    return kExitOk;
  }

 private:
  void progress(std::string_view text, std::string_view detail = {}) {
    if (!options_.quiet) {
      writeLine(streams_.progress, text, detail);
    }
  }

  bool createBlock() {
    std::string errorText;
    // A failed removal is reported but does not end the run; whether the creation below succeeds
    // decides that.
    if (options_.replace && !platform::removeSharedBlockName(kGazeBlockName, errorText)) {
      writeLine(streams_.errors, "gaze-publish: cannot remove the old shared block: ", errorText);
    }
    if (platform::createSharedBlock(kGazeBlockName, kGazeBlockBytes, block_, errorText)) {
      return true;
    }
    writeLine(streams_.errors, "gaze-publish: cannot create the shared block: ", errorText);
    // Opened just to learn whether the name is taken, which decides if the --replace hint is worth
    // giving; the handle is closed at once.
    const platform::MappingHandle existing = platform::openMappingReadOnly(kGazeBlockName);
    if (existing != platform::kNoMapping) {
      platform::closeMapping(existing);
      writeLine(streams_.errors,
                "gaze-publish: a block of that name exists; if no other producer is running, "
                "--replace removes it");
    }
    return false;
  }

  void notePause(bool paused) {
    // Called for each sample written, so it speaks up on a change alone. paused_ starts false, and
    // a run that begins paused is therefore announced at its first sample.
    if (paused != paused_) {
      paused_ = paused;
      progress(paused ? "gaze-publish: paused (valid word 0)" : "gaze-publish: resumed");
    }
  }

  bool durationOver(std::int64_t startNs) const {
    return options_.durationSec &&
           platform::monotonicNowNs() - startNs >= secondsToNs(*options_.durationSec);
  }

  void publishTimed() {
    const std::int64_t startNs = platform::monotonicNowNs();
    Ticker ticker{secondsToNs(1.0 / options_.rateHz), startNs};
    // The first sample goes out at once, before any wait. A finished sample leaves the loop before
    // the write, so the block keeps the previous values.
    do {
      const TimedSample sample =
          timedSample(options_, nsToSeconds(platform::monotonicNowNs() - startNs));
      if (sample.finished) {
        break;
      }
      notePause(sample.paused);
      writeGazeSample(block_.view, sample.direction, sample.validWord);
    } while (ticker.waitNext(stop_));
  }

  void publishInput() {
    const std::int64_t startNs = platform::monotonicNowNs();
    Ticker ticker{secondsToNs(1.0 / options_.rateHz), startNs};
    InputState state;
    state.validWord = options_.validWord;
    char buffer[kMaxLineBytes];
    // Both conditions are tested between lines: a duration that runs out while readLine waits
    // takes effect after that line is handled. The count rises on continue too, so messages give
    // the line's real position in the input.
    for (unsigned long lineNumber = 1; !stop_.load() && !durationOver(startNs); ++lineNumber) {
      const ReadResult read = readLine(streams_.input, buffer, stop_);
      if (read == ReadResult::kEnd) {
        break;
      }
      const InputLine line = read == ReadResult::kTooLong
                                 ? InputLine{InputKind::kBad, {}, {}, "the line is too long"}
                                 : parseInputLine(buffer);
      if (line.kind == InputKind::kBad) {
        const std::string where =
            "gaze-publish: input line " + std::to_string(lineNumber) + " skipped: ";
        writeLine(streams_.errors, where, line.error);
      }
      if (line.kind == InputKind::kSkip || line.kind == InputKind::kBad) {
        // Skipped and bad lines go straight to the next read without using up a tick.
        continue;
      }
      if (applyInputLine(state, line, options_.validWord)) {
        notePause(state.paused);
        writeGazeSample(block_.view, state.direction, writtenValidWord(state));
      }
      if (!ticker.waitNext(stop_)) {
        break;
      }
    }
  }

  const PublishOptions& options_;
  const PublishStreams& streams_;
  const std::atomic<bool>& stop_;
  platform::ProducedBlock block_;
  bool paused_ = false;
};

}  // namespace

TimedSample timedSample(const PublishOptions& options, double tSec) {
  TimedSample sample;
  if (options.durationSec && tSec >= *options.durationSec) {
    sample.finished = true;
    return sample;
  }
  sample.direction = options.pattern == GazePattern::kFixed
                         ? options.direction
                         : patternDirection(options.pattern, options.shape, tSec);
  // The pause includes its start and excludes its end: with 2 and 5 seconds, 2.0 is paused and 5.0
  // is not. Without a resume time it lasts to the end of the run.
  sample.paused = options.pauseAfterSec && tSec >= *options.pauseAfterSec &&
                  !(options.resumeAfterSec && tSec >= *options.resumeAfterSec);
  sample.validWord = sample.paused ? 0 : options.validWord;
  return sample;
}

void writeGazeSample(void* blockView, Vec3 direction, std::int32_t validWord) {
  // Volatile stores: the reader is another process, so none of them may be merged or dropped.
  auto* block = static_cast<volatile GazeBlock*>(blockView);
  block->gazeDir.x = direction.x;
  block->gazeDir.y = direction.y;
  block->gazeDir.z = direction.z;
  // Stored after the direction. Volatile stores keep their order in the compiled code, so a new
  // valid word is not written ahead of its direction.
  block->valid = validWord;
}

int runPublisher(const PublishOptions& options, const PublishStreams& streams,
                 const std::atomic<bool>& stopRequested) {
  return Run(options, streams, stopRequested).execute();
}
