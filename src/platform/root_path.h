// Every file the library reads or writes under /etc, /proc, /sys or /dev is
// named through rootedPath, which puts it under the directory that
// KORVAN_ROOT names (unset or empty: the real root). Names the library reports
// to callers are never rooted.
#pragma once

#include <string>
#include <string_view>

namespace korvan {

// The root directory in force, without a trailing slash; empty for "/".
std::string fileRoot();

// `path` (absolute, as the system knows it) under the root in force.
std::string rootedPath(std::string_view path);

} // namespace korvan
