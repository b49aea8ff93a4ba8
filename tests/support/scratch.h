// A private temporary directory for one test, and whole-file reads and writes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace korvan::test {

class ScratchDir {
  public:
    ScratchDir();  // a new, empty directory
    ~ScratchDir(); // removed with everything in it
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    const std::filesystem::path &path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path &name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// The whole file; empty when it cannot be read.
std::string readText(const std::filesystem::path &file);
void writeText(const std::filesystem::path &file, std::string_view text);

} // namespace korvan::test
