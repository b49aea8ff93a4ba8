// A file that other programs read while krvadm replaces it (the metrics for
// the node exporter's textfile collector): written beside it under a name of
// its own, readable by everyone, synced, and renamed over the name given, so
// that a reader sees the old text or the new one, never a part. A link at
// the name is replaced itself, never followed to its target.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace krvadm {

// Replaces `path` by `text`; the reason, in words, when it could not (the
// name is then as it was).
std::optional<std::string> publishFile(const std::string &path, std::string_view text);

} // namespace krvadm
