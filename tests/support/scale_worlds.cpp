/*
 * Builds large JSON worlds and a large configuration text from counts, so equal arguments give
 * equal output. Lists come from joined(), which calls a formatter for each index and nests for
 * ports within adapters or LUNs within targets; wwn() turns the same indexes into distinct names.
 * In the strings passed to fmt::format a doubled brace stands for one literal brace, while plain
 * concatenations use single ones.
 */
#include "support/scale_worlds.h"

#include <fmt/format.h>

namespace korvan::test {

namespace {

// A WWN whose first byte names its kind and whose last six count.
std::string wwn(unsigned kind, std::size_t n) {
    // wwn(0x10, 258) gives 10:00:00:00:00:00:01:02; counts of 2^48 and up would repeat.
    return fmt::format("{:02x}:00:{:02x}:{:02x}:{:02x}:{:02x}:{:02x}:{:02x}", kind, (n >> 40) & 0xFF,
                       (n >> 32) & 0xFF, (n >> 24) & 0xFF, (n >> 16) & 0xFF, (n >> 8) & 0xFF, n & 0xFF);
}

std::string joined(std::size_t count, auto item) {
    std::string out;
    // A count of 0 gives an empty string, hence an empty JSON array.
    for (std::size_t i = 0; i < count; ++i)
        out += (i ? ", " : "") + item(i);
    return out;
}

} // namespace

std::string manyAdaptersWorld(std::size_t adapters, std::size_t portsPerAdapter) {
    std::string list = joined(adapters, [&](std::size_t a) {
        std::string ports = joined(portsPerAdapter, [&](std::size_t p) {
            // Ports are numbered across all adapters: with 2 per adapter, port 1 of adapter 3 is 3
            // * 2 + 1 = 7, giving a WWN ending in 07 and FC ID 0x010007.
            return fmt::format(R"({{"port_wwn": "{}", "port_fc_id": {}}})", wwn(0x10, a * portsPerAdapter + p),
                               0x010000 + a * portsPerAdapter + p);
        });
        return fmt::format(R"({{"model": "KVS", "node_wwn": "{}", "driver_version": "8.2.0.30", )"
                           R"("pci_id": "0xFA001AC7", "serial_number": "KVS{:05}", "ports": [{}]}})",
                           wwn(0x20, a), a, ports);
    });
    return R"({"adapters": [)" + list + "]}";
}

std::string mappingWorld(std::size_t luns, const std::string &driverVersion) {
    // Rounds up, so the last target may be part full: 600 LUNs need (600 + 249) / 250 = 3 targets,
    // the last with 600 - 500 = 100.
    std::size_t targets = (luns + kLunsPerTarget - 1) / kLunsPerTarget;
    std::string discovered = joined(targets, [&](std::size_t t) {
        std::size_t count = std::min(kLunsPerTarget, luns - t * kLunsPerTarget);
        std::string list = joined(count, [](std::size_t l) { return fmt::format(R"({{"lun": {}}})", l); });
        return fmt::format(R"({{"node_wwn": "{}", "port_wwn": "{}", "port_fc_id": {}, "scsi_target": {}, )"
                           R"("luns": [{}]}})",
                           wwn(0x50, 2 * t), wwn(0x50, 2 * t + 1), 0x020000 + t, t, list);
    });
    return fmt::format(R"({{"adapters": [{{"model": "KV8200", "node_wwn": "20:00:00:00:00:00:00:01", )"
                       R"("driver_version": "{}", "pci_id": "0xF7001AC7", "scsi_host": {}, )"
                       R"("ports": [{{"port_wwn": "10:00:00:00:00:00:00:01", "discovered": [{}]}}]}}]}})",
                       driverVersion, kMappingHost, discovered);
}

std::string fabricWorld(std::size_t ports) {
    std::string discovered = joined(ports, [](std::size_t t) {
        return fmt::format(R"({{"node_wwn": "{}", "port_wwn": "{}", "port_fc_id": {}, "symbolic_name": "port {}"}})",
                           wwn(0x50, 2 * t), wwn(0x50, 2 * t + 1), 0x020000 + t, t);
    });
    return fmt::format(R"({{"adapters": [{{"model": "KV8200", "node_wwn": "20:00:00:00:00:00:00:01", )"
                       R"("driver_version": "8.2.0.30", "pci_id": "0xF7001AC7", )"
                       R"("ports": [{{"port_wwn": "10:00:00:00:00:00:00:01", "port_fc_id": "0x010100", )"
                       R"("fabric_name": "10:00:00:05:1e:00:00:01", "discovered": [{}]}}]}}]}})",
                       discovered);
}

std::string bindingConfig(std::size_t lines) {
    std::string text = "# many bindings\nchar *ravn_fcp_bind_WWNN[] = {0};\n";
    for (std::size_t i = 0; i < lines; ++i)
        text += fmt::format("{}\"20{:014x}:ravn{}t{}\",\n", i == 0 ? "char *ravn_fcp_bind_WWPN[]= {" : std::string(29, ' '), i,
                            i % 10, i % 254);
    text += std::string(28, ' ') + "0};\nchar *ravn_fcp_bind_DID[]  = {0};\n";
    text += "int ravn_fcp_bind_method = 2;\nint ravn_automap = 0;\nint ravn1_fcp_bind_method = 2;\nint ravn1_automap = 0;\n";
    return text;
}

std::string diskName(std::size_t k) {
    std::string letters;
    // Letters count from 1 with no zero digit, hence the n - 1: k = 26 starts at n = 27 and gives
    // a, then n = 1 gives a again, so sdaa.
    for (std::size_t n = k + 1; n > 0; n = (n - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('a' + (n - 1) % 26));
    return "sd" + letters;
}

} // namespace korvan::test
