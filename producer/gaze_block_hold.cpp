// Taking the gaze block for a producer, noticing it cut, and letting it go. A producer replaces
// a block only when the block's producer is gone: one of these tools holds the producers' lock
// while it writes the block, and a marked block whose counter has stood still well past the
// readers' limit has no live producer either; an unmarked one, which cannot tell, is taken over
// only when asked.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>

#include "core/gaze_block_layout.h"
#include "core/gaze_overlay_app.h"
#include "core/output_lines.h"
#include "platform/clock.h"
#include "platform/instance_lock.h"
#include "platform/shared_memory.h"
#include "producer/gaze_block_writer.h"

namespace {

// The lock every producer of these tools holds while it writes the block, with its name and
// process in it for the refusals of the others.
constexpr char kProducersLockName[] = "gaze-overlay-producer.running";

// How long a marked block's counter must have stood still for its producer to count as gone:
// well past the half second after which readers drop its sample.
constexpr std::int64_t kGoneAfterNs = 3 * kGazeMaxAgeNs;
constexpr std::uint32_t kWatchStepMs = 10;

// This process's hold on the producers' lock: a process writes one gaze block.
platform::InstanceLock producersLock;

void writeError(std::FILE* errors, std::string_view program, std::string_view text,
                std::string_view detail = {}) {
  std::string line(program);
  line += ": ";
  line += text;
  writeLine(errors, line, detail);
}

enum class Existing { kMarkedLive, kMarkedGone, kUnmarked };

// What stands under the name: a marked block is watched until its counter moves (a live
// producer) or has stood still for kGoneAfterNs since its last sample. A block this user may not
// map is taken as unmarked: nothing can be told from it.
Existing judgeExistingBlock() {
  const platform::MappingHandle handle = platform::openMappingReadOnly(kGazeBlockName);
  if (handle == platform::kNoMapping) {
    return Existing::kUnmarked;
  }
  const void* view = platform::mapViewReadOnly(handle, kGazeBlockBytes);
  if (view == nullptr) {
    platform::closeMapping(handle);
    return Existing::kUnmarked;
  }
  // The view is read-only; atomic_ref needs a non-const object but only loads through it.
  auto* block = const_cast<GazeBlock*>(static_cast<const GazeBlock*>(view));
  const auto magic = [&] {
    return std::atomic_ref<std::uint32_t>(block->mark.magic).load(std::memory_order_acquire);
  };
  const auto counter = [&] {
    return std::atomic_ref<std::uint64_t>(block->mark.sampleCounter)
        .load(std::memory_order_relaxed);
  };
  // A producer that keeps the heartbeat lives while it beats, whatever its counter does (a still
  // gaze writes no sample).
  const bool beats =
      (std::atomic_ref<std::uint32_t>(block->mark.flags).load(std::memory_order_relaxed) &
       GAZE_BLOCK_MARK_HEARTBEAT) != 0;
  const auto heartbeat = [&] {
    return beats ? std::atomic_ref<std::int64_t>(block->heartbeatNs).load(std::memory_order_relaxed)
                 : 0;
  };
  Existing verdict = Existing::kUnmarked;
  if (magic() == GAZE_BLOCK_MARK_MAGIC) {
    const std::uint64_t first = counter();
    const std::int64_t firstBeat = heartbeat();
    const std::int64_t sampleNs = beats ? firstBeat
                                        : std::atomic_ref<std::int64_t>(block->mark.sampleTimeNs)
                                              .load(std::memory_order_relaxed);
    const std::int64_t nowNs = platform::monotonicNowNs();
    // The counter has stood since the sample's time, when that time is on this clock (not ahead
    // of it). It is watched for at least as long as readers wait for it to move, so that a live
    // producer whose times are on another clock is seen moving all the same.
    const std::int64_t stoodSinceNs = sampleNs <= nowNs ? sampleNs : nowNs;
    const std::int64_t goneAtNs = std::max(nowNs + kGazeMaxAgeNs, stoodSinceNs + kGoneAfterNs);
    verdict = Existing::kMarkedGone;
    while (platform::monotonicNowNs() < goneAtNs && !platform::viewFaulted(view)) {
      if (counter() != first || heartbeat() != firstBeat || magic() != GAZE_BLOCK_MARK_MAGIC) {
        verdict = Existing::kMarkedLive;
        break;
      }
      platform::sleepMs(kWatchStepMs);
    }
  }
  platform::unmapView(view, kGazeBlockBytes);
  platform::closeMapping(handle);
  return verdict;
}

bool takeOver(platform::ProducedBlock& block, std::FILE* errors, std::string_view program) {
  std::string errorText;
  if (!platform::replaceSharedBlock(kGazeBlockName, kGazeBlockBytes, block, errorText)) {
    writeError(errors, program, "cannot take over the shared block: ", errorText);
    return false;
  }
  startGazeMark(block.view);
  return true;
}

bool openUnderLock(platform::ProducedBlock& block, bool replace, std::FILE* errors,
                   std::string_view program) {
  std::string errorText;
  if (platform::createSharedBlock(kGazeBlockName, kGazeBlockBytes, block, errorText)) {
    startGazeMark(block.view);
    return true;
  }
  const platform::BlockStatus status = platform::queryBlock(kGazeBlockName, kGazeBlockBytes);
  if (status == platform::BlockStatus::kAbsent || status == platform::BlockStatus::kError) {
    writeError(errors, program, "cannot create the shared block: ", errorText);
    return false;
  }
  switch (judgeExistingBlock()) {
    case Existing::kMarkedGone:
      return takeOver(block, errors, program);
    case Existing::kMarkedLive:
      writeError(errors, program,
                 "another producer writes the shared block (its sample counter moves); stop it "
                 "first: a live producer's block is never taken over");
      return false;
    case Existing::kUnmarked:
      if (replace) {
        return takeOver(block, errors, program);
      }
      writeError(errors, program, "cannot create the shared block: ", errorText);
      writeError(errors, program,
                 "a block of that name exists, without the freshness mark that would tell whether "
                 "its producer still writes it; no producer of these tools holds it: if no other "
                 "producer is running, --replace takes it over");
      return false;
  }
  return false;
}

}  // namespace

bool openGazeBlock(platform::ProducedBlock& block, bool replace, std::FILE* errors,
                   std::string_view program) {
  platform::BlockOwner owner;
  if (platform::blockOwnedByOtherUser(kGazeBlockName, owner)) {
    writeError(errors, program, "cannot take over the shared block: it belongs to another user, ",
               std::string(owner.text) + ": only that user or root can replace it");
    return false;
  }
  std::string errorText;
  platform::LockHolder holder;
  const std::string holderName(program);
  platform::InstanceLock lock;
  const platform::InstanceLockResult locked =
      platform::holdInstanceLock(kProducersLockName, lock, errorText, holderName.c_str(), &holder);
  if (locked == platform::InstanceLockResult::kTakenByAnother) {
    writeError(errors, program, "the shared block is being written by ",
               std::string(holder.text[0] != '\0' ? holder.text : "another producer") +
                   "; stop it first: a live producer's block is never taken over");
    return false;
  }
  if (locked != platform::InstanceLockResult::kHeld) {
    writeError(errors, program,
               "cannot tell whether another producer writes the shared block: ", errorText);
    return false;
  }
  if (!openUnderLock(block, replace, errors, program)) {
    platform::releaseInstanceLock(lock);
    return false;
  }
  platform::releaseInstanceLock(producersLock);
  producersLock = lock;
  return true;
}

bool reportCutGazeBlock(const platform::ProducedBlock& block, std::FILE* errors,
                        std::string_view program) {
  if (!platform::sharedBlockCut(block)) {
    return false;
  }
  writeError(errors, program,
             "the shared block was cut below its size by another process; stopping, as no "
             "reader can see the samples any more");
  return true;
}

void closeGazeBlock(platform::ProducedBlock& block, std::FILE* errors, std::string_view program) {
  if (block.view == nullptr) {
    return;
  }
  withdrawGazeSample(block.view);
  platform::releaseSharedBlock(block);
  std::string errorText;
  if (!platform::removeSharedBlockName(kGazeBlockName, errorText)) {
    writeError(errors, program, "cannot remove the shared block: ", errorText);
  }
  // Last, so that the next producer finds the name gone rather than a block it must watch.
  platform::releaseInstanceLock(producersLock);
}
