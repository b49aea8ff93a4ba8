// Paths of the configuration engine under the file root (KORVAN_ROOT), with
// every symbolic link on the way followed inside the root, as the system
// resolves paths for a process whose root directory is the file root: an
// absolute target starts again at the root, and ".." never climbs above it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvan::cfg {

// Links followed before a path is given up, as the kernel does.
inline constexpr int kMaxLinkHops = 40;

// The path under the root that `systemPath` ("/etc/ravn.conf") names, no
// link left in it; nullopt when a part of it is missing, a part before the
// last is no directory, or the links loop.
std::optional<std::string> resolvedInRoot(std::string_view systemPath);

// The same for `path` taken from `directory` (a path that resolvedInRoot
// gave): a link's target read from a link in that directory, that link
// counted among the links followed.
std::optional<std::string> resolvedFrom(const std::string &directory, std::string_view path);

// The target of the link at `path` (a real path), at most `limit`
// characters; nullopt when it is no link or the target is longer.
std::optional<std::string> linkContent(const std::string &path, std::size_t limit);

// The directory part of a real path.
std::string directoryOf(const std::string &path);

} // namespace korvan::cfg
