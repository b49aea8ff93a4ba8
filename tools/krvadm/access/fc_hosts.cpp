/*
 * Maps port WWNs to the kernel's host names by reading port_name in each fc_host directory,
 * skipping entries whose file cannot be read or holds no WWN.
 */
#include "access/fc_hosts.h"

#include <cctype>
#include <filesystem>
#include <fstream>

#include "platform/root_path.h"

namespace krvadm {

namespace {

namespace fs = std::filesystem;

constexpr const char *kFcHostClass = "/sys/class/fc_host";

// "0x100000e08b100001\n" as 16 lowercase digits; empty when it is none.
std::string wwnDigits(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    if (text.rfind("0x", 0) == 0)
        text.erase(0, 2);
    // Measured after trimming and dropping the prefix: 0x100000e08b100001 leaves 16 characters and
    // passes.
    if (text.size() != 16)
        return {};
    for (char &c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return {};
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

} // namespace

std::map<std::string, std::string> fcHostsByPortWwn() {
    std::map<std::string, std::string> out;
    std::error_code error;
    // Passing the error code keeps a missing directory from throwing: the iterator then equals the
    // end and the map stays empty.
    for (const auto &entry : fs::directory_iterator(korvan::rootedPath(kFcHostClass), error)) {
        std::ifstream file(entry.path() / "port_name");
        std::string text;
        if (std::getline(file, text))
            if (std::string wwn = wwnDigits(text); !wwn.empty())
                out.emplace(wwn, entry.path().filename().string());
    }
    return out;
}

} // namespace krvadm
