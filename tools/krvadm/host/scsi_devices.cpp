/*
 * Maps a SCSI address to its device nodes by reading sysfs only; no device is opened. The address
 * selects one directory, whose entries are read once and then searched for a disk, a tape and a
 * generic device in turn. What is not found stays empty in the result, so a missing address is not
 * reported as an error.
 */
#include "host/scsi_devices.h"

#include <dirent.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/root_path.h"

namespace krvadm {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kSectorSize = 512;

// The entries of a directory by name and type (a d_type value); nothing
// when it cannot be read.
using Entries = std::vector<std::pair<std::string, unsigned char>>;

std::optional<Entries> entriesOf(const std::string &path) {
    // The unique_ptr calls closedir on the way out.
    std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(path.c_str()), ::closedir);
    if (!dir)
        return std::nullopt;
    Entries out;
    while (const dirent *e = ::readdir(dir.get()))
        if (std::string_view name = e->d_name; name != "." && name != "..")
            out.emplace_back(name, e->d_type);
    return out;
}

// Whether an entry of `directory` is a directory, where the file system
// does not say.
bool isDirectory(const std::string &directory, const std::pair<std::string, unsigned char> &entry) {
    std::error_code error;
    return entry.second == DT_DIR || (entry.second == DT_UNKNOWN && fs::is_directory(directory + "/" + entry.first, error));
}

// The device of `kind` ("block", "scsi_tape", "scsi_generic"): the first
// directory in `directory`/`kind`/, or the name after "`kind`:" of an entry.
std::string deviceOf(const std::string &directory, const Entries &entries, std::string_view kind) {
    // Two layouts are tried. With a subdirectory block/ holding sdc the first loop returns "sdc";
    // with an entry block:sdc the second loop cuts the six characters of "block:" and returns the
    // same name. An empty string means neither was there.
    std::string prefix = std::string(kind) + ":";
    for (const auto &entry : entries) {
        if (entry.first == kind && isDirectory(directory, entry)) {
            std::string inner = directory + "/" + entry.first;
            if (auto inside = entriesOf(inner))
                for (const auto &named : *inside)
                    if (isDirectory(inner, named))
                        return named.first;
        }
    }
    for (const auto &entry : entries)
        if (entry.first.size() > prefix.size() && entry.first.starts_with(prefix))
            return entry.first.substr(prefix.size());
    return {};
}

// Reads a sector count from the first line of a file.
std::optional<uint64_t> readNumber(const fs::path &file) {
    std::ifstream in(file);
    std::string text;
    if (!std::getline(in, text))
        return std::nullopt;
    uint64_t n = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The upper limit keeps the caller's multiplication by kSectorSize from overflowing 64 bits.
    if (error != std::errc() || end == text.data() || n > UINT64_MAX / kSectorSize)
        return std::nullopt;
    return n;
}

} // namespace

HostDevices hostDevices(const ScsiAddress &a) {
    std::string directory = korvan::rootedPath(
        fmt::format("/sys/class/scsi_device/{}:{}:{}:{}/device", a.host, a.channel, a.target, a.lun));
    HostDevices out;
    auto entries = entriesOf(directory);
    if (!entries)
        return out;
    std::string disk = deviceOf(directory, *entries, "block");
    // A tape is looked for only when there is no disk, so a disk wins when both are present.
    std::string node = disk.empty() ? deviceOf(directory, *entries, "scsi_tape") : disk;
    if (!node.empty())
        out.device = "/dev/" + node;
    if (std::string generic = deviceOf(directory, *entries, "scsi_generic"); !generic.empty())
        out.generic = "/dev/" + generic;
    // Only disks get a size; for a tape or an unknown device bytes stays unset, which differs from
    // a size of zero.
    if (!disk.empty()) {
        auto sectors = readNumber(directory + "/block/" + disk + "/size");
        // In the older layout the device directory has no block/ subdirectory, so the first read
        // fails and the size comes from the disk's own entry under /sys/block.
        if (!sectors)
            sectors = readNumber(korvan::rootedPath("/sys/block/" + disk + "/size"));
        // A size file holding 2048 gives 2048 * 512 = 1048576 bytes.
        if (sectors)
            out.bytes = *sectors * kSectorSize;
    }
    return out;
}

} // namespace krvadm
