// Binding capability and binding support: the fixed capability, and the
// binding method and automapping settings of the configuration file.
#include <algorithm>
#include <array>
#include <string>

#include "bindings/binding_settings.h"
#include "bindings/common.h"
#include "bindings/config_file.h"
#include "bindings/config_syntax.h"
#include "bindings/config_tables.h"

namespace korvan::bindings {

namespace {

constexpr HBA_BIND_CAPABILITY kCapability = HBA_CAN_BIND_TO_D_ID | HBA_CAN_BIND_TO_WWPN | HBA_CAN_BIND_TO_WWNN |
                                            HBA_CAN_BIND_AUTOMAP | HBA_CAN_BIND_CONFIGURED;
constexpr int64_t kDefers = -1; // a per-instance value that defers to the global one
constexpr int64_t kAutomapOn = 1;

// The settings' values for each binding method.
struct Method {
    HBA_BIND_CAPABILITY flag;
    int value;
};
constexpr std::array<Method, 3> kMethods = {{
    {HBA_CAN_BIND_TO_WWNN, 1},
    {HBA_CAN_BIND_TO_WWPN, 2},
    {HBA_CAN_BIND_TO_D_ID, 3},
}};

// The setting keys, in the order a line is tested against them.
enum Key { kInstanceMethod, kInstanceAutomap, kGlobalMethod, kGlobalAutomap, kKeyCount };

std::array<std::string, kKeyCount> settingKeys(uint32_t instance) {
    std::string n = std::to_string(instance);
    return {"ravn" + n + "_fcp_bind_method", "ravn" + n + "_automap", "ravn_fcp_bind_method", "ravn_automap"};
}

// The setting line the library writes: "int <key> = <value>;".
std::string settingLine(const std::string &key, int value) {
    return "int " + key + " = " + std::to_string(value) + ";\n";
}

// The setting a line outside the binding tables sets: the first key it
// holds, when it also holds a '='; kKeyCount for none. Comments set
// nothing, and neither does a line that holds a binding entry, so that no
// rewrite of a setting can take a binding or a table with it. Only the
// first `count` keys are looked for.
int settingOf(std::string_view line, const cfg::LineFacts &facts, const std::array<std::string, kKeyCount> &keys,
              int count) {
    if (facts.comment || facts.marks > 0)
        return kKeyCount;
    for (int k = 0; k < count; ++k)
        if (line.find(keys[k]) != std::string_view::npos)
            return line.find('=') != std::string_view::npos ? k : kKeyCount;
    return kKeyCount;
}

int64_t settingValue(std::string_view line) { return cfg::decimalAt(line, line.find('=') + 1); }

// What the setting lines give the first `count` keys, as a reading takes
// them: a later line replaces the value an earlier one gave, and the
// reading stops once every key is found.
struct Settings {
    std::array<bool, kKeyCount> found{};
    std::array<int64_t, kKeyCount> value{};
};

Settings readSettings(std::string_view text, const std::array<std::string, kKeyCount> &keys, int count) {
    Settings s;
    int missing = count;
    cfg::walkTables(
        text,
        [&](std::string_view line, const cfg::LineFacts &facts) {
            int key = missing == 0 ? kKeyCount : settingOf(line, facts, keys, count);
            if (key == kKeyCount)
                return;
            missing -= !s.found[key];
            s.found[key] = true;
            s.value[key] = settingValue(line);
        },
        [](const cfg::Table &) {});
    return s;
}

HBA_BIND_CAPABILITY methodFlag(int64_t value) {
    for (const auto &m : kMethods)
        if (m.value == value)
            return m.flag;
    return HBA_CAN_BIND_TO_D_ID;
}

} // namespace

std::vector<std::string> missingSettings(std::string_view text, uint32_t instance, SettingUse use) {
    // A write looks for the driver instance's own keys alone.
    const int count = use == SettingUse::Reading ? kKeyCount : kGlobalMethod;
    const auto keys = settingKeys(instance);
    Settings settings = readSettings(text, keys, count);
    std::vector<std::string> missing;
    for (int k = 0; k < count; ++k)
        if (!settings.found[k])
            missing.push_back(keys[k]);
    return missing;
}

} // namespace korvan::bindings

using namespace korvan;
using namespace korvan::bindings;

extern "C" HBA_STATUS GetBindingCapability(uint32_t adapter, HBA_WWN, HBA_BIND_CAPABILITY *flags) {
    if (HBA_STATUS gate = configDriverGate(adapter); gate != HBA_STATUS_OK)
        return gate;
    if (!flags)
        return HBA_STATUS_ERROR_ARG;
    *flags = kCapability;
    return HBA_STATUS_OK;
}

extern "C" HBA_STATUS GetBindingSupport(uint32_t adapter, HBA_WWN, HBA_BIND_CAPABILITY *flags) {
    return guarded([&]() -> HBA_STATUS {
        if (HBA_STATUS gate = configDriverGate(adapter); gate != HBA_STATUS_OK)
            return gate;
        if (!flags)
            return HBA_STATUS_ERROR_ARG;
        auto text = cfg::readConfigText();
        if (!text)
            return HBA_STATUS_ERROR;
        Settings settings = readSettings(*text, settingKeys(ownInstance(adapter)), kKeyCount);
        const auto &value = settings.value;
        *flags = 0;
        if (std::find(settings.found.begin(), settings.found.end(), false) != settings.found.end())
            return HBA_STATUS_ERROR;
        int64_t method = value[kInstanceMethod] == kDefers ? value[kGlobalMethod] : value[kInstanceMethod];
        int64_t automap = value[kInstanceAutomap] == kDefers ? value[kGlobalAutomap] : value[kInstanceAutomap];
        *flags = methodFlag(method) | (automap == kAutomapOn ? HBA_CAN_BIND_AUTOMAP : 0);
        return HBA_STATUS_OK;
    });
}

extern "C" HBA_STATUS SetBindingSupport(uint32_t adapter, HBA_WWN, HBA_BIND_CAPABILITY flags) {
    return guarded([&]() -> HBA_STATUS {
        if (HBA_STATUS gate = configDriverGate(adapter); gate != HBA_STATUS_OK)
            return gate;
        HBA_BIND_CAPABILITY method = flags & ~HBA_BIND_CAPABILITY{HBA_CAN_BIND_AUTOMAP};
        const Method *chosen = nullptr;
        for (const auto &m : kMethods)
            if (method == m.flag)
                chosen = &m;
        if (method != 0 && !chosen)
            return HBA_STATUS_ERROR_ARG;
        cfg::Rewrite rewrite;
        if (!rewrite.open())
            return HBA_STATUS_ERROR;
        auto keys = settingKeys(ownInstance(adapter));
        std::array<bool, kKeyCount> found{};
        const std::string &input = rewrite.input();
        cfg::Output out(input);
        // Every line of a per-instance key is rewritten, so that whichever of
        // several a reader takes holds the new value.
        cfg::walkTables(
            input,
            [&](std::string_view line, const cfg::LineFacts &facts) {
                int key = settingOf(line, facts, keys, kGlobalMethod);
                if (key != kKeyCount)
                    found[key] = true;
                if (key == kInstanceMethod && chosen)
                    out.line(settingLine(keys[key], chosen->value));
                else if (key == kInstanceAutomap)
                    out.line(settingLine(keys[key], (flags & HBA_CAN_BIND_AUTOMAP) ? 1 : 0));
                else
                    out.line(line);
            },
            [&](const cfg::Table &t) { out.line(t.text); });
        if (!rewrite.commit(out.pieces()))
            return HBA_STATUS_ERROR;
        return found[kInstanceMethod] && found[kInstanceAutomap] ? HBA_STATUS_OK : HBA_STATUS_ERROR;
    });
}
