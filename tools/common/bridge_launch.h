// How the VR runtime starts gaze-osc-bridge: the key the manifest registers it under, the option
// the manifest's launch passes, the file beside the program that holds the user's options for such
// a start, and the lock a running bridge holds. The register tool and the bridge share them.
#pragma once

inline constexpr char kBridgeAppKey[] = "gazeoverlay.oscbridge";

// app/gaze-overlay.vrmanifest gives this as the bridge's "arguments".
inline constexpr char kBridgeWithRuntimeOption[] = "--with-runtime";

inline constexpr char kBridgeOptionsFileName[] = "gaze-osc-bridge.options";

// Held while a bridge runs, so that a second one does not take over its block.
inline constexpr char kBridgeInstanceLockName[] = "gaze-osc-bridge.running";
