// The picture of a validation run, as SVG (a browser opens it with a double-click): the view in
// degrees of yaw and pitch with each target at its true size, the samples measured around it,
// its mean offset as an arrow and its figures beside it; one magnified panel per target at a
// common scale; and a strip of the run's time that tells blinks from drop-outs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "tools/common/whole_file.h"
#include "tools/validate/validation_record.h"

namespace {

// The page is laid out in fixed pixels across its width: margin 64, overview 620, a gap of 60 and
// the panels' 400 reach 1144 of 1180. Widening one of these squares therefore means widening the
// page too. The height is not fixed here; writeSvgPicture adds it up from the rows.
constexpr double kWidthPx = 1180.0;
constexpr double kMarginPx = 64.0;
constexpr double kHeaderPx = 96.0;
constexpr double kPlotPx = 620.0;    // the square overview
constexpr double kPanelsPx = 400.0;  // the square of magnified panels, right of the overview
constexpr double kStripPx = 22.0;
// A gap in the samples this long is taken for a blink; shorter or longer ones are drop-outs.
constexpr double kBlinkMinMs = 75.0;
// Both limits belong to the blink: a gap of exactly 75 or 500 ms still counts as one. The legend
// under the strip prints these two values, so it follows a change here.
constexpr double kBlinkMaxMs = 500.0;

constexpr char kSampleColour[] = "#1f5fbf";
constexpr char kArrowColour[] = "#c00";
constexpr char kBlinkColour[] = "#e0a000";
constexpr char kDropColour[] = "#d03030";
constexpr char kUsableColour[] = "#4caf50";

// A square of the page that shows degrees of yaw and pitch around a centre.
struct Plot {
  // The left and top edges are page pixels, the centre and half-width are degrees. halfDeg is half
  // the side of the square and must stay above zero, because pxPerDeg divides by it.
  double leftPx = 0.0;
  double topPx = 0.0;
  double sizePx = 0.0;
  double centreYawDeg = 0.0;
  double centrePitchDeg = 0.0;
  double halfDeg = 1.0;
  // One scale serves both axes, so a circle in degrees stays a circle on the page. A 620 px square
  // with halfDeg 12.5 gives 620 / 25 = 24.8 px per degree.
  double pxPerDeg() const { return sizePx / (2.0 * halfDeg); }
  double x(double yaw) const { return leftPx + sizePx / 2.0 + (yaw - centreYawDeg) * pxPerDeg(); }
  // Pitch grows upwards while SVG's y grows downwards, hence the minus sign, where x() adds.
  double y(double pitch) const {
    return topPx + sizePx / 2.0 - (pitch - centrePitchDeg) * pxPerDeg();
  }
  // The test is a square one with its edges included. Nothing in the SVG clips drawing to the
  // square, so whatever might lie outside has to be tested here first.
  bool holds(double yaw, double pitch) const {
    return std::fabs(yaw - centreYawDeg) <= halfDeg && std::fabs(pitch - centrePitchDeg) <= halfDeg;
  }
};

// A measured gaze direction as the two angles that Plot draws.
struct Point {
  double yawDeg = 0.0;
  double pitchDeg = 0.0;
};

// Every value passes through snprintf as a double, so a pattern may use only floating-point
// conversions; whole numbers are printed with %.0f. Surplus arguments are ignored, which is why
// short patterns can leave the defaults. The text is cut at 239 characters, so long lines are
// built from several calls.
std::string format(const char* pattern, double a, double b = 0.0, double c = 0.0, double d = 0.0,
                   double e = 0.0) {
  char text[240];
  std::snprintf(text, sizeof text, pattern, a, b, c, d, e);
  return text;
}

// A figure that could not be computed prints as "-", so that it is not mistaken for a measured
// zero.
std::string figureText(const std::optional<double>& value, const char* pattern) {
  return value ? format(pattern, *value) : "-";
}

// The share is a fraction of one: 0.034 becomes "3.4 %".
std::string percentText(const std::optional<double>& share) {
  return share ? format("%.1f %%", *share * 100.0) : "-";
}

// "1.00 right, 0.50 down": the offset in words, never a minus sign to misread.
std::string offsetText(const std::optional<double>& horizontalDeg,
                       const std::optional<double>& verticalDeg) {
  // Half an offset would mislead, so one missing component blanks both.
  if (!horizontalDeg || !verticalDeg) {
    return "-";
  }
  // The sign picks the word and fabs drops it from the number: -1.0 and 0.5 give "1.00 left, 0.50
  // up". An exact zero reads as "right" or "up".
  return format("%.2f ", std::fabs(*horizontalDeg)) + (*horizontalDeg < 0.0 ? "left" : "right") +
         format(", %.2f ", std::fabs(*verticalDeg)) + (*verticalDeg < 0.0 ? "down" : "up");
}

// The y given is the text's baseline, not its top, which is what the small vertical offsets of the
// callers allow for. Further SVG attributes come ready-made in one string.
std::string text(double x, double y, const std::string& content, const char* attributes = "") {
  return format("<text x=\"%.1f\" y=\"%.1f\"", x, y) + " " + attributes + ">" + content +
         "</text>\n";
}

// The largest of 1, 2, 5, 10... degrees that gives at least a few grid lines over the span.
double gridStepDeg(double halfDeg) {
  // The steps run from coarse to fine and the first that divides the span at least four times
  // wins. With halfDeg 12.5 the span is 25: a step of 10 gives 2.5, a step of 5 gives 5, so 5 is
  // taken.
  for (const double step : {10.0, 5.0, 2.0, 1.0, 0.5, 0.2}) {
    if (2.0 * halfDeg / step >= 4.0) {
      return step;
    }
  }
  // Spans under 0.8 degrees reach this, as even a step of 0.2 divides them fewer than four times.
  return 0.1;
}

// Draws the grid first and the frame last, so that the frame covers the ends of the lines. The
// labels are left out for the small panels, which share one printed scale instead.
void axes(std::string& svg, const Plot& p, bool labels) {
  const double step = gridStepDeg(p.halfDeg);
  const auto lines = [&](double centre, bool vertical) {
    // The first line is the lowest multiple of the step inside the square, so lines fall on round
    // degrees even when the centre does not. Centre 10.2, halfDeg 1.5 and step 0.5 start at
    // ceil(17.4) * 0.5 = 9.
    for (double deg = std::ceil((centre - p.halfDeg) / step) * step; deg <= centre + p.halfDeg;
         deg += step) {
      // Adding the step over and over gathers rounding error, so the line at zero may come out as
      // a tiny number. Anything within half a step counts as zero; it is drawn darker and its
      // label reads "+0" instead of something like "+1e-16".
      const bool zero = std::fabs(deg) < step / 2.0;
      const char* colour = zero ? "#999" : "#e4e4e4";
      const double snapped = zero ? 0.0 : deg;
      if (vertical) {
        svg += format("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"",
                      p.x(snapped), p.topPx, p.x(snapped), p.topPx + p.sizePx) +
               colour + "\"/>\n";
        if (labels) {
          svg += text(p.x(snapped), p.topPx + p.sizePx + 16.0, format("%+g", snapped),
                      "text-anchor=\"middle\"");
        }
      } else {
        svg += format("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"", p.leftPx,
                      p.y(snapped), p.leftPx + p.sizePx, p.y(snapped)) +
               colour + "\"/>\n";
        if (labels) {
          svg += text(p.leftPx - 6.0, p.y(snapped) + 4.0, format("%+g", snapped),
                      "text-anchor=\"end\"");
        }
      }
    }
  };
  lines(p.centreYawDeg, true);
  lines(p.centrePitchDeg, false);
  svg += format(
      "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" "
      "stroke=\"#666\"/>\n",
      p.leftPx, p.topPx, p.sizePx, p.sizePx);
}

// The samples measured at each target (first reads of usable samples in its measured window).
std::vector<std::vector<Point>> samplesByTarget(const ValidationRecord& record,
                                                const std::vector<ReadVerdict>& verdicts) {
  // One entry per shown target, empty ones included, so that an index into record.shown also fits
  // this list.
  std::vector<std::vector<Point>> out(record.shown.size());
  std::size_t shownIndex = 0;
  // Reads and targets are walked side by side in one pass, which needs both in time order.
  // verdicts must run parallel to record.reads, one for each read.
  for (std::size_t i = 0; i < record.reads.size(); ++i) {
    const GazeRead& r = record.reads[i];
    // A window excludes its end: a read exactly at measureToNs moves on to the next target. It is
    // a loop because several windows may pass without a read between them.
    while (shownIndex < record.shown.size() && r.readNs >= record.shown[shownIndex].measureToNs) {
      ++shownIndex;
    }
    if (shownIndex == record.shown.size()) {
      break;
    }
    // Reads between a showing's start and measureFromNs belong to the settle time and are dropped.
    // Repeated reads of one sample are dropped too, or a sample read three times would be drawn as
    // three dots.
    if (verdicts[i].usable && verdicts[i].firstRead &&
        r.readNs >= record.shown[shownIndex].measureFromNs) {
      out[shownIndex].push_back({yawDeg(r.dir), pitchDeg(r.dir)});
    }
  }
  return out;
}

// How far from its target a cluster reaches: all but the farthest 2 % of its samples.
double clusterReachDeg(const GridTarget& target, const std::vector<Point>& samples) {
  if (samples.empty()) {
    return 0.0;
  }
  std::vector<double> distances;
  distances.reserve(samples.size());
  for (const Point& s : samples) {
    // The larger of the two differences is taken rather than the angle, since the plots are
    // square: a sample within this distance passes Plot::holds for a square of that half-width.
    distances.push_back(
        std::max(std::fabs(s.yawDeg - target.yawDeg), std::fabs(s.pitchDeg - target.pitchDeg)));
  }
  // This is the index of the 98 % sample with the count rounded up. 100 samples give 98 - 1 = 97,
  // leaving two farther ones; 50 give index 48, leaving one; a single sample gives 0, so the index
  // stays valid for every list that is not empty.
  const std::size_t kept = (distances.size() * 98 + 99) / 100 - 1;
  // Only the element at that index has to be in its sorted place, so a partial ordering is enough.
  std::nth_element(distances.begin(), distances.begin() + static_cast<long>(kept), distances.end());
  return distances[kept];
}

// How far a cluster spreads around its own mean: all but the farthest 2 % of its samples.
double clusterSpreadDeg(const std::vector<Point>& samples) {
  if (samples.empty()) {
    return 0.0;
  }
  // The mean is put into a GridTarget so that clusterReachDeg can measure from it as it does from
  // a real target.
  GridTarget centre;
  for (const Point& s : samples) {
    centre.yawDeg += s.yawDeg / static_cast<double>(samples.size());
    centre.pitchDeg += s.pitchDeg / static_cast<double>(samples.size());
  }
  return clusterReachDeg(centre, samples);
}

// Rounds up, so the result never cuts into what has to fit: 2.2 becomes 2.5, while 2.5 stays.
double roundUpToHalf(double deg) { return std::ceil(deg * 2.0) / 2.0; }

// One lost check is enough for the mark. The table leaves a target out at a larger share of lost
// checks, so a dashed ring may well have figures beside it.
bool headLost(const ShownTarget& shown) { return shown.headLostChecks > 0; }

// The target: a ring of its true angular size around its centre dot, dashed amber where the
// runtime lost the head while it showed.
void targetRing(std::string& svg, const Plot& p, const ShownTarget& shown) {
  const double x = p.x(shown.target.yawDeg);
  const double y = p.y(shown.target.pitchDeg);
  // The radius follows the plot's scale, so the same target has a larger ring in a panel than in
  // the overview. The centre dot below keeps its size in pixels.
  const double radius = kTargetWidthDeg / 2.0 * p.pxPerDeg();
  svg +=
      format("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"%.1f\" fill=\"none\" stroke-width=\"1.2\" ", x, y,
             radius) +
      (headLost(shown) ? "stroke=\"#e08000\" stroke-dasharray=\"4 3\"/>\n" : "stroke=\"#333\"/>\n");
  svg += format("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"1.8\" fill=\"#333\"/>\n", x, y);
}

// The mean offset: a line from the target that stops short of the cluster it points at (whose
// samples lie within `spreadDeg` of their mean), so that its head covers none of them, and a
// cross at the mean gaze itself.
void offsetArrow(std::string& svg, const Plot& p, const GridTarget& t, const Figures& f,
                 double spreadDeg) {
  // Without both components there is no mean gaze to point at, so the cross is left out along with
  // the arrow.
  if (!f.horizontalDeg || !f.verticalDeg) {
    return;
  }
  const double x0 = p.x(t.yawDeg);
  const double y0 = p.y(t.pitchDeg);
  const double x1 = p.x(t.yawDeg + *f.horizontalDeg);
  const double y1 = p.y(t.pitchDeg + *f.verticalDeg);
  const double length = std::hypot(x1 - x0, y1 - y0);
  // The line stops 4 px before the cluster but gives up at most 60 % of its length, so a small
  // offset still shows a direction. At 100 px with a spread of 20 px it stops 24 px short; at 20
  // px the limit applies and 12 px are cut, leaving 8.
  const double shortBy = std::min(spreadDeg * p.pxPerDeg() + 4.0, 0.6 * length);
  // An offset of zero length would divide by zero. The scale of 0 then ends the line at the
  // target, and the cross still marks the mean.
  const double scale = length > 0.0 ? (length - shortBy) / length : 0.0;
  svg += format(
      "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke-width=\"1.6\" "
      "marker-end=\"url(#head)\" stroke=\"",
      x0, y0, x0 + (x1 - x0) * scale, y0 + (y1 - y0) * scale);
  svg += std::string(kArrowColour) + "\"/>\n";
  // The cross is centred on the mean itself, 4 px to each side, so the exact place stays readable
  // where the arrow stops short.
  svg += format("<path d=\"M%.1f,%.1f h8 M%.1f,%.1f v8\" stroke=\"black\" stroke-width=\"1.6\"/>\n",
                x1 - 4.0, y1, x1, y1 - 4.0);
}

void sampleDots(std::string& svg, const Plot& p, const std::vector<Point>& samples, double radius) {
  svg += std::string("<g fill=\"") + kSampleColour + "\" fill-opacity=\"0.35\">\n";
  for (const Point& s : samples) {
    // The panels are sized without the farthest 2 % of the samples, so some may lie outside; they
    // are skipped so that they do not land in a neighbouring panel. The figures are not affected.
    if (p.holds(s.yawDeg, s.pitchDeg)) {
      svg += format("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"%.1f\"/>\n", p.x(s.yawDeg),
                    p.y(s.pitchDeg), radius);
    }
  }
  svg += "</g>\n";
}

// The target's figures beside it: centred above the ring, or below it when the gaze went up, so
// that they never lie on the cluster.
void targetLabel(std::string& svg, const Plot& p, std::size_t order, const ShownTarget& shown,
                 const Figures* f) {
  const GridTarget& t = shown.target;
  std::vector<std::string> lines;
  // The first line is present even without figures, so a target that has none still shows its
  // place in the order.
  lines.push_back(
      format("%.0f: ", static_cast<double>(order)) +
      (f != nullptr ? figureText(f->accuracyDeg, "%.2f") + " deg off" : "not measured"));
  if (f != nullptr) {
    lines.push_back("S2S " + figureText(f->rmsS2sDeg, "%.2f") + ", SD " +
                    figureText(f->sdDeg, "%.2f"));
    lines.push_back("loss " + percentText(f->lossShare) +
                    format(", n %.0f", static_cast<double>(f->samples)));
  }
  if (headLost(shown)) {
    lines.push_back(format("head lost %.0f of %.0f", shown.headLostChecks, shown.headChecks));
  }
  // A positive vertical offset puts the cluster above the target, and the label then goes below
  // the ring. With no offset known it goes above.
  const bool below = f != nullptr && f->verticalDeg && *f->verticalDeg > 0.0;
  const double ring = kTargetWidthDeg / 2.0 * p.pxPerDeg();
  const double lineStep = 12.0;
  // y is the baseline of the first line. Above the ring the block is lifted by its other lines, so
  // that the last one ends 5 px over the ring: three lines start 24 px higher than that. Below,
  // the first baseline is 13 px under the ring.
  double y = p.y(t.pitchDeg) +
             (below ? ring + 13.0 : -ring - 5.0 - lineStep * static_cast<double>(lines.size() - 1));
  for (const std::string& line : lines) {
    svg += text(p.x(t.yawDeg), y, line, "font-size=\"10.5\" fill=\"#222\" text-anchor=\"middle\"");
    y += lineStep;
  }
}

// What each stretch of the run was: a usable sample, a gap of blink length, or a drop-out (a
// longer or shorter gap, or a sample that went stale).
enum class Stretch { kUsable, kBlink, kDropOut };

// A stretch of neighbouring reads of one kind, in the clock of the reads.
struct Segment {
  std::int64_t fromNs = 0;
  std::int64_t toNs = 0;
  Stretch kind = Stretch::kUsable;
};

// Works in two passes: neighbouring reads of one kind are merged first, and the gaps are judged by
// their length afterwards, since that is not known until a gap has ended.
std::vector<Segment> lossSegments(const ValidationRecord& record,
                                  const std::vector<ReadVerdict>& verdicts) {
  std::vector<Segment> out;
  for (std::size_t i = 0; i < record.reads.size(); ++i) {
    const bool usable = verdicts[i].usable;
    const std::int64_t at = record.reads[i].readNs;
    // A read that is valid yet not usable did deliver something, so it is a drop-out whatever its
    // length. An invalid read is entered as a blink for the time being.
    const bool stale = !usable && record.reads[i].valid;
    const Stretch kind = usable ? Stretch::kUsable : (stale ? Stretch::kDropOut : Stretch::kBlink);
    if (!out.empty() && out.back().kind == kind) {
      out.back().toNs = at;
      continue;
    }
    if (!out.empty()) {
      // The previous stretch is extended to the read that starts the new one, so the strip has no
      // holes between them. A gap thus lasts from its first empty read to the first read of
      // another kind.
      out.back().toNs = at;
    }
    out.push_back({at, at, kind});
  }
  for (Segment& s : out) {
    const double ms = static_cast<double>(s.toNs - s.fromNs) / 1e6;
    // Gaps whose length does not fit a blink are turned into drop-outs here: 40 ms and 800 ms both
    // change, 200 ms stays.
    if (s.kind == Stretch::kBlink && (ms < kBlinkMinMs || ms > kBlinkMaxMs)) {
      s.kind = Stretch::kDropOut;
    }
  }
  return out;
}

void lossStrip(std::string& svg, const ValidationRecord& record,
               const std::vector<ReadVerdict>& verdicts, double top) {
  if (record.shown.empty()) {
    return;
  }
  const std::int64_t fromNs = record.shown.front().shownNs;
  // The end is kept at least 1 ns after the start, because x() divides by the difference.
  const std::int64_t toNs = std::max(record.shown.back().endNs, fromNs + 1);
  const double left = kMarginPx;
  const double width = kWidthPx - 2.0 * kMarginPx;
  // Times outside the run are clamped to its ends, so reads from before the first target or after
  // the last do not draw past the strip.
  const auto x = [&](std::int64_t ns) {
    return left + width * static_cast<double>(std::clamp(ns, fromNs, toNs) - fromNs) /
                      static_cast<double>(toNs - fromNs);
  };
  svg += text(left, top - 26.0,
              "Samples over the run's time: each target's showing, its settle time shaded",
              "font-size=\"12\"");
  svg += format("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#eee\"/>\n",
                left, top, width, kStripPx);
  for (const Segment& s : lossSegments(record, verdicts)) {
    const char* colour = s.kind == Stretch::kUsable  ? kUsableColour
                         : s.kind == Stretch::kBlink ? kBlinkColour
                                                     : kDropColour;
    const double x0 = x(s.fromNs);
    // The strip is 1052 px wide, so in a run of 60 s a gap of 30 ms would be about 0.5 px. The
    // minimum of 0.8 px keeps such a gap visible.
    const double w = std::max(x(s.toNs) - x0, 0.8);
    svg += format("<rect x=\"%.2f\" y=\"%.1f\" width=\"%.2f\" height=\"%.1f\" fill=\"", x0, top, w,
                  kStripPx) +
           colour + "\"/>\n";
  }
  for (std::size_t i = 0; i < record.shown.size(); ++i) {
    const ShownTarget& shown = record.shown[i];
    const double x0 = x(shown.shownNs);
    // The half-transparent white is laid over the coloured stretches, so it has to come after
    // them; the settle time looks paler but its losses still show through.
    svg += format(
        "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"white\" "
        "fill-opacity=\"0.55\"/>\n",
        x0, top, std::max(x(shown.measureFromNs) - x0, 0.0), kStripPx);
    svg += format("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#333\"/>\n", x0,
                  top - 4.0, x0, top + kStripPx);
    svg += text(x0 + 3.0, top - 6.0,
                format("%.0f", static_cast<double>(i + 1)) + (headLost(shown) ? " head lost" : ""),
                "font-size=\"10.5\"");
  }
  const double seconds = static_cast<double>(toNs - fromNs) / 1e9;
  svg += text(left, top + kStripPx + 14.0, "0 s", "font-size=\"10.5\"");
  svg += text(left + width, top + kStripPx + 14.0, format("%.1f s", seconds),
              "font-size=\"10.5\" text-anchor=\"end\"");
  double legendX = left + 120.0;
  const double legendY = top + kStripPx + 14.0;
  const std::pair<const char*, std::string> keys[] = {
      {kUsableColour, "a usable sample"},
      {kBlinkColour, format("a blink: no sample for %.0f to %.0f ms", kBlinkMinMs, kBlinkMaxMs)},
      {kDropColour, "a drop-out: a shorter or longer gap, or a stale sample"}};
  for (const auto& [colour, words] : keys) {
    svg += format("<rect x=\"%.1f\" y=\"%.1f\" width=\"10\" height=\"10\" fill=\"", legendX,
                  legendY - 9.0) +
           colour + "\"/>\n";
    svg += text(legendX + 14.0, legendY, words, "font-size=\"10.5\"");
    // SVG gives no text width here, so it is estimated at 6 px a character plus 40 for the box and
    // the gap: "a usable sample" has 15 characters and moves the next key by 130 px.
    legendX += 40.0 + 6.0 * static_cast<double>(words.size());
  }
}

// "2027-01-04 03:31 UTC": when the picture was made, which is when the run ended.
std::string dateText() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
#if defined(_WIN32)
  // The Windows function takes its arguments in the opposite order to the POSIX one.
  gmtime_s(&utc, &now);
#else
  gmtime_r(&now, &utc);
#endif
  char out[40];
  return std::strftime(out, sizeof out, "%Y-%m-%d %H:%M UTC", &utc) > 0 ? out : "";
}

void header(std::string& svg, const ValidationRecord& record, const RunFigures& figures) {
  const Figures& s = figures.summary;
  const ValidateOptions& o = record.options;
  svg += text(kMarginPx, 24.0,
              "gaze-validate: accuracy " + figureText(s.accuracyDeg, "%.2f") + " deg (" +
                  offsetText(s.horizontalDeg, s.verticalDeg) + "), precision RMS-S2S " +
                  figureText(s.rmsS2sDeg, "%.3f") + " deg, SD " + figureText(s.sdDeg, "%.3f") +
                  " deg, loss " + percentText(s.lossShare),
              "font-size=\"16\"");
  // One marked read is enough to treat the producer as one that marks its samples.
  const bool marked = std::any_of(record.reads.begin(), record.reads.end(),
                                  [](const GazeRead& r) { return r.marked; });
  std::string producer;
  // This case comes first, since without a valid read neither the rate nor the mark says anything
  // about the producer.
  if (s.validReads == 0) {
    producer = "no usable sample came";
  } else if (marked) {
    producer = "the producer marks its samples: rate " + figureText(s.rateHz, "%.1f") +
               " Hz and ages exact";
  } else {
    producer = "the producer does not mark its samples: rate " + figureText(s.rateHz, "%.1f") +
               " Hz and ages are estimates";
  }
  svg +=
      text(kMarginPx, 44.0,
           producer + (record.stopReason.empty() ? "" : "; stopped early by " + record.stopReason),
           "font-size=\"12.5\"");
  // The line needs more than the five values format takes, hence the two calls.
  svg +=
      text(kMarginPx, 62.0,
           format("%.0fx%.0f targets out to %g deg, %g m away, %g s each", o.gridSize, o.gridSize,
                  o.extentDeg, o.distanceM, o.secondsPerTarget) +
               format(" (the first %g s not measured), seed %.0f, a read every %.0f ms; ",
                      o.settleSeconds, static_cast<double>(o.seed), static_cast<double>(o.pollMs)) +
               dateText(),
           "font-size=\"12.5\" fill=\"#444\"");
}

}  // namespace

// Measures first and draws second: both scales depend on all clusters, so they must be settled
// before the first element is written. SVG paints in document order, so the order of the calls
// below decides what lies on top.
bool writeSvgPicture(const std::string& path, const ValidationRecord& record,
                     const RunFigures& figures, std::string& errorText) {
  const std::vector<ReadVerdict>& verdicts = figures.verdicts;
  const std::vector<std::vector<Point>> samples = samplesByTarget(record, verdicts);
  // A shown target may have no entry in figures.targets; the null then leads to "not measured" and
  // to no arrow.
  const auto figuresOf = [&](std::size_t i) -> const Figures* {
    return i < figures.targets.size() ? &figures.targets[i] : nullptr;
  };

  // The overview fits the targets with their rings and every cluster; the panels share the
  // scale that fits the widest cluster around its target.
  double reachDeg = record.options.extentDeg + kTargetWidthDeg;
  double panelHalfDeg = kTargetWidthDeg;
  for (std::size_t i = 0; i < record.shown.size(); ++i) {
    const GridTarget& t = record.shown[i].target;
    const double cluster = clusterReachDeg(t, samples[i]);
    // The overview is centred on zero, so it must reach the target farthest out on either axis
    // plus that target's cluster: 10 degrees and a reach of 1.5 need 11.5.
    reachDeg = std::max(reachDeg, std::max(std::fabs(t.yawDeg), std::fabs(t.pitchDeg)) + cluster);
    // The tenth on top keeps the cluster off the panel's edge: a reach of 2.0 asks for 2.2, which
    // is rounded up to 2.5 below. Starting from the target's full width leaves room for the ring,
    // whose radius is half of it.
    panelHalfDeg = std::max(panelHalfDeg, cluster * 1.1);
  }
  Plot overview{kMarginPx, kHeaderPx + 20.0, kPlotPx, 0.0, 0.0, roundUpToHalf(reachDeg + 1.0)};
  panelHalfDeg = roundUpToHalf(panelHalfDeg);

  // The 84 px hold the axis numbers, the axis title and the strip's own caption. With the present
  // sizes the strip starts at 820 and the page is 882 high.
  const double stripTop = overview.topPx + kPlotPx + 84.0;
  const double height = stripTop + kStripPx + 40.0;
  std::string svg = format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f "
      "%.0f\" font-family=\"sans-serif\" font-size=\"12\">\n",
      kWidthPx, height, kWidthPx, height);
  // The marker's id is the one offsetArrow refers to, so the two must change together. The white
  // page is painted here, before everything that has to stand on it.
  svg += std::string(
             "<defs><marker id=\"head\" viewBox=\"0 0 10 10\" refX=\"9\" refY=\"5\" "
             "markerWidth=\"6\" markerHeight=\"6\" orient=\"auto\"><path d=\"M0,1 L9,5 L0,9\" "
             "fill=\"none\" stroke=\"") +
         kArrowColour +
         "\" stroke-width=\"1.8\"/></marker></defs>\n<rect width=\"100%\" height=\"100%\" "
         "fill=\"white\"/>\n";
  header(svg, record, figures);

  // The overview.
  axes(svg, overview, true);
  svg += text(overview.leftPx + kPlotPx / 2.0, overview.topPx + kPlotPx + 36.0,
              "yaw (degrees, + right)", "text-anchor=\"middle\"");
  svg += format(
      "<text transform=\"translate(%.1f %.1f) rotate(-90)\" text-anchor=\"middle\">"
      "pitch (degrees, + up)</text>\n",
      18.0, overview.topPx + kPlotPx / 2.0);
  for (std::size_t i = 0; i < record.shown.size(); ++i) {
    const ShownTarget& shown = record.shown[i];
    if (const Figures* f = figuresOf(i)) {
      offsetArrow(svg, overview, shown.target, *f, clusterSpreadDeg(samples[i]));
    }
    targetRing(svg, overview, shown);
  }
  // The dots follow in a loop of their own, after all rings and arrows, and the labels come last,
  // so that no neighbouring target is painted over a figure.
  for (const std::vector<Point>& s : samples) {
    sampleDots(svg, overview, s, 1.5);
  }
  for (std::size_t i = 0; i < record.shown.size(); ++i) {
    targetLabel(svg, overview, i + 1, record.shown[i], figuresOf(i));
  }

  // The panels, laid out as the targets are, each centred on its target.
  const double panelsLeft = kMarginPx + kPlotPx + 60.0;
  const double panelsTop = overview.topPx;
  // At least one cell, because the panel size is divided by it.
  const int cells = std::max(record.options.gridSize, 1);
  const double cellPx = kPanelsPx / cells;
  svg += text(
      panelsLeft, panelsTop - 8.0,
      format("Each target magnified, all at one scale (\xC2\xB1%g deg around it)", panelHalfDeg),
      "font-size=\"12\"");
  // With an extent of zero the column and row would divide by zero; the tiny value avoids that.
  const double extent = std::max(record.options.extentDeg, 1e-9);
  for (std::size_t i = 0; i < record.shown.size(); ++i) {
    const GridTarget& t = record.shown[i].target;
    // The position is worked out from the angles, as the targets show in an order that need not
    // follow the grid. With an extent of 10 and 3 cells, yaw 0 gives 10 / 20 * 2 = column 1.
    // Rounding absorbs small errors in the angles.
    const int column =
        static_cast<int>(std::lround((t.yawDeg + extent) / (2.0 * extent) * (cells - 1)));
    // Turned round against the column, so that the highest pitch comes into row 0 at the top.
    const int row =
        static_cast<int>(std::lround((extent - t.pitchDeg) / (2.0 * extent) * (cells - 1)));
    Plot panel{panelsLeft + column * cellPx + 3.0,
               panelsTop + row * cellPx + 3.0,
               cellPx - 6.0,
               t.yawDeg,
               t.pitchDeg,
               panelHalfDeg};
    axes(svg, panel, false);
    if (const Figures* f = figuresOf(i)) {
      offsetArrow(svg, panel, t, *f, clusterSpreadDeg(samples[i]));
    }
    targetRing(svg, panel, record.shown[i]);
    sampleDots(svg, panel, samples[i], 1.3);
    svg += text(panel.leftPx + 4.0, panel.topPx + 12.0, format("%.0f", static_cast<double>(i + 1)),
                "font-size=\"10.5\" fill=\"#555\"");
  }
  // The scale: a bar of one degree at the panels' scale, and what the rings mean.
  const double pxPerDeg = (cellPx - 6.0) / (2.0 * panelHalfDeg);
  const double scaleY = panelsTop + kPanelsPx + 22.0;
  svg += format(
      "<path d=\"M%.1f,%.1f v6 h%.1f v-6\" stroke=\"black\" stroke-width=\"1.5\" "
      "fill=\"none\"/>\n",
      panelsLeft, scaleY - 6.0, pxPerDeg);
  svg += text(panelsLeft + pxPerDeg + 8.0, scaleY, "1 degree in the panels", "font-size=\"11\"");
  const double keyY = scaleY + 26.0;
  const std::string keys[] = {
      format("ring: the target as the wearer saw it, %g degrees wide", kTargetWidthDeg),
      "dots: the samples measured at it (after its settle time)",
      "arrow and cross: its mean offset, to where the gaze was on average",
      "beside each target: the order it showed in, its accuracy,",
      "    its precision (RMS-S2S and SD, degrees), the share of its",
      "    measured time without a sample (loss) and its samples (n)",
      "dashed amber ring: the runtime lost the head while it showed"};
  double y = keyY;
  for (const std::string& line : keys) {
    svg += text(panelsLeft, y, line, "font-size=\"11\"");
    y += 15.0;
  }

  lossStrip(svg, record, verdicts, stripTop);
  svg += "</svg>\n";
  // The picture is complete in memory before the file is touched; success and the error text are
  // those of writeFileWhole.
  return writeFileWhole(
      path, [&](std::ostream& out) { out << svg; }, errorText);
}
