// A temporary file root (KORVAN_ROOT) holding the driver configuration
// file behind its symbolic link, for the binding tests.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/scratch.h"

namespace korvan::test {

class ConfigRoot {
  public:
    // Where the link /etc/ravn.conf points by default (relative to /etc).
    static constexpr std::string_view kTarget = "drivers/ravn.conf";

    ConfigRoot();  // creates the root and its /etc, sets KORVAN_ROOT
    ~ConfigRoot(); // unsets KORVAN_ROOT; the tree goes with the directory
    ConfigRoot(const ConfigRoot &) = delete;
    ConfigRoot &operator=(const ConfigRoot &) = delete;

    // A system path ("/etc/ravn.conf") under the root.
    std::filesystem::path path(std::string_view systemPath) const;
    // Writes a file under the root, making its directories.
    void writeFile(std::string_view systemPath, std::string_view text) const;
    // Writes the text as the link's target and makes /etc/ravn.conf the
    // link `linkTarget` to it (relative to /etc, or absolute within the root).
    void writeConfig(std::string_view text, std::string_view linkTarget = kTarget);
    // Writes the text as /etc/ravn.conf itself, a regular file.
    void writeRegularConfig(std::string_view text);
    // The text of the link's target (the regular file when there is no link).
    std::string configText() const;
    // The text of any file under the root ("" when missing).
    std::string fileText(std::string_view systemPath) const;

  private:
    ScratchDir root_;
};

} // namespace korvan::test
