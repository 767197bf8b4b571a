// The stream of a file written whole: a buffer in front of platform::writeOutputFile that keeps
// the first failure's reason, since a stream itself only knows that it failed.
#include "tools/common/whole_file.h"

#include <array>
#include <exception>
#include <streambuf>

#include "platform/output_file.h"

namespace {

class OutputFileBuffer : public std::streambuf {
 public:
  OutputFileBuffer(platform::OutputFile& file, std::string& errorText)
      : file_(file), errorText_(errorText) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
  }

  bool failed() const { return failed_; }

  // Hands what is buffered to the file; false once any write failed.
  bool drain() {
    const std::ptrdiff_t pending = pptr() - pbase();
    if (!failed_ && pending > 0 &&
        !platform::writeOutputFile(file_, pbase(), static_cast<std::size_t>(pending), errorText_)) {
      failed_ = true;
    }
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return !failed_;
  }

 protected:
  int_type overflow(int_type c) override {
    if (!drain()) {
      return traits_type::eof();
    }
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

  int sync() override { return drain() ? 0 : -1; }

 private:
  platform::OutputFile& file_;
  std::string& errorText_;
  bool failed_ = false;
  std::array<char, 64 * 1024> buffer_{};
};

}  // namespace

bool writeFileWhole(const std::string& path, const std::function<void(std::ostream&)>& fill,
                    std::string& errorText) {
  platform::OutputFile file;
  if (!platform::openOutputFile(path.c_str(), file, errorText)) {
    return false;
  }
  bool filled = true;
  {
    OutputFileBuffer buffer(file, errorText);
    std::ostream out(&buffer);
    try {
      fill(out);
    } catch (const std::exception& error) {
      errorText = std::string("cannot make its content: ") + error.what();
      filled = false;
    }
    if (filled && (!buffer.drain() || !out)) {
      if (!buffer.failed()) {
        errorText = "the write failed";
      }
      filled = false;
    }
  }
  if (!filled) {
    platform::discardOutputFile(file);
    return false;
  }
  return platform::commitOutputFile(file, errorText);
}
