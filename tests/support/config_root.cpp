/*
 * Keeps a scratch directory that plays the file system root while the object lives, with
 * KORVAN_ROOT naming it. Reads and writes turn system paths into paths below it through path(), so
 * a test can lay out /etc/ravn.conf, as a link or a plain file, and read it back.
 */
#include "support/config_root.h"

#include <stdlib.h>

namespace korvan::test {

namespace fs = std::filesystem;

ConfigRoot::ConfigRoot() {
    fs::create_directories(root_ / "etc");
    setenv("KORVAN_ROOT", root_.path().c_str(), 1);
}

ConfigRoot::~ConfigRoot() { unsetenv("KORVAN_ROOT"); }

fs::path ConfigRoot::path(std::string_view systemPath) const {
    // relative_path() drops the leading slash; joined as it stands, an absolute path would replace
    // root_.
    return root_ / fs::path(systemPath).relative_path();
}

void ConfigRoot::writeFile(std::string_view systemPath, std::string_view text) const {
    fs::path file = path(systemPath);
    fs::create_directories(file.parent_path());
    writeText(file, text);
}

void ConfigRoot::writeConfig(std::string_view text, std::string_view linkTarget) {
    std::string target = linkTarget.front() == '/' ? std::string(linkTarget) : "/etc/" + std::string(linkTarget);
    writeFile(target, text);
    fs::path link = path("/etc/ravn.conf");
    std::error_code ignored;
    fs::remove(link, ignored);
    fs::create_symlink(std::string(linkTarget), link);
}

void ConfigRoot::writeRegularConfig(std::string_view text) {
    std::error_code ignored;
    // With an old link left in place, writeFile would write through it into the link's target.
    fs::remove(path("/etc/ravn.conf"), ignored);
    writeFile("/etc/ravn.conf", text);
}

std::string ConfigRoot::configText() const {
    fs::path link = path("/etc/ravn.conf");
    if (!fs::is_symlink(link))
        return readText(link);
    fs::path target = fs::read_symlink(link);
    // An absolute target is mapped under the root again, as following the link itself would lead
    // to the real /etc.
    return readText(target.is_absolute() ? path(target.string()) : path("/etc") / target);
}

std::string ConfigRoot::fileText(std::string_view systemPath) const { return readText(path(systemPath)); }

} // namespace korvan::test
