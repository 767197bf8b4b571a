// The pause before a console made for the tool alone closes: decided by how many processes share
// the console, and ended by a line end or the end of input, never by waiting for more.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "tools/common/console_pause.h"

namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

File tempFile(const std::string& content) {
  File file(std::tmpfile(), &std::fclose);
  if (file != nullptr) {
    std::fputs(content.c_str(), file.get());
    std::rewind(file.get());
  }
  return file;
}

std::string rest(std::FILE* file) {
  std::string text;
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
  return text;
}

TEST(ConsolePause, WaitsOnlyWhenTheConsoleIsTheToolsAlone) {
  struct Row {
    unsigned processes;
    bool waits;
  };
  // 0: no console (output redirected, or a service); 2 and more: a shell shares it and stays.
  for (const Row row : {Row{0, false}, Row{1, true}, Row{2, false}, Row{5, false}}) {
    SCOPED_TRACE(row.processes);
    File out = tempFile("");
    File in = tempFile("\nleft for later\n");
    ASSERT_TRUE(out != nullptr && in != nullptr);
    EXPECT_EQ(pauseBeforeClose(row.processes, out.get(), in.get()), row.waits);
    std::rewind(out.get());
    EXPECT_EQ(rest(out.get()), row.waits ? std::string(kPressEnterLine) + "\n" : "");
    EXPECT_EQ(rest(in.get()), row.waits ? "left for later\n" : "\nleft for later\n");
  }
}

TEST(ConsolePause, EndsAtTheEndOfInputOrOfTheFirstLine) {
  for (const char* typed : {"", "some words then Enter\nmore\n", "no line end"}) {
    SCOPED_TRACE(typed);
    File out = tempFile("");
    File in = tempFile(typed);
    ASSERT_TRUE(out != nullptr && in != nullptr);
    EXPECT_TRUE(pauseBeforeClose(1, out.get(), in.get()));
    const std::string left = rest(in.get());
    EXPECT_EQ(left, std::string(typed).find('\n') != std::string::npos ? "more\n" : "");
  }
}

}  // namespace
