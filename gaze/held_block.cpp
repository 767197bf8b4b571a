// The held gaze block's life and the judgement of its samples, shared by every reader of it.
#include "held_block.h"

#include "gaze_block_layout.h"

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
  }
  return "";
}
