// Marks a library as the stand-in runtime: packaging reads this exported name and refuses to ship
// the library, which is for tests and would stand between a user and the real runtime.
extern "C" {
extern const char gazeStandInRuntime[];
}

const char gazeStandInRuntime[] = "gaze-overlay stand-in VR runtime, for tests only";
