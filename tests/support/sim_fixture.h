// A test fixture over the simulated adapters: each test starts from a fresh
// simulator, describes its world, starts the library and reads the journal
// of calls the library made; at its end the adapters must agree with the
// state they saved for other processes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "korvan/frame.h"
#include "pqdsim/control.h"

namespace korvan::test {

struct Recorded {
    std::string operation;
    uint32_t adapter = 0;
    std::vector<uint64_t> args;
    std::vector<std::vector<uint8_t>> buffers;
    uint64_t result = 0;
};

// All journal entries, oldest first.
std::vector<Recorded> journal();
// Only the entries of one operation.
std::vector<Recorded> journalOf(std::string_view operation);

// One adapter, one online N_Port, driver `driverVersion`; enough for most
// frame tests. `extra` is spliced into the adapter object.
std::string singleAdapterWorld(std::string_view driverVersion = "8.0.16", std::string_view extra = "");

class SimTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Loads a world description; fails the test when it is refused.
    void loadWorld(std::string_view json);
    // Loads the world and starts the library on it.
    void start(std::string_view json);
};

} // namespace korvan::test
