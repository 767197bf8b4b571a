// The one name under which the runtime knows gaze-overlay, and the manifest that declares it.
// app/gaze-overlay.vrmanifest must name the same key (a test holds the two together): the runtime
// answers UnknownApplication when a tool asks about a key that differs from the manifest's.
#pragma once

inline constexpr char kAppKey[] = "gazeoverlay.overlay";

// The manifest's file name; it lies beside the program and the registration tool.
inline constexpr char kManifestFileName[] = "gaze-overlay.vrmanifest";
