// The per-wearer correction file: what gaze-validate --fit writes and the producers' --correction
// reads (JSON), and a watch that re-reads it when it changes, at most once a second.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "core/vec3.h"
#include "gaze_overlay/gaze_correction.h"

inline constexpr int kCorrectionFileVersion = 1;

// The models a fit may choose, from the fewest terms up.
enum class CorrectionModel { kOffset, kAffine, kQuadratic };

std::string_view correctionModelName(CorrectionModel model);

// Everything the file holds. The numbers a producer needs are in `terms`; the rest says where the
// correction comes from and what it was measured to do.
struct CorrectionFile {
  CorrectionModel model = CorrectionModel::kOffset;
  GazeCorrection terms = gazeCorrectionIdentity();
  int grid = 0;  // the validation's targets a side (1: a recenter alone)
  double extentDeg = 0.0;
  std::size_t targetsUsed = 0;
  std::size_t targetsLeftOut = 0;
  std::string sourceKind;      // "report": the report file's bytes; "session": the run's reads
  std::string sourceChecksum;  // FNV-1a 64 of them, in hexadecimal
  std::string sourcePath;      // the report, when there is one
  std::string created;         // UTC, ISO 8601
  std::optional<double> accuracyBeforeDeg;
  std::optional<double> accuracyFittedDeg;       // on the samples it was fitted on
  std::optional<double> accuracyLeaveOneOutDeg;  // each target predicted by a fit without it
  std::string recentered;                        // UTC of the last recenter, if any
  double recenterYawDeg = 0.0;                   // what the last recenter added
  double recenterPitchDeg = 0.0;
};

// The file's JSON text, ending with a line end.
std::string correctionFileText(const CorrectionFile& file);

// Parses a correction file's text; false with the reason for anything that is not one (not JSON,
// another version, a missing or non-finite number, an extent that is not a range in -90..90).
bool parseCorrectionFile(std::string_view text, CorrectionFile& out, std::string& errorText);

enum class CorrectionRead { kRead, kAbsent, kBad };

// Reads and parses the file at `path` (a FIFO or device in its place is refused, not waited on).
CorrectionRead readCorrectionFile(const std::string& path, CorrectionFile& out,
                                  std::string& errorText);

// Writes the file whole: into a file beside it, then renamed over it, so that a producer that
// re-reads it never takes half of it. False with the reason.
bool writeCorrectionFile(const std::string& path, const CorrectionFile& file,
                         std::string& errorText);

// The current UTC time as "YYYY-MM-DDTHH:MM:SSZ".
std::string utcNowText();

// FNV-1a 64 of `bytes`, as 16 hexadecimal digits: a checksum that ties a correction to its data.
std::string checksumText(std::string_view bytes);

// A producer's correction: the file's terms as last read well, looked at again when due.
struct CorrectionWatch {
  std::string path;
  std::optional<GazeCorrection> current;  // none until a good file was read
  std::string lastText;                   // the text `current` (or the last refusal) came from
  std::int64_t nextLookNs = 0;
  bool absentSaid = false;
};

// How often a watch looks at its file.
inline constexpr std::int64_t kCorrectionLookNs = 1'000'000'000;

// The first read, at start. True when the run may go on: the file was read, or is not there yet
// (said in one line; it is taken when it appears). False, with the line said, for a bad file.
bool startCorrectionWatch(CorrectionWatch& watch, const std::string& path, std::int64_t nowNs,
                          std::FILE* errors, const char* program);

// Looks at the file again when a second has passed since the last look: a changed file that
// reads well replaces the correction (one line says so); a bad one keeps the last good correction
// and says why in one line, once per change of the file. No system call before it is due.
void refreshCorrectionWatch(CorrectionWatch& watch, std::int64_t nowNs, std::FILE* errors,
                            const char* program);

// `direction` corrected by `correction`, or as it is with none.
Vec3 correctedDirection(const std::optional<GazeCorrection>& correction, Vec3 direction);
