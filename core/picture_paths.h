// Where the two overlay pictures lie, under the program's working directory or else under the
// program's own folder: the program loads them from there and the registration tool checks them
// there.
#pragma once

inline constexpr char kCursorImagePath[] = "assets/gaze_cursor.png";
inline constexpr char kTargetImagePath[] = "assets/gaze_target.png";
