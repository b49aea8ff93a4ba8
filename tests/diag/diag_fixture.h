// Helpers for the diagnostic tests: worlds of adapters with given firmware,
// and the mailbox records the library handed to the simulator.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "korvan/diag.h"
#include "support/sim_fixture.h"

namespace korvan::test {

// One adapter object of a world description, driver generation 8; `extra`
// is spliced into it (a "firmware" object, PCI placement).
inline std::string adapterJson(std::string_view pciId, std::string_view extra = "", int index = 0) {
    std::string json = R"({"model": "KV", "node_wwn": "20:00:00:e0:8b:00:00:0)" + std::to_string(index) +
                       R"(", "driver_version": "8.0.16", "pci_id": ")" + std::string(pciId) +
                       R"(", "ports": [{"port_wwn": "10:00:00:e0:8b:00:00:0)" + std::to_string(index) + R"("}])";
    if (!extra.empty())
        json += ", " + std::string(extra);
    return json + "}";
}

inline std::string worldOf(const std::vector<std::string> &adapters) {
    std::string json = R"({"adapters": [)";
    for (std::size_t i = 0; i < adapters.size(); ++i)
        json += (i ? ", " : "") + adapters[i];
    return json + "]}";
}

// A mailbox command as IssueMbox received it.
struct SentCommand {
    std::vector<uint8_t> record; // 480 bytes as sent
    std::vector<uint8_t> answer; // 480 bytes as returned
    uint32_t sendSize = 0;
    uint32_t returnSize = 0;
    uint64_t result = 0;
    uint8_t code() const { return record.at(KORVAN_MAILBOX_CODE_OFFSET); }
    uint32_t word(unsigned n) const {
        return uint32_t{record.at(4 * n)} << 24 | uint32_t{record.at(4 * n + 1)} << 16 |
               uint32_t{record.at(4 * n + 2)} << 8 | record.at(4 * n + 3);
    }
};

inline std::vector<SentCommand> sentCommands() {
    std::vector<SentCommand> out;
    for (auto &r : journalOf("IssueMbox")) {
        SentCommand c;
        c.record = r.buffers.size() > 0 ? r.buffers[0] : std::vector<uint8_t>{};
        c.answer = r.buffers.size() > 1 ? r.buffers[1] : std::vector<uint8_t>{};
        c.sendSize = static_cast<uint32_t>(r.args.at(0));
        c.returnSize = static_cast<uint32_t>(r.args.at(1));
        c.result = r.result;
        out.push_back(std::move(c));
    }
    return out;
}

// The operations of the journal, in order, with their first argument when
// they have one: "SetBrdEnv 2", "IssueMbox 8", "WriteCtlReg 12".
inline std::vector<std::string> callSequence(const std::vector<std::string> &only) {
    std::vector<std::string> out;
    for (const auto &r : journal()) {
        bool wanted = only.empty();
        for (const auto &name : only)
            wanted = wanted || r.operation == name;
        if (wanted)
            out.push_back(r.operation + (r.args.empty() ? "" : " " + std::to_string(r.args[0])));
    }
    return out;
}

// A test on a started library over one adapter of family 0xF900 whose
// firmware is running.
class DiagTest : public SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        gErrorData[0] = gErrorData[1] = 0;
    }
    void startOne(std::string_view firmware = R"("firmware": {"jedec_id": 38})") {
        start(worldOf({adapterJson("0xF9001AC7", firmware)}));
        pqdsim_journal_clear();
    }
};

} // namespace korvan::test
