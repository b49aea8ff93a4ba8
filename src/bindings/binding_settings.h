// The binding method and automapping settings of the configuration file, as
// the binding support operations find them: which of their lines a text
// lacks, for tools that say why an operation failed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvan::bindings {

enum class SettingUse {
    Reading, // the driver instance's method and automapping, and the global ones they may defer to
    Writing, // the driver instance's method and automapping, which a write changes but never adds
};

// The setting keys that `use` needs for driver instance `instance` and that
// no line of `text` sets, in the order ravnN_fcp_bind_method, ravnN_automap,
// ravn_fcp_bind_method, ravn_automap; none when it finds them all.
std::vector<std::string> missingSettings(std::string_view text, uint32_t instance, SettingUse use);

} // namespace korvan::bindings
