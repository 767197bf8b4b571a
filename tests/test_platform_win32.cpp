// The Windows side of the platform layer where it differs from POSIX: UTF-8 paths through the
// wide API and the environment read as UTF-8, the counter-to-nanoseconds conversion, the
// millisecond sleep, and how the block is opened (read-only, not inherited, no kernel namespace).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "core/gaze_block_layout.h"
#include "platform/clock.h"
#include "platform/clock_win32.h"
#include "platform/environment.h"
#include "platform/file_path.h"
#include "platform/runtime_path_win32.h"
#include "platform/shared_memory.h"
#include "platform/shared_memory_producer.h"
#include "platform/win32_text.h"
#include "platform/windows_lean.h"
#include "tests/support/gaze_producer.h"

namespace {

// --- Paths --------------------------------------------------------------------------------------

// A fresh folder whose name is not ASCII, made the working directory for the test and removed
// (with what the test put in it) afterwards.
class NonAsciiWorkingDirectory : public ::testing::Test {
 protected:
  // UTF-8 in the source, and so in the program (MSVC builds with /utf-8).
  static constexpr const char* kFolderUtf8 = "tête-überprüfung-視線";

  void SetUp() override {
    wchar_t previous[MAX_PATH + 1] = {};
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, previous), 0u);
    previous_ = previous;
    wchar_t temp[MAX_PATH + 1] = {};
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    std::wstring name;
    ASSERT_TRUE(platform::win32::widenUtf8(kFolderUtf8, name));
    // GetTempPathW returns a path that ends in a backslash, so the name follows directly. The
    // process id keeps test programs running at the same time apart.
    folder_ = std::wstring(temp) + name + L"-" + std::to_wstring(GetCurrentProcessId());
    // A run that broke off may have left a folder with the same process id, and CreateDirectoryW
    // fails on a folder that exists.
    removeTree(folder_);
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
    ASSERT_TRUE(SetCurrentDirectoryW(folder_.c_str()));
  }

  void TearDown() override {
    // Goes first because Windows does not delete a folder that is a process's working directory.
    SetCurrentDirectoryW(previous_.c_str());
    removeTree(folder_);
  }

  // The folder as GetFullPathNameW gives it, in UTF-8.
  std::string folderUtf8() const {
    wchar_t full[MAX_PATH + 1] = {};
    GetFullPathNameW(folder_.c_str(), MAX_PATH, full, nullptr);
    std::string out;
    platform::win32::narrowToUtf8(full, out);
    return out;
  }

  // FindFirstFileW finds the directory entry itself and does not follow a link, so a link whose
  // target is missing counts as listed. That is what lets the link test tell "no link was made"
  // from "the link leads nowhere".
  static bool listed(const wchar_t* relative) {
    WIN32_FIND_DATAW entry{};
    HANDLE find = FindFirstFileW(relative, &entry);
    if (find == INVALID_HANDLE_VALUE) {
      return false;
    }
    FindClose(find);
    return true;
  }

  static void makeFolder(const wchar_t* relative) { CreateDirectoryW(relative, nullptr); }

  static void makeFile(const wchar_t* relative) {
    HANDLE file = CreateFileW(relative, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
  }

 private:
  // Empties the folder from the bottom up, since RemoveDirectoryW takes only empty folders. A
  // folder that does not exist gives no search handle and a failed removal that is ignored, so
  // SetUp can call this before anything was made.
  static void removeTree(const std::wstring& folder) {
    WIN32_FIND_DATAW entry{};
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = entry.cFileName;
        // Following "." or ".." would recurse into the same folder or climb out to its parent. The
        // continue jumps to the loop condition, so FindNextFileW still moves on.
        if (name == L"." || name == L"..") {
          continue;
        }
        const std::wstring path = folder + L"\\" + name;
        // Recurses into real folders only. A folder that is a reparse point, such as a directory
        // link, is removed as an entry in the branch below, which leaves the contents of its
        // target alone.
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
            (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
          removeTree(path);
        } else if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
          RemoveDirectoryW(path.c_str());
        } else {
          DeleteFileW(path.c_str());
        }
      } while (FindNextFileW(find, &entry));
      // Closed before the folder is removed, because an open search keeps the folder in use.
      FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
  }

  std::wstring previous_;
  std::wstring folder_;
};

TEST_F(NonAsciiWorkingDirectory, TheAbsolutePathIsUtf8WithBackslashes) {
  std::string absolute;
  std::string error;
  ASSERT_TRUE(platform::absolutePathUtf8("assets/gaze_cursor.png", absolute, error)) << error;
  EXPECT_EQ(absolute, folderUtf8() + "\\assets\\gaze_cursor.png");
  EXPECT_NE(absolute.find(kFolderUtf8), std::string::npos) << "the folder's name as UTF-8";
  EXPECT_EQ(absolute.find('/'), std::string::npos);
  // A conversion to a code page puts '?' in place of letters it lacks, so its absence shows that
  // the name never took that way.
  EXPECT_EQ(absolute.find('?'), std::string::npos) << "nothing lost to a code page";
}

TEST_F(NonAsciiWorkingDirectory, AbsolutePathsAndDotsResolveAsTheSystemDoes) {
  struct Case {
    const char* path;
    std::string expected;
  };
  const std::string here = folderUtf8();
  // The path is resolved as text and none of these folders need exist: in "a/./b/../c.png" the dot
  // disappears and ".." takes "b" with it, leaving "a\c.png". Full paths ignore the working
  // directory, and forward slashes become backslashes.
  const Case cases[] = {
      {"a/./b/../c.png", here + "\\a\\c.png"},
      {"C:\\elsewhere\\x.png", "C:\\elsewhere\\x.png"},
      {"C:/elsewhere/x.png", "C:\\elsewhere\\x.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string absolute;
    std::string error;
    ASSERT_TRUE(platform::absolutePathUtf8(c.path, absolute, error)) << error;
    EXPECT_EQ(absolute, c.expected);
  }
}

TEST_F(NonAsciiWorkingDirectory, ExistenceCountsEntriesOfAnyKindAndOnlyThose) {
  makeFolder(L"assets");
  makeFile(L"assets\\gaze_target.png");
  makeFolder(L"assets\\gaze_cursor.png");  // a folder where the picture should be
  makeFile(L"plain.txt");
  struct Case {
    const char* path;
    platform::PathStatus expected;
  };
  // The absent rows fail in the system for different reasons: a missing last part, a missing
  // folder on the way, a file used as a folder, a forbidden character. All must come back as
  // kAbsent, since kError is for cases where the answer is unknown.
  const Case cases[] = {
      {"assets/gaze_target.png", platform::PathStatus::kPresent},
      {"assets\\gaze_target.png", platform::PathStatus::kPresent},
      {"assets/gaze_cursor.png", platform::PathStatus::kPresent},
      {"assets", platform::PathStatus::kPresent},
      {"assets/missing.png", platform::PathStatus::kAbsent},
      {"no-such-folder/gaze_cursor.png", platform::PathStatus::kAbsent},
      {"plain.txt/gaze_cursor.png", platform::PathStatus::kAbsent},  // a file on the way
      {"assets/bad|name.png", platform::PathStatus::kAbsent},        // a name that cannot exist
      {"", platform::PathStatus::kAbsent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    EXPECT_EQ(platform::queryPathExists(c.path, error), c.expected) << error;
  }
}

TEST_F(NonAsciiWorkingDirectory, ExistenceFollowsSymbolicLinks) {
  makeFile(L"real.png");
  const DWORD unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  // The results are not checked here; the listing below decides whether the links exist.
  CreateSymbolicLinkW(L"link.png", L"real.png", unprivileged);
  CreateSymbolicLinkW(L"dangling.png", L"gone.png", unprivileged);
  // Listing the folder sees the links themselves. Wine reports success and makes none.
  if (!listed(L"link.png") || !listed(L"dangling.png")) {
    GTEST_SKIP() << "this system does not let the test make symbolic links";
  }
  std::string error;
  EXPECT_EQ(platform::queryPathExists("link.png", error), platform::PathStatus::kPresent);
  EXPECT_EQ(platform::queryPathExists("dangling.png", error), platform::PathStatus::kAbsent);
}

// The vendor's runtime is known to fail on picture paths outside ASCII; their short form is the
// way round it, where the volume makes short names and they come out ASCII.
TEST_F(NonAsciiWorkingDirectory, TheRuntimeGetsTheAsciiShortFormOfAPathOutsideAscii) {
  makeFolder(L"assets");
  makeFile(L"assets\\gaze_cursor.png");
  std::string longPath;
  std::string error;
  ASSERT_TRUE(platform::absolutePathUtf8("assets/gaze_cursor.png", longPath, error)) << error;
  // preferRuntimeReadablePath rewrites its argument in place, so it gets a copy and the long path
  // stays available for comparison.
  std::string given = longPath;
  platform::preferRuntimeReadablePath(given);

  std::wstring wideLong;
  ASSERT_TRUE(platform::win32::widenUtf8(longPath.c_str(), wideLong));
  wchar_t shortForm[MAX_PATH + 1] = {};
  // The test asks the system for the short form itself, since that depends on the volume. A result
  // of 0 means failure, and a short form that still has letters outside ASCII is no use either;
  // both lead to the branch that expects an unchanged path.
  const DWORD shortLength = GetShortPathNameW(wideLong.c_str(), shortForm, MAX_PATH);
  if (shortLength == 0 || !platform::win32::isAscii(shortForm)) {
    // No usable short name here: the long path goes on as it was.
    EXPECT_EQ(given, longPath);
    return;
  }
  EXPECT_NE(given, longPath);
  // The cast matters where char is signed: the byte 0xc3 would be -61 there and pass as smaller
  // than 0x80.
  EXPECT_TRUE(std::all_of(given.begin(), given.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x80;
  })) << given;
  // The same file under its other name.
  std::wstring wideGiven;
  ASSERT_TRUE(platform::win32::widenUtf8(given.c_str(), wideGiven));
  wchar_t backToLong[MAX_PATH + 1] = {};
  // Expanding the short path again must give the long one, which shows that the rewritten path
  // still names the same file.
  ASSERT_GT(GetLongPathNameW(wideGiven.c_str(), backToLong, MAX_PATH), 0u);
  EXPECT_EQ(std::wstring(backToLong), wideLong);
}

TEST(RuntimePath, AnAsciiPathStaysLongEvenWhereItHasAShortForm) {
  wchar_t temp[MAX_PATH + 1] = {};
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  // The file is really created, with a name longer than eight characters, so that a volume with
  // short names has a short form to offer. The path must stay long even then.
  const std::wstring file = std::wstring(temp) + L"a-long-picture-name-" +
                            std::to_wstring(GetCurrentProcessId()) + L".png";
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  CloseHandle(handle);
  std::string path;
  ASSERT_TRUE(platform::win32::narrowToUtf8(file.c_str(), path));
  // A condition for the check below: with letters outside ASCII in the temporary folder, a switch
  // to the short form would be correct.
  ASSERT_TRUE(platform::win32::isAscii(file)) << "the temporary folder is expected in ASCII";
  const std::string before = path;
  platform::preferRuntimeReadablePath(path);
  EXPECT_EQ(path, before);
  DeleteFileW(file.c_str());
}

// The choice itself, with forms that a file system may or may not make.
TEST(RuntimePath, TheShortFormIsTakenOnlyWhenItRemovesEveryCharacterOutsideAscii) {
  struct Case {
    const char* name;
    std::wstring longPath;
    std::wstring shortPath;
    bool takesShort;
  };
  // The short form wins in one case only: the long path has a character outside ASCII and the
  // short one is a complete ASCII replacement. An empty short path contains nothing outside ASCII
  // either, so the last row makes sure it is not taken for a usable one.
  const Case cases[] = {
      {"ASCII path with a short form", L"C:\\Users\\Anna\\assets\\gaze_cursor.png",
       L"C:\\Users\\Anna\\assets\\GAZE_C~1.PNG", false},
      {"umlaut, ASCII short form", L"C:\\Users\\J\u00fcrgen\\assets\\gaze_cursor.png",
       L"C:\\Users\\JRGEN~1\\assets\\GAZE_C~1.PNG", true},
      {"umlaut, volume without short names", L"D:\\J\u00fcrgen\\gaze_cursor.png",
       L"D:\\J\u00fcrgen\\gaze_cursor.png", false},
      {"umlaut, short form keeps a character outside ASCII", L"D:\\J\u00fcrgen\\x.png",
       L"D:\\J\u00fc~1\\x.png", false},
      {"umlaut, no short form given", L"D:\\J\u00fcrgen\\x.png", L"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring& chosen = platform::win32::chooseRuntimePath(c.longPath, c.shortPath);
    EXPECT_EQ(chosen, c.takesShort ? c.shortPath : c.longPath);
  }
}

TEST(PathErrors, TextThatIsNotUtf8IsAnErrorWithTheSystemsReasonOnOneLine) {
  // The bytes 0xff and 0xfe occur in no valid UTF-8 text, so the conversion to wide characters has
  // to fail before any file is looked up.
  const char notUtf8[] = "assets/\xff\xfe.png";
  std::string error;
  EXPECT_EQ(platform::queryPathExists(notUtf8, error), platform::PathStatus::kError);
  EXPECT_FALSE(error.empty());
  // Windows message texts usually end in a line break, which would split the caller's own line.
  EXPECT_EQ(error.find_first_of("\r\n"), std::string::npos);
  std::string absolute;
  // Without this the checks below could pass on the text left by the query above.
  error.clear();
  EXPECT_FALSE(platform::absolutePathUtf8(notUtf8, absolute, error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(error.find_first_of("\r\n"), std::string::npos);
}

// --- Environment --------------------------------------------------------------------------------

// The C runtime's narrow copy holds these letters in the system's code page (or as "?"); the
// value must come back as the UTF-8 it was set from.
TEST(Environment, AValueOutsideAsciiComesBackAsUtf8AndAnUnsetOrEmptyOneAsNothing) {
  // Hex escapes fix the exact UTF-8 bytes, independent of how the source file is read.
  const char* utf8 = "C:\\Users\\J\xc3\xbcrgen\\\xe8\xa6\x96\xe7\xb7\x9a";
  std::wstring wide;
  ASSERT_TRUE(platform::win32::widenUtf8(utf8, wide));
  struct Row {
    const wchar_t* value;  // null: unset
    bool found;
    std::string expected;
  };
  // An unset variable and an empty one give the same result: false and an empty string.
  for (const Row& row :
       {Row{wide.c_str(), true, utf8}, Row{L"", false, ""}, Row{nullptr, false, ""}}) {
    SCOPED_TRACE(row.expected);
    // A null value deletes the variable, which also clears what the earlier rows set.
    ASSERT_TRUE(SetEnvironmentVariableW(L"GAZE_TEST_ENVIRONMENT", row.value));
    // Old content in the output shows that it is emptied when nothing is found, not just left
    // alone.
    std::string out = "left over";
    EXPECT_EQ(platform::environmentUtf8("GAZE_TEST_ENVIRONMENT", out), row.found);
    EXPECT_EQ(out, row.expected);
  }
}

// --- Clock and sleep ----------------------------------------------------------------------------

TEST(CounterToNanoseconds, IsExactAndDoesNotOverflowOnLongUptimes) {
  struct Case {
    std::int64_t ticks;
    std::int64_t frequency;
    std::int64_t expectedNs;
  };
  constexpr std::int64_t kTenMhz = 10'000'000;
  // Multiplying the ticks by 1,000,000,000 first would overflow 64 bits after about 922 seconds at
  // 10 MHz, so the year row fails for any such shortcut. Its 7 extra ticks must still appear as
  // 700 ns, which rules out rounding through floating point. At 3,579,545 Hz one extra tick is
  // 279.36 ns and is cut to 279. In the last row one tick is one nanosecond, so the value must
  // return unchanged.
  const Case cases[] = {
      {0, kTenMhz, 0},
      {1, kTenMhz, 100},
      {kTenMhz, kTenMhz, 1'000'000'000},
      {kTenMhz * 3600 * 24 * 365 + 7, kTenMhz, 31'536'000'000'000'700},  // a year of uptime
      {3'579'545, 3'579'545, 1'000'000'000},                             // the ACPI timer's rate
      {3'579'546, 3'579'545, 1'000'000'279},
      {std::numeric_limits<std::int64_t>::max() / 1000, 1'000'000'000,
       std::numeric_limits<std::int64_t>::max() / 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ticks);
    EXPECT_EQ(platform::counterTicksToNs(c.ticks, c.frequency), c.expectedNs);
  }
}

TEST(Sleep, UsesTheHighResolutionTimer) {
  // A 16 ms wait that starts on a 15.6 ms tick is not over at the next tick, so it would last
  // until the one after, at 31.2 ms.
  EXPECT_EQ(platform::sleepMechanism(), platform::SleepMechanism::kHighResolutionTimer)
      << "without it each 16 ms pass waits for the next 15.6 ms system tick";
}

// Lower bounds only: a busy machine may always wake a sleeper late.
TEST(Sleep, LastsAtLeastWhatWasAsked) {
  // The lengths lie below one 15.6 ms system tick, just above one and above two.
  for (const std::uint32_t ms : {1u, 16u, 40u}) {
    SCOPED_TRACE(ms);
    const std::int64_t before = platform::monotonicNowNs();
    platform::sleepMs(ms);
    const std::int64_t sleptNs = platform::monotonicNowNs() - before;
    // No slack is given: a 16 ms sleep must measure at least 16,000,000 ns.
    EXPECT_GE(sleptNs, static_cast<std::int64_t>(ms) * platform::kNsPerMs);
  }
}

TEST(Sleep, ZeroReturnsAtOnce) {
  const std::int64_t before = platform::monotonicNowNs();
  platform::sleepMs(0);
  // The limit is one second, wide enough for a busy machine, yet it still catches a zero taken as
  // an endless wait.
  EXPECT_LT(platform::monotonicNowNs() - before, 1'000 * platform::kNsPerMs);
}

// --- The block ----------------------------------------------------------------------------------

TEST(BlockOpenedForReading, IsNotInheritedAndItsViewIsReadOnly) {
  GazeProducer producer;
  ASSERT_TRUE(producer.ok());
  const platform::MappingHandle handle = platform::openMappingReadOnly(kGazeBlockName);
  ASSERT_NE(handle, platform::kNoMapping);
  DWORD flags = 0;
  ASSERT_TRUE(GetHandleInformation(handle, &flags));
  EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
  const void* view = platform::mapViewReadOnly(handle, kGazeBlockBytes);
  ASSERT_NE(view, nullptr);
  MEMORY_BASIC_INFORMATION region{};
  // VirtualQuery returns the number of bytes it wrote, so 0 means that region was not filled in.
  ASSERT_NE(VirtualQuery(view, &region, sizeof region), 0u);
  // The protection is read back from the system, so the test needs no forbidden write to show that
  // the view is read-only.
  EXPECT_EQ(region.Protect, static_cast<DWORD>(PAGE_READONLY));
  platform::unmapView(view, kGazeBlockBytes);
  platform::closeMapping(handle);
}

TEST(BlockOpenedForReading, NamesThatAreNotPlainAreRefused) {
  // A block exists while the names are tried. "Local\" stands for the session's namespace, where
  // plain names are looked up too, so that row could reach a real section if the prefix were let
  // through.
  GazeProducer producer;
  ASSERT_TRUE(producer.ok());
  const std::string tooLong(MAX_PATH + 1, 'x');
  const char* const names[] = {"", "Local\\EyeTrackingMemmapData", tooLong.c_str(), "\xff"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const platform::MappingHandle handle = platform::openMappingReadOnly(name);
    EXPECT_EQ(handle, platform::kNoMapping);
    // Reached with a handle only when the check above has failed; closing it keeps one bad row
    // from affecting the next.
    if (handle != platform::kNoMapping) {
      platform::closeMapping(handle);
    }
  }
}

// A section a reader still holds outlives its producer and cannot be removed: a new producer
// asked to replace it attaches to that very section, so the held view sees its samples.
TEST(BlockReplaced, AttachesToTheSectionAReaderHolds) {
  GazeBlockGuard guard;
  std::string errorText;
  platform::ProducedBlock first;
  ASSERT_TRUE(platform::createSharedBlock(kGazeBlockName, kGazeBlockBytes, first, errorText));
  // Has to happen before the first producer releases its block: a section disappears with its last
  // handle and view, and then nothing would be left to attach to.
  const platform::MappingHandle handle = platform::openMappingReadOnly(kGazeBlockName);
  ASSERT_NE(handle, platform::kNoMapping);
  const auto* held =
      static_cast<const volatile GazeBlock*>(platform::mapViewReadOnly(handle, kGazeBlockBytes));
  ASSERT_NE(held, nullptr);
  platform::releaseSharedBlock(first);

  platform::ProducedBlock second;
  platform::ProducedBlock refused;
  // The name is still taken by the section the reader holds, so plain creation is refused. Only
  // replaceSharedBlock may take over an existing one.
  EXPECT_FALSE(platform::createSharedBlock(kGazeBlockName, kGazeBlockBytes, refused, errorText));
  ASSERT_TRUE(platform::replaceSharedBlock(kGazeBlockName, kGazeBlockBytes, second, errorText))
      << errorText;
  // The value is written through the new producer's view and read through the view mapped before
  // it existed. Seeing 7 there proves that both show the same memory and not two sections of one
  // name.
  static_cast<GazeBlock*>(second.view)->valid = 7;
  EXPECT_EQ(held->valid, 7);
  platform::releaseSharedBlock(second);
  // The cast removes volatile, which does not convert implicitly to the plain const pointer that
  // unmapView is given elsewhere.
  platform::unmapView(const_cast<const GazeBlock*>(held), kGazeBlockBytes);
  platform::closeMapping(handle);
}

}  // namespace
