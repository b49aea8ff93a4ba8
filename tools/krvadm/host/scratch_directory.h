// A private directory for the files a command makes on its way (the dry
// run's copy of the driver configuration, the files of the support
// archive), under TMPDIR or else /tmp, removed with everything in it when
// it goes.
#pragma once

#include <filesystem>
#include <string>

namespace krvadm {

class ScratchDirectory {
  public:
    // `prefix` starts the directory's name ("krvadm-support"); `purpose`
    // says what it is for, in the failure ("for the files of the support
    // archive"). Throws std::runtime_error, naming the directory, TMPDIR and
    // what to do, when it cannot be made.
    ScratchDirectory(const std::string &prefix, const std::string &purpose);
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory &) = delete;
    ScratchDirectory &operator=(const ScratchDirectory &) = delete;
    const std::filesystem::path &path() const { return path_; }

  private:
    std::filesystem::path path_;
};

} // namespace krvadm
