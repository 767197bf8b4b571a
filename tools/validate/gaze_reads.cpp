// gaze-validate's reads of the gaze block, through the program's own reader of it.
#include "tools/validate/gaze_reads.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Turns the held block's current sample into one GazeRead per call and counts the reads that gave
// no usable direction. The block must be taken before reads can find a sample, and taking it
// clears `last`, since a counter from another block proves nothing about the new one. Each read is
// compared with `last` and then replaces it. The counts only grow, and unusableReadsText sums them
// up.
bool zeroDirection(const Vec3& d) { return d.x == 0.0f && d.y == 0.0f && d.z == 0.0f; }

}  // namespace

bool openGazeReader(GazeReader& reader) {
  if (gazeBlockHeld(reader.hold)) {
    return true;
  }
  reader.last = GazeRead{};
  return takeGazeBlock(reader.hold);
}

void keepGazeReaderCurrent(GazeReader& reader, std::int64_t nowNs) {
  if (gazeBlockAttemptDue(reader.hold, nowNs, reader.lastAttemptNs)) {
    // Noted before the attempt and whatever its result, so a failed one also counts towards the
    // schedule.
    reader.lastAttemptNs = nowNs;
    reader.last = GazeRead{};
    takeGazeBlock(reader.hold);
  }
}

void closeGazeReader(GazeReader& reader) { releaseGazeBlock(reader.hold); }

GazeRead readGaze(GazeReader& reader, std::int64_t nowNs) {
  const GazeBlockSample sample = loadGazeBlockSample(reader.hold, nowNs, kGazeMaxAgeNs);
  GazeRead read;
  read.readNs = nowNs;
  read.marked = sample.marked;
  read.counter = sample.counter;
  read.sampleNs = sample.sampleTimeNs;
  read.heartbeat = sample.heartbeat;
  read.dir = Dir3{sample.direction.x, sample.direction.y, sample.direction.z};
  read.valid = sample.state == GazeSampleState::kUsable && !zeroDirection(sample.direction);
  if (sample.state != GazeSampleState::kUsable) {
    // The state is the index into the counts. The branches exclude each other, so a read is
    // counted under one reason at most.
    ++reader.unusable[static_cast<std::size_t>(sample.state)];
  } else if (!read.valid) {
    ++reader.zeroDirections;
  } else if (read.marked && reader.last.valid && reader.last.marked &&
             read.counter == reader.last.counter) {
    // The same sample again: a direction that changed without a new counter is not a new one.
    read.dir = reader.last.dir;
    // The time goes with the direction kept above, so both describe the sample as first read.
    read.sampleNs = reader.last.sampleNs;
  }
  // Stored even when invalid, so after a gap the next read keeps its own direction.
  reader.last = read;
  return read;
}

std::string unusableReadsText(const GazeReader& reader) {
  std::vector<std::pair<std::uint64_t, const char*>> reasons;
  for (std::size_t i = 0; i < reader.unusable.size(); ++i) {
    const auto state = static_cast<GazeSampleState>(i);
    if (reader.unusable[i] > 0 && state != GazeSampleState::kUsable) {
      reasons.emplace_back(reader.unusable[i], gazeSampleStateText(state));
    }
  }
  if (reader.zeroDirections > 0) {
    reasons.emplace_back(reader.zeroDirections, "the direction was zero");
  }
  // Equal counts stay in state order, with zero directions last.
  std::stable_sort(reasons.begin(), reasons.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::string text;
  for (const auto& [count, why] : reasons) {
    text += text.empty() ? "" : "; ";
    text += std::to_string(count) + (count == 1 ? " read: " : " reads: ") + why;
  }
  return text;
}
