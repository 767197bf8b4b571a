// Vec3: three single-precision floats, metres for positions and unit-free for directions, in the
// runtime's standing space (+X right, +Y up, -Z forward).
#pragma once

struct Vec3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};
