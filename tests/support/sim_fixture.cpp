/*
 * Turns the simulator's journal into values the tests own, writes a one-adapter world as JSON, and
 * wraps each test in a reset, load, start and check cycle. The simulator's state is global to the
 * process, so SetUp and TearDown both reset it, and a journal read after TearDown holds nothing of
 * the test.
 */
#include "support/sim_fixture.h"

#include <string>

namespace korvan::test {

std::vector<Recorded> journal() {
    std::vector<Recorded> out;
    std::size_t n = pqdsim_journal_size();
    for (std::size_t i = 0; i < n; ++i) {
        pqdsim_call call{};
        if (pqdsim_journal_entry(i, &call) != 0)
            break;
        Recorded r;
        r.operation = call.operation;
        r.adapter = call.adapter;
        r.args.assign(call.args, call.args + call.argCount);
        r.result = call.result;
        for (uint32_t b = 0; b < call.bufferCount; ++b) {
            // Each buffer takes two calls: the first, with no destination, gives the size to
            // allocate, the second fills the vector.
            std::vector<uint8_t> data(pqdsim_journal_buffer(i, b, nullptr, 0));
            pqdsim_journal_buffer(i, b, data.data(), data.size());
            r.buffers.push_back(std::move(data));
        }
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<Recorded> journalOf(std::string_view operation) {
    std::vector<Recorded> out;
    for (auto &r : journal())
        if (r.operation == operation)
            out.push_back(std::move(r));
    return out;
}

std::string singleAdapterWorld(std::string_view driverVersion, std::string_view extra) {
    std::string json = R"({"adapters": [{
        "model": "KV8200", "serial_number": "SN1",
        "node_wwn": "20:00:00:e0:8b:00:00:01",
        "driver_version": ")";
    // The version and `extra` go in as raw text without JSON escaping, so a caller must pass text
    // that is valid at that place.
    json += driverVersion;
    json += R"(", "pci_id": "0xF7001AC7",
        "ports": [{"port_wwn": "10:00:00:e0:8b:00:00:01", "port_fc_id": "0x010200",
                   "port_state": "online", "port_type": "n_port"}])";
    if (!extra.empty()) {
        json += ", ";
        json += extra;
    }
    json += "}]}";
    return json;
}

void SimTest::SetUp() { pqdsim_reset(); }

// The library is freed before the state check, so the check sees what its shutdown left. EXPECT
// rather than ASSERT lets the final reset run after a mismatch.
void SimTest::TearDown() {
    KORVAN_FreeLibrary();
    char difference[512] = "";
    EXPECT_EQ(pqdsim_check_state(difference, sizeof difference), 0)
        << "the simulated adapters differ from their saved state in " << difference;
    pqdsim_reset();
}

void SimTest::loadWorld(std::string_view json) {
    // A string_view need not end in a NUL, which the C call needs.
    std::string text(json);
    if (pqdsim_load_world(text.c_str(), "test world") != 0) {
        char error[512];
        pqdsim_last_error(error, sizeof error);
        FAIL() << "world refused: " << error;
    }
}

void SimTest::start(std::string_view json) {
    loadWorld(json);
    KORVAN_InitLibrary();
}

} // namespace korvan::test
