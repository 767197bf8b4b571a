// The held gaze block's life and the judgement of its samples, shared by every reader of it.
#include "gaze/held_block.h"

#include "core/gaze_block_layout.h"
#include "platform/log_file.h"

bool takeGazeBlock(GazeBlockHold& hold, platform::BlockOwner* refusedOwner) {
  releaseGazeBlock(hold);
  hold.counter = GazeCounterWatch{};  // a counter of another block says nothing of this one
  hold.handle = platform::openMappingReadOnly(kGazeBlockName, refusedOwner);
  if (hold.handle == platform::kNoMapping) {
    return false;
  }
  hold.view =
      static_cast<const GazeBlock*>(platform::mapViewReadOnly(hold.handle, kGazeBlockBytes));
  if (hold.view == nullptr) {
    platform::closeMapping(hold.handle);
    hold.handle = platform::kNoMapping;
    return false;
  }
  // For the log alone: the one who wrote the block is the first thing asked when the gaze is wrong.
  if (platform::BlockOwner owner;
      platform::logKept() && platform::describeMappingOwner(hold.handle, owner)) {
    platform::writeLogLine("Gaze block " GAZE_BLOCK_NAME " taken, owned by ", owner.text);
  }
  return true;
}

void releaseGazeBlock(GazeBlockHold& hold) {
  if (hold.view != nullptr) {
    platform::unmapView(hold.view, kGazeBlockBytes);
    hold.view = nullptr;
  }
  if (hold.handle != platform::kNoMapping) {
    platform::closeMapping(hold.handle);
    hold.handle = platform::kNoMapping;
  }
}

bool heldGazeBlockReplaced(const GazeBlockHold& hold) {
  return !platform::mappingStillCurrent(hold.handle, kGazeBlockName, kGazeBlockBytes);
}

const char* gazeSampleStateText(GazeSampleState state) {
  switch (state) {
    case GazeSampleState::kUsable:
      return "a usable sample";
    case GazeSampleState::kNoBlock:
      return "no block was held";
    case GazeSampleState::kWithdrawn:
      return "the sample was withdrawn (valid is not 1)";
    case GazeSampleState::kFaulted:
      return "the block shrank under the read";
    case GazeSampleState::kCounterStopped:
      return "the freshness mark's counter stopped moving";
    case GazeSampleState::kOffClock:
      return "the freshness mark's time was too far from the clock (stale, or not the shared "
             "clock)";
    case GazeSampleState::kNotFinite:
      return "the direction held a NaN or an infinity";
    case GazeSampleState::kHeartbeatStopped:
      return "the producer's heartbeat stopped (or is not on the shared clock)";
  }
  return "";
}

std::string gazeBlockStatusWords(platform::BlockStatus status, const platform::BlockOwner& owner) {
  const bool named = owner.text[0] != '\0';
  switch (status) {
    case platform::BlockStatus::kUsable:
      return "is there and readable";
    case platform::BlockStatus::kAbsent:
      return "is not there";
    case platform::BlockStatus::kTooSmall:
      return "is smaller than " + std::to_string(kGazeBlockBytes) + " bytes";
    case platform::BlockStatus::kNotReadable:
      return named ? std::string("is there but this user may not read it (it belongs to ") +
                         owner.text + ")"
                   : std::string("is there but this user may not read it");
    case platform::BlockStatus::kOtherOwner:
      // Any local user may create the name first; their gaze is not taken as the wearer's.
      return std::string("belongs to another user, ") + owner.text +
             ": gaze-overlay does not use it";
    case platform::BlockStatus::kError:
      return "cannot be looked at, or is not a shared-memory block";
  }
  return "";
}
