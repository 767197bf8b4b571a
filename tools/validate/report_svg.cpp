// The picture of a validation run, as SVG (a browser opens it with a double-click): the view in
// degrees of yaw and pitch, each target, the samples measured around it, and its mean offset as
// an arrow from the target to where the gaze was on average.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "utf8_path.h"
#include "validation_record.h"

namespace {

constexpr double kPlotPx = 720.0;  // the square plot
constexpr double kMarginPx = 70.0;
constexpr double kTitlePx = 56.0;

struct Plot {
  double halfDeg = 14.0;
  double pxPerDeg() const { return kPlotPx / (2.0 * halfDeg); }
  double x(double yaw) const { return kMarginPx + (yaw + halfDeg) * pxPerDeg(); }
  double y(double pitch) const { return kTitlePx + (halfDeg - pitch) * pxPerDeg(); }
};

std::string format(const char* pattern, double a, double b = 0.0, double c = 0.0, double d = 0.0) {
  char text[160];
  std::snprintf(text, sizeof text, pattern, a, b, c, d);
  return text;
}

std::string figureText(const std::optional<double>& value, const char* pattern) {
  return value ? format(pattern, *value) : "-";
}

void axes(std::string& svg, const Plot& p) {
  const int limit = static_cast<int>(std::floor(p.halfDeg / 5.0)) * 5;
  for (int deg = -limit; deg <= limit; deg += 5) {
    const char* colour = deg == 0 ? "#999" : "#ddd";
    svg += format("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"", p.x(deg),
                  p.y(p.halfDeg), p.x(deg), p.y(-p.halfDeg)) +
           colour + "\"/>\n";
    svg += format("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"",
                  p.x(-p.halfDeg), p.y(deg), p.x(p.halfDeg), p.y(deg)) +
           colour + "\"/>\n";
    svg += format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%+.0f</text>\n", p.x(deg),
                  p.y(-p.halfDeg) + 18.0, deg);
    svg += format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%+.0f</text>\n",
                  p.x(-p.halfDeg) - 6.0, p.y(deg) + 4.0, deg);
  }
  svg += format(
      "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" "
      "stroke=\"#666\"/>\n",
      kMarginPx, kTitlePx, kPlotPx, kPlotPx);
  svg +=
      format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">yaw (degrees, + right)</text>\n",
             kMarginPx + kPlotPx / 2.0, kTitlePx + kPlotPx + 40.0);
  svg += format(
      "<text transform=\"translate(%.1f %.1f) rotate(-90)\" text-anchor=\"middle\">"
      "pitch (degrees, + up)</text>\n",
      20.0, kTitlePx + kPlotPx / 2.0);
}

}  // namespace

bool writeSvgPicture(const std::string& path, const ValidationRecord& record,
                     const RunFigures& figures, std::string& errorText) {
  Plot plot;
  plot.halfDeg = record.options.extentDeg + 4.0;
  const double width = kMarginPx * 2.0 + kPlotPx;
  const double height = kTitlePx + kPlotPx + 60.0;
  std::string svg = format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f "
      "%.0f\" font-family=\"sans-serif\" font-size=\"13\">\n",
      width, height, width, height);
  svg +=
      "<defs><marker id=\"head\" viewBox=\"0 0 10 10\" refX=\"9\" refY=\"5\" markerWidth=\"7\" "
      "markerHeight=\"7\" orient=\"auto\"><path d=\"M0,0 L10,5 L0,10 z\" fill=\"#c00\"/></marker>"
      "</defs>\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";

  const Figures& s = figures.summary;
  svg += "<text x=\"" + format("%.1f", kMarginPx) +
         "\" y=\"22\" font-size=\"16\">gaze-validate: " + "accuracy " +
         figureText(s.accuracyDeg, "%.2f") + " deg (" + figureText(s.horizontalDeg, "%+.2f") +
         " right, " + figureText(s.verticalDeg, "%+.2f") + " up), RMS-S2S " +
         figureText(s.rmsS2sDeg, "%.3f") + " deg, SD " + figureText(s.sdDeg, "%.3f") +
         " deg</text>\n";
  svg += "<text x=\"" + format("%.1f", kMarginPx) + "\" y=\"42\">loss " +
         (s.lossShare ? format("%.1f", *s.lossShare * 100.0) : std::string("-")) + " %, rate " +
         figureText(s.rateHz, "%.1f") + " Hz" + (figures.exact ? "" : " (estimate)") +
         (record.stopReason.empty() ? "" : ", stopped early") +
         "; dots: samples, arrows: mean offset of each target</text>\n";
  axes(svg, plot);

  bool exact = false;
  std::optional<double> staleAfterMs;
  const std::vector<ReadVerdict> verdicts = judgeReads(record.reads, staleAfterMs, exact);
  svg += "<g fill=\"#1f5fbf\" fill-opacity=\"0.35\">\n";
  std::size_t shownIndex = 0;
  for (std::size_t i = 0; i < record.reads.size(); ++i) {
    const GazeRead& r = record.reads[i];
    while (shownIndex < record.shown.size() && r.readNs >= record.shown[shownIndex].measureToNs) {
      ++shownIndex;
    }
    if (shownIndex == record.shown.size()) {
      break;
    }
    if (!verdicts[i].firstRead || r.readNs < record.shown[shownIndex].measureFromNs) {
      continue;
    }
    const double yaw = yawDeg(r.dir);
    const double pitch = pitchDeg(r.dir);
    if (std::fabs(yaw) <= plot.halfDeg && std::fabs(pitch) <= plot.halfDeg) {
      svg += format("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"1.6\"/>\n", plot.x(yaw), plot.y(pitch));
    }
  }
  svg += "</g>\n";

  for (std::size_t i = 0; i < record.shown.size(); ++i) {
    const GridTarget& t = record.shown[i].target;
    const double x = plot.x(t.yawDeg);
    const double y = plot.y(t.pitchDeg);
    svg += format(
        "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"7\" fill=\"none\" stroke=\"black\" "
        "stroke-width=\"1.5\"/><circle cx=\"%.1f\" cy=\"%.1f\" r=\"1.5\"/>\n",
        x, y, x, y);
    if (i >= figures.targets.size()) {
      continue;
    }
    const Figures& f = figures.targets[i];
    if (f.horizontalDeg && f.verticalDeg) {
      svg += format(
          "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#c00\" "
          "stroke-width=\"2\" marker-end=\"url(#head)\"/>\n",
          x, y, plot.x(t.yawDeg + *f.horizontalDeg), plot.y(t.pitchDeg + *f.verticalDeg));
    }
    // Above and to the left of the target, away from where most trackers' offsets point.
    svg += format(
               "<text x=\"%.1f\" y=\"%.1f\" font-size=\"11\" fill=\"#333\" "
               "text-anchor=\"end\">",
               x - 8.0, y - 8.0) +
           figureText(f.accuracyDeg, "%.2f") + " deg</text>\n";
  }
  svg += "</svg>\n";

  std::ofstream out(fromUtf8(path), std::ios::binary | std::ios::trunc);
  if (!out) {
    errorText = "cannot open it for writing";
    return false;
  }
  out << svg;
  out.close();
  if (!out) {
    errorText = "the write failed";
    return false;
  }
  return true;
}
