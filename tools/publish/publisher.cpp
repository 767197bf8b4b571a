// The gaze publisher's run loop.
#include "tools/publish/publisher.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "core/gaze_block_layout.h"
#include "core/output_lines.h"
#include "platform/clock.h"
#include "producer/gaze_block_writer.h"
#include "tools/common/correction_file.h"
#include "tools/publish/publish_input.h"

namespace {

using platform::kNsPerSecond;
// The longest single sleep, so that a stop request is seen within this long.
constexpr std::int64_t kMaxSleepNs = 50 * platform::kNsPerMs;
constexpr std::size_t kMaxLineBytes = 256;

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
    const std::int64_t remainingNs = deadlineNs - platform::monotonicNowNs();
    if (remainingNs <= 0) {
      return true;
    }
    const std::int64_t stepNs = remainingNs < kMaxSleepNs ? remainingNs : kMaxSleepNs;
    platform::sleepMs(
        static_cast<std::uint32_t>((stepNs + platform::kNsPerMs - 1) / platform::kNsPerMs));
  }
}

// The fixed-rate schedule of writes: the next tick, kept on a grid from the first one so the rate
// holds on average, and restarted from now after a stall (a slow input line) instead of bursting.
struct Ticker {
  std::int64_t periodNs;
  std::int64_t nextNs;
};

// Waits for the next tick; false when a stop was asked for meanwhile.
bool waitNextTick(Ticker& ticker, const std::atomic<bool>& stopRequested) {
  ticker.nextNs += ticker.periodNs;
  const std::int64_t nowNs = platform::monotonicNowNs();
  if (nowNs - ticker.nextNs > ticker.periodNs) {
    ticker.nextNs = nowNs;
  }
  return sleepUntil(ticker.nextNs, stopRequested);
}

enum class ReadResult { kLine, kTooLong, kNotText, kEnd };

// Whether `c` may be in a line of text: not a control byte but the tab and the carriage return
// (of "\r\n"); bytes above ASCII are UTF-8's.
bool textByte(int c) { return c == '\t' || c == '\r' || (c >= 0x20 && c != 0x7f); }

// Reads one input line into `buffer`, without its line end. A signal that interrupts the wait
// ends the read only when it asked to stop; a line longer than the buffer is read to its end and
// reported as too long; a byte that no text holds (a NUL, a control byte) ends the read at once,
// so that binary input such as /dev/zero is never read for ever in search of a line end.
ReadResult readLine(std::FILE* input, char (&buffer)[kMaxLineBytes],
                    const std::atomic<bool>& stopRequested, int& badByte) {
  std::size_t used = 0;
  bool tooLong = false;
  for (;;) {
    errno = 0;
    const int c = std::getc(input);
    if (c == EOF) {
      if (std::ferror(input) && errno == EINTR && !stopRequested.load()) {
        std::clearerr(input);
        continue;
      }
      if (used == 0 && !tooLong) {
        return ReadResult::kEnd;
      }
      break;  // the last line, without its line end
    }
    if (c == '\n') {
      break;
    }
    if (!textByte(c)) {
      badByte = c;
      return ReadResult::kNotText;
    }
    if (used + 1 < sizeof buffer) {
      buffer[used++] = static_cast<char>(c);
    } else {
      tooLong = true;
    }
  }
  buffer[used] = '\0';
  return tooLong ? ReadResult::kTooLong : ReadResult::kLine;
}

// One run of the publisher: what it was told, where it writes, and the block it made.
struct PublishRun {
  const PublishOptions& options;
  const PublishStreams& streams;
  const std::atomic<bool>& stop;
  platform::ProducedBlock block;
  CorrectionWatch correction{};  // the wearer's, when --correction names one
  bool paused = false;
  bool cut = false;  // another process cut the block under the run
};

void progress(const PublishRun& run, std::string_view text, std::string_view detail = {}) {
  if (!run.options.quiet) {
    writeLine(run.streams.progress, text, detail);
  }
}

bool createBlock(PublishRun& run) {
  if (!openGazeBlock(run.block, run.options.replace, run.streams.errors, "gaze-publish")) {
    return false;
  }
  startGazeHeartbeat(run.block.view);
  return true;
}

// Keeps the block's heartbeat while the run lives, beside the writes: a sample at 1 Hz, or an
// input line that comes once a second (a read that blocks), still holds between them.
struct Heartbeat {
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
  std::thread thread;
};

void startHeartbeat(Heartbeat& heartbeat, void* blockView) {
  heartbeat.thread = std::thread([&heartbeat, blockView] {
    constexpr auto kRefresh = std::chrono::milliseconds(GAZE_BLOCK_HEARTBEAT_INTERVAL_MS / 2);
    std::unique_lock lock(heartbeat.mutex);
    while (!heartbeat.wake.wait_for(lock, kRefresh, [&heartbeat] { return heartbeat.stop; })) {
      refreshGazeHeartbeat(blockView, platform::monotonicNowNs());
    }
  });
}

void stopHeartbeat(Heartbeat& heartbeat) {
  {
    const std::lock_guard lock(heartbeat.mutex);
    heartbeat.stop = true;
  }
  heartbeat.wake.notify_one();
  heartbeat.thread.join();
}

// Writes a sample; false, with the line said, once the block has been cut under the run.
bool publish(PublishRun& run, Vec3 direction, std::int32_t validWord) {
  const std::int64_t nowNs = platform::monotonicNowNs();
  refreshCorrectionWatch(run.correction, nowNs, run.streams.errors, "gaze-publish");
  writeGazeSample(run.block.view, correctedDirection(run.correction.current, direction), validWord,
                  nowNs);
  run.cut = reportCutGazeBlock(run.block, run.streams.errors, "gaze-publish");
  return !run.cut;
}

void notePause(PublishRun& run, bool paused) {
  if (paused != run.paused) {
    run.paused = paused;
    progress(run, paused ? "gaze-publish: paused (valid word 0)" : "gaze-publish: resumed");
  }
}

bool durationOver(const PublishRun& run, std::int64_t startNs) {
  return run.options.durationSeconds &&
         platform::monotonicNowNs() - startNs >= secondsToNs(*run.options.durationSeconds);
}

void publishTimed(PublishRun& run) {
  const std::int64_t startNs = platform::monotonicNowNs();
  Ticker ticker{secondsToNs(1.0 / run.options.rateHz), startNs};
  do {
    const TimedSample sample =
        timedSample(run.options, nsToSeconds(platform::monotonicNowNs() - startNs));
    if (sample.finished) {
      break;
    }
    notePause(run, sample.paused);
    if (!publish(run, sample.direction, sample.validWord)) {
      break;
    }
  } while (waitNextTick(ticker, run.stop));
}

// Says what is wrong with the first bad input line, and only counts the ones after it, so that
// input that is all bad lines cannot flood the error stream; the count is said at the end.
struct BadLines {
  unsigned long count = 0;

  void note(const PublishRun& run, unsigned long lineNumber, std::string_view error) {
    if (count++ == 0) {
      const std::string where =
          "gaze-publish: input line " + std::to_string(lineNumber) + " skipped: ";
      writeLine(run.streams.errors, where, error);
    }
  }

  void sayCount(const PublishRun& run) const {
    if (count > 1) {
      const unsigned long more = count - 1;
      writeLine(run.streams.errors, "gaze-publish: " + std::to_string(more) +
                                        (more == 1 ? " more bad input line was skipped"
                                                   : " more bad input lines were skipped"));
    }
  }
};

// True when the input ended as text; false when it held a byte no text holds.
bool publishInput(PublishRun& run) {
  const std::int64_t startNs = platform::monotonicNowNs();
  Ticker ticker{secondsToNs(1.0 / run.options.rateHz), startNs};
  InputState state;
  state.validWord = run.options.validWord;
  char buffer[kMaxLineBytes];
  BadLines badLines;
  bool text = true;
  for (unsigned long lineNumber = 1; !run.stop.load() && !durationOver(run, startNs);
       ++lineNumber) {
    int badByte = 0;
    const ReadResult read = readLine(run.streams.input, buffer, run.stop, badByte);
    if (read == ReadResult::kEnd) {
      break;
    }
    if (read == ReadResult::kNotText) {
      char byte[16];
      std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(badByte & 0xFF));
      writeLine(run.streams.errors,
                "gaze-publish: input line " + std::to_string(lineNumber) +
                    " is not text (it holds the byte ",
                std::string(byte) + "); stopping");
      text = false;
      break;
    }
    const InputLine line =
        read == ReadResult::kTooLong
            ? InputLine{InputKind::kBad, {}, {}, "the line is longer than 255 bytes"}
            : parseInputLine(buffer);
    if (line.kind == InputKind::kBad) {
      badLines.note(run, lineNumber, line.error);
    }
    if (line.kind == InputKind::kSkip || line.kind == InputKind::kBad) {
      continue;
    }
    if (applyInputLine(state, line, run.options.validWord)) {
      notePause(run, state.paused);
      if (!publish(run, state.direction, writtenValidWord(state))) {
        break;
      }
    }
    if (!waitNextTick(ticker, run.stop)) {
      break;
    }
  }
  badLines.sayCount(run);
  return text;
}

}  // namespace

TimedSample timedSample(const PublishOptions& options, double tSeconds) {
  TimedSample sample;
  if (options.durationSeconds && tSeconds >= *options.durationSeconds) {
    sample.finished = true;
    return sample;
  }
  sample.direction = options.pattern == GazePattern::kFixed
                         ? options.direction
                         : patternDirection(options.pattern, options.shape, tSeconds);
  sample.paused = options.pauseAfterSeconds && tSeconds >= *options.pauseAfterSeconds &&
                  !(options.resumeAfterSeconds && tSeconds >= *options.resumeAfterSeconds);
  sample.validWord = sample.paused ? 0 : options.validWord;
  return sample;
}

int runPublisher(const PublishOptions& options, const PublishStreams& streams,
                 const std::atomic<bool>& stopRequested) {
  if (!sleepUntil(platform::monotonicNowNs() + secondsToNs(options.startDelaySeconds),
                  stopRequested)) {
    return kExitOk;
  }
  PublishRun run{options, streams, stopRequested, {}};
  if (!options.correctionPath.empty() &&
      !startCorrectionWatch(run.correction, options.correctionPath, platform::monotonicNowNs(),
                            streams.errors, "gaze-publish")) {
    return kExitFailed;
  }
  if (!createBlock(run)) {
    return kExitFailed;
  }
  progress(run, "gaze-publish: publishing to the shared block ", kGazeBlockName);
  bool inputWasText = true;
  Heartbeat heartbeat;
  startHeartbeat(heartbeat, run.block.view);
  if (options.readStdin) {
    inputWasText = publishInput(run);
  } else {
    publishTimed(run);
  }
  stopHeartbeat(heartbeat);
  closeGazeBlock(run.block, streams.errors, "gaze-publish");
  progress(run, "gaze-publish: stopped; the shared block is released");
  return run.cut || !inputWasText ? kExitFailed : kExitOk;
}
