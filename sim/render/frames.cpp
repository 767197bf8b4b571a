// The stand-in runtime's frames: on pose queries, a picture of the wearer's view every interval
// of runtime time, drawn and written on worker threads so that the program's passes keep their
// pace; at the end of a session, the contact sheet.
//
// GAZE_SIM_FRAMES names the folder (made when missing); GAZE_SIM_FRAME_INTERVAL_MS the interval
// (default 100); GAZE_SIM_FRAME_SIZE the picture size (default 640x480, the field of view is
// 100 degrees across); GAZE_SIM_FRAMES_OPAQUE=1 draws shown overlays at full opacity.
#include "sim/render/frames.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "core/utf8_path.h"
#include "platform/environment.h"
#include "platform/units.h"
#include "sim/render/font.h"
#include "sim/render/image.h"
#include "sim/render/sheet.h"
#include "sim/render/view.h"

namespace render {

namespace {

using platform::kNsPerMs;
constexpr std::int64_t kDefaultIntervalMs = 100;
constexpr std::int64_t kMaxIntervalMs = 60'000;

struct FramesConfig {
  std::string folder;  // empty: no frames
  std::int64_t intervalNs = kDefaultIntervalMs * kNsPerMs;
  int widthPx = 640;
  int heightPx = 480;
  bool opaque = false;
};

void warn(const std::string& text) {
  std::fprintf(stderr, "vrsim: %s\n", text.c_str());
  std::fflush(stderr);
}

bool wholeNumber(std::string_view text, int& out) {
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, out);
  return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

FramesConfig readConfig() {
  FramesConfig config;
  // Read wide on Windows, as the runtime's other paths are: the narrow copy loses letters.
  platform::environmentUtf8("GAZE_SIM_FRAMES", config.folder);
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
  if (const char* size = std::getenv("GAZE_SIM_FRAME_SIZE"); size != nullptr && *size != '\0') {
    const std::string_view text(size);
    const std::size_t x = text.find('x');
    int width = 0;
    int height = 0;
    if (x != std::string_view::npos && wholeNumber(text.substr(0, x), width) &&
        wholeNumber(text.substr(x + 1), height) && width >= 16 && width <= 4096 && height >= 16 &&
        height <= 4096) {
      config.widthPx = width;
      config.heightPx = height;
    } else {
      warn("GAZE_SIM_FRAME_SIZE must be WIDTHxHEIGHT, each from 16 to 4096; using 640x480");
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

// A head pose that is not a rotation and a position gives no camera; the renderer is handed the
// last good one instead.
bool usablePose(const vr::HmdMatrix34_t& m) {
  const auto& r = m.m;
  for (const auto& row : r) {
    for (const float value : row) {
      if (!std::isfinite(value)) return false;
    }
  }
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
void annotate(RgbaImage& image, const View& view) {
  const int unit = std::max(1, image.width / 640);
  if (view.dashboardOpen) {
    fillRect(image, 6 * unit, 6 * unit, 10 * unit, 10 * unit, Rgba{255, 200, 0, 255});
  }
  if (!view.poseValid) {
    fillRect(image, 20 * unit, 6 * unit, 10 * unit, 10 * unit, Rgba{220, 40, 40, 255});
  }
  drawCornerLabel(image, timeLabel(view.timeNs / kNsPerMs), labelScale(image.width / 2));
}

std::string framePath(const std::string& folder, std::int64_t timeMs) {
  char name[40];
  std::snprintf(name, sizeof name, "frame_%06lld.png", static_cast<long long>(timeMs));
  return toUtf8(fromUtf8(folder) / name);
}

// Frames are drawn on a few worker threads, each with its own decoded pictures: a frame takes
// longer to draw than the interval in an unoptimised build, and the pictures are small.
unsigned workerCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores <= 2 ? 1u : std::min(cores - 1, 4u);
}

class FrameWriter {
 public:
  FrameWriter() = default;
  FrameWriter(const FrameWriter&) = delete;
  FrameWriter& operator=(const FrameWriter&) = delete;

  // A program that ends without shutting the runtime down (as on the quit event) still gets its
  // last frames and its sheet.
  ~FrameWriter() { finish(); }

  void onPoseQuery(const View& view) {
    if (failed_) return;
    if (view.timeNs < lastTimeNs_) nextDueNs_ = 0;  // a new session after a re-init
    lastTimeNs_ = view.timeNs;
    if (view.timeNs < nextDueNs_) return;
    const std::int64_t interval = config().intervalNs;
    nextDueNs_ = (view.timeNs / interval + 1) * interval;

    if (!folderReady_) {
      std::error_code error;
      std::filesystem::create_directories(fromUtf8(config().folder), error);
      if (error) {
        warn("cannot make the frames folder " + config().folder + ": " + error.message());
        failed_ = true;
        return;
      }
      folderReady_ = true;
    }
    View copy = view;
    if (view.poseValid && usablePose(view.headPose)) {
      lastGoodPose_ = view.headPose;
    } else {
      copy.headPose = lastGoodPose_;
    }
    std::lock_guard lock(mutex_);
    if (workers_.empty()) {
      stopping_ = false;
      for (unsigned i = workerCount(); i > 0; --i) workers_.emplace_back([this] { work(); });
    }
    queue_.push_back(std::move(copy));
    wake_.notify_one();
  }

  void abandon() {
    abandoned_ = true;
    for (std::thread& worker : workers_) worker.detach();
    workers_.clear();
  }

  void finish() {
    if (abandoned_) return;
    {
      std::unique_lock lock(mutex_);
      if (workers_.empty()) return;
      stopping_ = true;
      wake_.notify_all();
    }
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
    std::sort(written_.begin(), written_.end(),
              [](const FrameFile& a, const FrameFile& b) { return a.timeMs < b.timeMs; });
    if (!written_.empty()) {
      const std::string sheet = toUtf8(fromUtf8(config().folder) / "contact_sheet.png");
      std::string errorText;
      if (!writeContactSheet(written_, sheet, errorText)) {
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
  // A worker thread: draws and writes queued views until told to stop with the queue empty.
  void work() {
    RenderSettings settings;
    settings.widthPx = config().widthPx;
    settings.heightPx = config().heightPx;
    settings.ignoreOverlayAlpha = config().opaque;
    PictureSet pictures;
    RgbaImage image;
    for (;;) {
      View view;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        view = std::move(queue_.front());
        queue_.pop_front();
      }
      loadPictures(view, pictures);
      renderView(view, pictures, settings, image);
      annotate(image, view);
      const std::int64_t timeMs = view.timeNs / kNsPerMs;
      const std::string path = framePath(config().folder, timeMs);
      std::string errorText;
      const bool written = writePngFile(path, image, errorText);
      std::lock_guard lock(mutex_);
      if (written) {
        written_.push_back(FrameFile{timeMs, path});
      } else if (!writeWarned_) {
        warn("cannot write frame " + path + ": " + errorText);
        writeWarned_ = true;
      }
    }
  }

  void loadPictures(const View& view, PictureSet& pictures) {
    for (const OverlayView& overlay : view.overlays) {
      const std::string& path = overlay.imagePath;
      if (path.empty() || pictures.contains(path)) continue;
      RgbaImage image;
      std::string errorText;
      const bool read = readPngFile(path, image, errorText);
      // An empty entry stands for a picture that cannot be drawn, so it is tried only once.
      pictures.emplace(path, read ? preparePicture(image) : Picture{});
      std::lock_guard lock(mutex_);
      if (!read && badPictures_.insert(path).second) {
        warn("cannot draw the picture " + path + ": " + errorText);
      }
    }
  }

  // The runtime's thread.
  bool abandoned_ = false;
  bool failed_ = false;
  bool folderReady_ = false;
  std::int64_t nextDueNs_ = 0;
  std::int64_t lastTimeNs_ = 0;
  vr::HmdMatrix34_t lastGoodPose_ = standingPose();

  // Shared with the workers, under mutex_ (finish() reads written_ once they have ended).
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<View> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
  std::set<std::string> badPictures_;
  std::vector<FrameFile> written_;
  bool writeWarned_ = false;
};

FrameWriter& writer() {
  static FrameWriter instance;
  return instance;
}

}  // namespace

bool framesEnabled() { return !config().folder.empty(); }

void framesOnPoseQuery(const View& view) {
  if (framesEnabled()) writer().onPoseQuery(view);
}

void framesFinish() {
  if (framesEnabled()) writer().finish();
}

void framesAbandon() {
  if (framesEnabled()) writer().abandon();
}

}  // namespace render
