/* A per-wearer correction of the gaze, applied by the producer before it writes the block: the
 * few numbers of a correction file (gaze-validate --fit writes one) and the mapping they give
 * from a measured direction to the corrected one. Standalone, for producers in C (C11) or C++;
 * needs <math.h> (link with -lm on POSIX) and gaze_block.h beside it.
 *
 * The correction works on yaw and pitch in degrees, as the block's axes give them (+X right,
 * +Y up, -Z forward): yaw = atan2(x, -z), positive to the right; pitch = atan2(y, sqrt(x^2 + z^2)),
 * positive up. With u and v the measured yaw and pitch clamped to the extent the fit rests on
 * (yawMinDeg..yawMaxDeg, pitchMinDeg..pitchMaxDeg), the terms are
 *   t = {1, u, v, u*u, u*v, v*v}
 *   Y = sum yaw[i] * t[i],  P = sum pitch[i] * t[i]
 * and the corrected yaw and pitch are the measured ones moved by (Y - u, P - v). Inside the extent
 * that is (Y, P) itself; outside it the correction at the nearest edge is carried on unchanged,
 * so a gaze beyond what was validated is moved, never stretched by a polynomial.
 *
 * A correction file (JSON) holds "yaw" and "pitch" as six numbers each and "clampDeg" as
 * {"yaw": [min, max], "pitch": [min, max]}: copy them into GazeCorrection as they are. */
#ifndef GAZE_OVERLAY_GAZE_CORRECTION_H
#define GAZE_OVERLAY_GAZE_CORRECTION_H

#include <math.h>

#include "gaze_block.h"

#define GAZE_CORRECTION_TERMS 6

typedef struct GazeCorrection {
  double yaw[GAZE_CORRECTION_TERMS];   /* corrected yaw: terms 1, u, v, u*u, u*v, v*v */
  double pitch[GAZE_CORRECTION_TERMS]; /* corrected pitch: the same terms */
  double yawMinDeg;                    /* the extent the terms are evaluated within */
  double yawMaxDeg;
  double pitchMinDeg;
  double pitchMaxDeg;
} GazeCorrection;

/* The correction that changes nothing. */
static inline GazeCorrection gazeCorrectionIdentity(void) {
  GazeCorrection c;
  int i;
  for (i = 0; i < GAZE_CORRECTION_TERMS; ++i) {
    c.yaw[i] = 0.0;
    c.pitch[i] = 0.0;
  }
  c.yaw[1] = 1.0;
  c.pitch[2] = 1.0;
  c.yawMinDeg = -90.0;
  c.yawMaxDeg = 90.0;
  c.pitchMinDeg = -90.0;
  c.pitchMaxDeg = 90.0;
  return c;
}

static inline double gazeCorrectionClamp(double value, double low, double high) {
  return value < low ? low : (value > high ? high : value);
}

/* Corrects a measured yaw and pitch (degrees) into *outYawDeg and *outPitchDeg. The pitch stays
 * within -90..90; a yaw past 180 wraps around. */
static inline void gazeCorrectYawPitch(const GazeCorrection* c, double yawDeg, double pitchDeg,
                                       double* outYawDeg, double* outPitchDeg) {
  const double u = gazeCorrectionClamp(yawDeg, c->yawMinDeg, c->yawMaxDeg);
  const double v = gazeCorrectionClamp(pitchDeg, c->pitchMinDeg, c->pitchMaxDeg);
  const double t[GAZE_CORRECTION_TERMS] = {1.0, u, v, u * u, u * v, v * v};
  double y = 0.0;
  double p = 0.0;
  int i;
  for (i = 0; i < GAZE_CORRECTION_TERMS; ++i) {
    y += c->yaw[i] * t[i];
    p += c->pitch[i] * t[i];
  }
  y = yawDeg + (y - u);
  p = gazeCorrectionClamp(pitchDeg + (p - v), -90.0, 90.0);
  if (y > 180.0) {
    y -= 360.0;
  } else if (y <= -180.0) {
    y += 360.0;
  }
  *outYawDeg = y;
  *outPitchDeg = p;
}

/* Corrects a measured direction (any length) into a unit one. A direction with no length or a
 * component that is not finite is handed back as it is: the reader refuses it either way. */
static inline GazeBlockDirection gazeCorrectDirection(const GazeCorrection* c,
                                                      GazeBlockDirection d) {
  const double degPerRad = 57.29577951308232;
  const double x = d.x;
  const double y = d.y;
  const double z = d.z;
  const double n = sqrt(x * x + y * y + z * z);
  double yawDeg;
  double pitchDeg;
  GazeBlockDirection out;
  if (!(n > 0.0) || !(n < HUGE_VAL)) {
    return d;
  }
  gazeCorrectYawPitch(c, atan2(x, -z) * degPerRad, atan2(y, sqrt(x * x + z * z)) * degPerRad,
                      &yawDeg, &pitchDeg);
  yawDeg /= degPerRad;
  pitchDeg /= degPerRad;
  out.x = (float)(cos(pitchDeg) * sin(yawDeg));
  out.y = (float)sin(pitchDeg);
  out.z = (float)(-cos(pitchDeg) * cos(yawDeg));
  return out;
}

#endif /* GAZE_OVERLAY_GAZE_CORRECTION_H */
