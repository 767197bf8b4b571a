// The stand-in runtime's frames: on pose queries, a picture of the wearer's view every interval
// of runtime time, drawn and written on a worker thread so that the program's passes keep their
// pace; at the end of a session, the contact sheet.
//
// GAZE_SIM_FRAMES names the folder (made when missing); GAZE_SIM_FRAME_INTERVAL_MS the interval
// (default 100); GAZE_SIM_FRAMES_OPAQUE=1 draws shown overlays at full opacity.
#include "sim/frames.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "sim/render_font.h"
#include "sim/render_image.h"
#include "sim/render_sheet.h"
#include "sim/render_view.h"

namespace {

constexpr std::int64_t kNsPerMs = 1'000'000;
constexpr std::int64_t kDefaultIntervalMs = 100;
constexpr std::int64_t kMaxIntervalMs = 60'000;

struct FramesConfig {
  std::string folder;  // empty: no frames
  std::int64_t intervalNs = kDefaultIntervalMs * kNsPerMs;
  bool opaque = false;
};

void warn(const std::string& text) {
  std::fprintf(stderr, "vrsim: %s\n", text.c_str());
  std::fflush(stderr);
}

FramesConfig readConfig() {
  FramesConfig config;
  if (const char* folder = std::getenv("GAZE_SIM_FRAMES"); folder != nullptr) {
    config.folder = folder;
  }
  if (const char* interval = std::getenv("GAZE_SIM_FRAME_INTERVAL_MS");
      interval != nullptr && *interval != '\0') {
    char* end = nullptr;
    const long long ms = std::strtoll(interval, &end, 10);
    if (*end == '\0' && ms >= 1 && ms <= kMaxIntervalMs) {
      config.intervalNs = ms * kNsPerMs;
    } else {
      warn(
          "GAZE_SIM_FRAME_INTERVAL_MS must be a whole number of milliseconds from 1 to 60000; "
          "using 100");
    }
  }
  if (const char* opaque = std::getenv("GAZE_SIM_FRAMES_OPAQUE"); opaque != nullptr) {
    config.opaque = std::string(opaque) == "1";
  }
  return config;
}

const FramesConfig& config() {
  static const FramesConfig loaded = readConfig();
  return loaded;
}

// A head pose whose rotation has no volume gives no camera; the renderer is handed the last good
// one instead.
bool usableRotation(const vr::HmdMatrix34_t& m) {
  const auto& r = m.m;
  const double det = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
                     r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                     r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
  return det > 0.5;
}

vr::HmdMatrix34_t standingPose() {
  vr::HmdMatrix34_t pose{};
  pose.m[0][0] = pose.m[1][1] = pose.m[2][2] = 1.0f;
  pose.m[1][3] = 1.7f;
  return pose;
}

// Marks in the top-left corner: yellow while the dashboard is open, red while the head pose is
// not valid (the view is then drawn from the last valid one); and the run time, bottom left.
void annotate(render::RgbaImage& image, const SimView& view) {
  if (view.dashboardOpen) render::fillRect(image, 6, 6, 10, 10, render::Rgba{255, 200, 0, 255});
  if (!view.poseValid) render::fillRect(image, 20, 6, 10, 10, render::Rgba{220, 40, 40, 255});
  render::drawCornerLabel(image, render::timeLabel(view.timeNs / kNsPerMs), 2);
}

std::string framePath(const std::string& folder, std::int64_t timeMs) {
  char name[40];
  std::snprintf(name, sizeof name, "frame_%06lld.png", static_cast<long long>(timeMs));
  return (std::filesystem::path(folder) / name).string();
}

class FrameWriter {
 public:
  FrameWriter() = default;
  FrameWriter(const FrameWriter&) = delete;
  FrameWriter& operator=(const FrameWriter&) = delete;

  // A program that ends without shutting the runtime down (as on the quit event) still gets its
  // last frames and its sheet.
  ~FrameWriter() { finish(); }

  void onPoseQuery(const SimView& view) {
    if (failed_) return;
    if (view.timeNs < lastTimeNs_) nextDueNs_ = 0;  // a new session after a re-init
    lastTimeNs_ = view.timeNs;
    if (view.timeNs < nextDueNs_) return;
    const std::int64_t interval = config().intervalNs;
    nextDueNs_ = (view.timeNs / interval + 1) * interval;

    if (!folderReady_) {
      std::error_code error;
      std::filesystem::create_directories(config().folder, error);
      if (error) {
        warn("cannot make the frames folder " + config().folder + ": " + error.message());
        failed_ = true;
        return;
      }
      folderReady_ = true;
    }
    SimView copy = view;
    if (view.poseValid && usableRotation(view.headPose)) {
      lastGoodPose_ = view.headPose;
    } else {
      copy.headPose = lastGoodPose_;
    }
    std::lock_guard lock(mutex_);
    if (!worker_.joinable()) {
      stopping_ = false;
      worker_ = std::thread([this] { work(); });
    }
    queue_.push_back(std::move(copy));
    wake_.notify_one();
  }

  void finish() {
    {
      std::unique_lock lock(mutex_);
      if (!worker_.joinable()) return;
      stopping_ = true;
      wake_.notify_one();
    }
    worker_.join();
    if (!written_.empty()) {
      const std::string sheet =
          (std::filesystem::path(config().folder) / "contact_sheet.png").string();
      std::string errorText;
      if (!render::writeContactSheet(written_, sheet, errorText)) {
        warn("cannot write the contact sheet " + sheet + ": " + errorText);
      }
    }
    written_.clear();
    writeWarned_ = false;
    folderReady_ = false;  // the next session makes sure of the folder again
    nextDueNs_ = 0;
    lastTimeNs_ = 0;
  }

 private:
  // Worker thread: draws and writes queued views until told to stop with the queue empty.
  void work() {
    render::RenderSettings settings;
    settings.ignoreOverlayAlpha = config().opaque;
    render::RgbaImage image;
    for (;;) {
      SimView view;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        view = std::move(queue_.front());
        queue_.pop_front();
      }
      loadPictures(view);
      render::renderView(view, pictures_, settings, image);
      annotate(image, view);
      const std::int64_t timeMs = view.timeNs / kNsPerMs;
      const std::string path = framePath(config().folder, timeMs);
      std::string errorText;
      if (render::writePngFile(path, image, errorText)) {
        written_.push_back(render::FrameFile{timeMs, path});
      } else if (!writeWarned_) {
        warn("cannot write frame " + path + ": " + errorText);
        writeWarned_ = true;
      }
    }
  }

  void loadPictures(const SimView& view) {
    for (const SimOverlayView& overlay : view.overlays) {
      const std::string& path = overlay.imagePath;
      if (path.empty() || pictures_.contains(path) || badPictures_.contains(path)) continue;
      render::RgbaImage image;
      std::string errorText;
      if (render::readPngFile(path, image, errorText)) {
        pictures_.emplace(path, render::preparePicture(image));
      } else {
        badPictures_.insert(path);
        warn("cannot draw the picture " + path + ": " + errorText);
      }
    }
  }

  // The runtime's thread.
  bool failed_ = false;
  bool folderReady_ = false;
  std::int64_t nextDueNs_ = 0;
  std::int64_t lastTimeNs_ = 0;
  vr::HmdMatrix34_t lastGoodPose_ = standingPose();

  // Shared, under mutex_.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<SimView> queue_;
  bool stopping_ = false;
  std::thread worker_;

  // The worker's, and finish()'s once the worker has ended.
  render::PictureSet pictures_;
  std::set<std::string> badPictures_;
  std::vector<render::FrameFile> written_;
  bool writeWarned_ = false;
};

FrameWriter& writer() {
  static FrameWriter instance;
  return instance;
}

}  // namespace

bool framesEnabled() { return !config().folder.empty(); }

void framesOnPoseQuery(const SimView& view) {
  if (framesEnabled()) writer().onPoseQuery(view);
}

void framesFinish() {
  if (framesEnabled()) writer().finish();
}
