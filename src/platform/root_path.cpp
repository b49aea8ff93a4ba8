/*
 * Prefixes system paths with a root directory taken afresh from the environment on each call.
 */
#include "platform/root_path.h"

#include <cstdlib>

namespace korvan {

namespace {
constexpr const char *kRootVariable = "KORVAN_ROOT";
}

std::string fileRoot() {
    const char *value = secure_getenv(kRootVariable);
    std::string root = value ? value : "";
    // "/srv/t//" becomes "/srv/t", and "/" becomes empty, which rootedPath treats as no prefix.
    while (!root.empty() && root.back() == '/')
        root.pop_back();
    return root;
}

std::string rootedPath(std::string_view path) {
    std::string root = fileRoot();
    if (root.empty())
        return std::string(path);
    if (path.empty() || path.front() != '/')
        root.push_back('/');
    root.append(path);
    return root;
}

} // namespace korvan
