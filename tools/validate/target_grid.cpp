// The target grid, its seeded shuffle (a generator of our own, so that the order does not depend
// on the standard library's distributions) and the transform that shows a target.
#include "tools/validate/target_grid.h"

#include <utility>

namespace {

// splitmix64: a small generator whose output is the same on every compiler.
std::uint64_t nextRandom(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

std::vector<GridTarget> shuffledGrid(int size, double extentDeg, std::uint64_t seed) {
  std::vector<GridTarget> grid;
  if (size == 1) {
    grid.push_back(GridTarget{0.0, 0.0, directionFromYawPitch(0.0, 0.0)});  // a recenter's
    return grid;
  }
  if (size < 2) {
    return grid;
  }
  const double step = 2.0 * extentDeg / static_cast<double>(size - 1);
  for (int row = 0; row < size; ++row) {
    for (int column = 0; column < size; ++column) {
      const double yaw = -extentDeg + step * column;
      const double pitch = extentDeg - step * row;
      grid.push_back(GridTarget{yaw, pitch, directionFromYawPitch(yaw, pitch)});
    }
  }
  // Fisher-Yates; the modulo's bias is far below anything a person would notice in an order.
  std::uint64_t state = seed;
  for (std::size_t i = grid.size() - 1; i > 0; --i) {
    const std::size_t j = static_cast<std::size_t>(nextRandom(state) % (i + 1));
    std::swap(grid[i], grid[j]);
  }
  return grid;
}

Transform34 transformFacingEyes(const Dir3& direction, double distanceM) {
  const Dir3 d = normalised(direction);
  const Dir3 back{-d.x, -d.y, -d.z};  // the quad's +Z, toward the eyes
  // Level X axis: perpendicular to up and to the view line. Straight up or down has no level
  // axis; take +X there.
  Dir3 xAxis = cross(Dir3{0.0, 1.0, 0.0}, back);
  xAxis = length(xAxis) > 1e-9 ? normalised(xAxis) : Dir3{1.0, 0.0, 0.0};
  const Dir3 yAxis = cross(back, xAxis);
  Transform34 t;
  const Dir3 columns[3] = {xAxis, yAxis, back};
  for (int c = 0; c < 3; ++c) {
    t.m[0][c] = static_cast<float>(columns[c].x);
    t.m[1][c] = static_cast<float>(columns[c].y);
    t.m[2][c] = static_cast<float>(columns[c].z);
  }
  t.m[0][3] = static_cast<float>(d.x * distanceM);
  t.m[1][3] = static_cast<float>(d.y * distanceM);
  t.m[2][3] = static_cast<float>(d.z * distanceM);
  return t;
}
