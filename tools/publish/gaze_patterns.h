// Gaze directions over time for the publisher's moving patterns, in head coordinates (+X right,
// +Y up, -Z ahead). Pure functions: the publisher and the tests call them with a time.
#pragma once

#include "core/vec3.h"

enum class GazePattern { kFixed, kCircle, kSweep, kSaccade };

// What shapes a moving pattern: its size as an angle off straight ahead, and the time one full
// cycle takes.
struct PatternShape {
  double amplitudeDeg = 15.0;
  double periodSeconds = 4.0;
};

// The number of fixation points a saccade cycle visits, each held for periodSeconds / this.
inline constexpr int kSaccadeFixations = 5;

// The unit direction that is `yawDeg` to the right of and `pitchDeg` above straight ahead.
Vec3 directionFromAngles(double yawDeg, double pitchDeg);

// The pattern's unit direction at `tSeconds` after the first sample; kFixed gives straight ahead.
// Circle: a cone of half-angle amplitudeDeg traced once per period, starting to the right.
// Sweep: side to side, yaw = amplitudeDeg * sin(2 pi t / period).
// Saccade: jumps between the centre and four diagonal points (yaw and pitch each amplitudeDeg),
// holding each for an equal share of the period.
Vec3 patternDirection(GazePattern pattern, const PatternShape& shape, double tSeconds);
