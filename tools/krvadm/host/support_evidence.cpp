/*
 * Gathers host facts for a support case from uname, /dev/kmsg and sysfs, as text or JSON. File
 * contents come through readBounded, which limits how much is gathered and reports a failed open
 * in the Evidence it returns. fcSysfs builds on sysfsClass, which reads the entries of a class
 * folder through attributes and can hand back their resolved device folders; pciDevice then climbs
 * from those to the PCI device. The functions keep no state between calls and can be called in any
 * order.
 */
#include "host/support_evidence.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <vector>

#include "platform/regular_file.h"
#include "platform/root_path.h"

namespace krvadm {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

constexpr std::size_t kLargestAttribute = 64u << 10;
constexpr std::size_t kLargestLog = 8u << 20;
constexpr std::size_t kMostEntries = 4096; // of a sysfs class

std::string rooted(const std::string &path) { return korvan::rootedPath(path.c_str()); }

// A file read without blocking (a character device such as /dev/kmsg
// gives one record a read, until EAGAIN), at most `limit` bytes.
Evidence readBounded(const std::string &path, std::size_t limit, bool device) {
    Evidence out;
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // ENOENT alone counts as not applicable; a file that exists but cannot be opened, with
        // EACCES for example, leaves missing false and is a failure to report.
        out.missing = errno == ENOENT;
        out.why = path + ": " + std::strerror(errno);
        return out;
    }
    korvan::Descriptor guard(fd);
    if (!device) {
        // The open above serves to tell an absent file apart by errno. What is read is this second
        // descriptor, so a FIFO or a device at an attribute's name is refused.
        guard = korvan::openRegularFile(path.c_str(), O_RDONLY);
        if (!guard) {
            out.why = path + ": not a regular file";
            return out;
        }
    }
    char buffer[8192];
    while (out.text.size() < limit) {
        ssize_t n = read(guard.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EPIPE)
            continue; // records overwritten while reading
        // EAGAIN from /dev/kmsg, when no record is left, ends the loop as end of file does, and
        // the text gathered so far is kept.
        if (n <= 0)
            break;
        out.text.append(buffer, static_cast<std::size_t>(n));
        // driverKernelLog splits the text at newlines, so two records must not run together.
        if (device && out.text.back() != '\n')
            out.text += '\n';
    }
    return out;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The readable attribute files of a sysfs folder, by name.
Json attributes(const fs::path &folder) {
    Json out = Json::object();
    std::error_code error;
    std::vector<fs::path> files;
    for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator(); it.increment(error))
        if (it->is_regular_file(error))
            files.push_back(it->path());
    std::sort(files.begin(), files.end());
    for (const fs::path &f : files) {
        Evidence e = readBounded(f.string(), kLargestAttribute, false);
        // An attribute that cannot be opened, such as a write-only one, is left out and the rest
        // of the folder is still reported.
        if (e.why.empty())
            out[f.filename().string()] = trimmed(e.text);
    }
    return out;
}

Json sysfsClass(const std::string &name, std::vector<fs::path> *devices = nullptr) {
    Json out = Json::object();
    fs::path folder = rooted("/sys/class/" + name);
    std::error_code error;
    std::vector<fs::path> entries;
    // The limit keeps the first 4096 entries in the order the system lists them; the sort
    // afterwards orders the output but does not choose what is kept. A class folder that does not
    // exist gives an empty object.
    for (auto it = fs::directory_iterator(folder, error);
         !error && it != fs::directory_iterator() && entries.size() < kMostEntries; it.increment(error))
        entries.push_back(it->path());
    std::sort(entries.begin(), entries.end());
    for (const fs::path &e : entries) {
        out[e.filename().string()] = attributes(e);
        if (devices) {
            // The device entry is a link in sysfs; pciDevice needs the real path, because it
            // climbs the parent folders.
            fs::path device = fs::canonical(e / "device", error);
            if (!error)
                devices->push_back(device);
        }
    }
    return out;
}

// The PCI device above a device's folder: the nearest folder named as a
// PCI address (0000:03:00.0).
std::optional<fs::path> pciDevice(fs::path device) {
    static const std::regex kAddress("[0-9a-f]{4}:[0-9a-f]{2}:[0-9a-f]{2}\\.[0-7]");
    // From /sys/devices/pci0000:00/0000:00:02.0/0000:03:00.0/host5 the walk passes host5 and
    // returns the folder 0000:03:00.0, not the bridge above it. The whole name has to match, so
    // pci0000:00 would not. At the root no relative path is left and the loop ends.
    for (; device.has_relative_path(); device = device.parent_path())
        if (std::regex_match(device.filename().string(), kAddress))
            return device;
    return std::nullopt;
}

} // namespace

Json kernelRelease() {
    struct utsname u {};
    if (uname(&u) != 0)
        return nullptr;
    return {{"sysname", u.sysname}, {"release", u.release}, {"version", u.version}, {"machine", u.machine}};
}

Evidence driverKernelLog() {
    Evidence log = readBounded(rooted("/dev/kmsg"), kLargestLog, true);
    if (!log.why.empty())
        return log;
    std::istringstream lines(log.text);
    Evidence out;
    // The module name may stand anywhere in the line. When no line has it, text and why are both
    // empty, which is a result and not a failure.
    for (std::string line; std::getline(lines, line);)
        if (line.find(kDriverModule) != std::string::npos)
            out.text += line + "\n";
    return out;
}

Evidence driverModuleVersion() {
    Evidence version = readBounded(rooted(std::string("/sys/module/") + kDriverModule + "/version"), kLargestAttribute, false);
    version.text = trimmed(version.text);
    return version;
}

Json fcSysfs() {
    std::vector<fs::path> devices;
    Json out = {{"fc_host", sysfsClass("fc_host", &devices)}, {"fc_remote_ports", sysfsClass("fc_remote_ports")}};
    Json pci = Json::object();
    for (const fs::path &d : devices)
        if (auto p = pciDevice(d))
            pci[p->filename().string()] = attributes(*p);
    out["pci"] = pci;
    return out;
}

} // namespace krvadm
