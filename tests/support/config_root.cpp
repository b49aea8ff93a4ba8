#include "support/config_root.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace korvan::test {

namespace fs = std::filesystem;

std::string readText(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeText(const fs::path &path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

ConfigRoot::ConfigRoot() {
    std::string pattern = (fs::temp_directory_path() / "korvan-root-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary root");
    root_ = pattern;
    fs::create_directories(root_ / "etc");
    setenv("KORVAN_ROOT", root_.c_str(), 1);
}

ConfigRoot::~ConfigRoot() {
    unsetenv("KORVAN_ROOT");
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

fs::path ConfigRoot::path(std::string_view systemPath) const {
    return root_ / fs::path(systemPath).relative_path();
}

void ConfigRoot::writeConfig(std::string_view text, std::string_view linkTarget) {
    fs::path target = linkTarget.front() == '/' ? path(linkTarget) : path("/etc") / linkTarget;
    writeText(target, text);
    fs::path link = path("/etc/ravn.conf");
    std::error_code ignored;
    fs::remove(link, ignored);
    fs::create_symlink(std::string(linkTarget), link);
}

void ConfigRoot::writeRegularConfig(std::string_view text) {
    fs::path link = path("/etc/ravn.conf");
    std::error_code ignored;
    fs::remove(link, ignored);
    writeText(link, text);
}

std::string ConfigRoot::configText() const {
    fs::path link = path("/etc/ravn.conf");
    if (!fs::is_symlink(link))
        return readText(link);
    fs::path target = fs::read_symlink(link);
    return readText(target.is_absolute() ? path(target.string()) : path("/etc") / target);
}

std::string ConfigRoot::fileText(std::string_view systemPath) const { return readText(path(systemPath)); }

} // namespace korvan::test
