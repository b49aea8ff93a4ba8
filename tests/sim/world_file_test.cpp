// World descriptions the simulator refuses: each names the file and the field,
// and leaves a world without adapters.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "korvan/frame.h"
#include "pqdsim/control.h"

namespace {

namespace fs = std::filesystem;

struct BadWorld {
    // Relative to the sim/data/bad directory of the tests.
    const char *file;
    const char *field; // what the message must name
};

class RefusedWorld : public ::testing::TestWithParam<BadWorld> {
  protected:
    // Loading a bad world leaves the process without adapters, so the reset is needed before other
    // tests use the simulator.
    void TearDown() override { pqdsim_reset(); }
};

TEST_P(RefusedWorld, NamesFileAndFieldAndServesNoAdapters) {
    fs::path file = fs::path(KORVAN_TESTS_DIR) / "sim" / "data" / "bad" / GetParam().file;
    // A misspelt file name would be refused as well, but for being unreadable; stopping here makes
    // that mistake plain.
    ASSERT_TRUE(fs::exists(file)) << file;
    // The capture surrounds just the load, so the printed text checked below comes from the
    // refusal and not from later calls.
    testing::internal::CaptureStderr();
    EXPECT_NE(pqdsim_load_world_file(file.c_str()), 0);
    std::string printed = testing::internal::GetCapturedStderr();
    char message[512];
    pqdsim_last_error(message, sizeof message);
    EXPECT_NE(std::string(message).find(file.string()), std::string::npos) << message;
    EXPECT_NE(std::string(message).find(GetParam().field), std::string::npos) << message;
    // The reason must reach both a program asking for the last error and a person reading stderr.
    EXPECT_NE(printed.find(GetParam().field), std::string::npos) << printed;
    AdapterInfo table[PQD_MAX_ADAPTERS];
    // A count of 0 shows that the refused file was not quietly replaced by the built-in world,
    // which has at least four adapters.
    EXPECT_EQ(InitDiagEnv(table), 0u);
    FreeDiagEnv();
}

// The text is searched for anywhere in the message, so a row may give part of a path, as with
// firmware.revision_words, or the path and the reason, as with "adapters[0].pci_id: missing".
// Where just the path is given, the wording of the reason can change without breaking the row.
INSTANTIATE_TEST_SUITE_P(Files, RefusedWorld,
                         ::testing::Values(BadWorld{"truncated.json", "not valid JSON"},
                                           BadWorld{"short_wwn.json", "adapters[0].node_wwn"},
                                           BadWorld{"bad_port_state.json", "adapters[0].ports[0].port_state"},
                                           BadWorld{"missing_pci_id.json", "adapters[0].pci_id: missing"},
                                           BadWorld{"negative_pci_id.json", "adapters[0].pci_id"},
                                           BadWorld{"long_driver_version.json", "adapters[0].driver_version"},
                                           BadWorld{"adapters_not_a_list.json", "adapters: expected a list"},
                                           BadWorld{"pci_device_out_of_range.json", "adapters[0].pci_device"},
                                           BadWorld{"bad_jedec.json", "adapters[0].firmware.jedec_id"},
                                           BadWorld{"bad_region.json", "adapters[0].firmware.regions[0].region"},
                                           BadWorld{"long_region.json", "adapters[0].firmware.regions[0].words"},
                                           BadWorld{"short_revision_words.json", "firmware.revision_words"},
                                           BadWorld{"bad_ieee_address.json", "adapters[0].firmware.ieee_address"},
                                           BadWorld{"bad_self_test.json", "adapters[0].firmware.self_test"},
                                           BadWorld{"small_memory.json", "adapters[0].firmware.memory_size"},
                                           BadWorld{"flash_size_not_sectors.json", "adapters[0].flash.size"},
                                           BadWorld{"flash_images_do_not_fit.json", "adapters[0].flash.images[1]"},
                                           BadWorld{"flash_bad_version.json", "adapters[0].flash.images[0].version"},
                                           BadWorld{"flash_bad_type.json", "adapters[0].flash.images[0].type"},
                                           BadWorld{"flash_odd_length.json", "adapters[0].flash.images[0].length"},
                                           BadWorld{"flash_ram_program_outside_memory.json",
                                                    "adapters[0].flash.ram_programs[0].address"}));

// Covers a failure before any parsing, so the message can name the file but no field.
TEST(WorldFile, UnreadableFileIsRefused) {
    testing::internal::CaptureStderr();
    EXPECT_NE(pqdsim_load_world_file("/nonexistent/world.json"), 0);
    // The text is dropped, but the call is needed to end the capture and give stderr back.
    testing::internal::GetCapturedStderr();
    char message[512];
    pqdsim_last_error(message, sizeof message);
    EXPECT_NE(std::string(message).find("/nonexistent/world.json"), std::string::npos) << message;
    // This test has no fixture to clean up after it, so it resets the simulator itself.
    pqdsim_reset();
}

TEST(WorldFile, BuiltInWorldHasBothGenerationsAndADualChannelBoard) {
    // Starts from the built-in world whatever an earlier test in this process loaded.
    pqdsim_reset();
    AdapterInfo table[PQD_MAX_ADAPTERS] = {};
    // An assertion rather than an expectation, because entries 0 to 3 of the table are read below.
    ASSERT_GE(InitDiagEnv(table), 4u);
    EXPECT_EQ(table[0].driverVersion[0], '7');
    EXPECT_EQ(table[1].driverVersion[0], '8');
    EXPECT_EQ(table[2].pciBus, table[3].pciBus);
    // The upper bits of pciDevFn hold the device and the low three the function: 0x18 and 0x19
    // would both be device 3, with functions 0 and 1. Same bus, same device and different
    // functions make the two entries channels of one board.
    EXPECT_EQ(table[2].pciDevFn >> 3, table[3].pciDevFn >> 3);
    EXPECT_NE(table[2].pciDevFn & 7, table[3].pciDevFn & 7);
    FreeDiagEnv();
    pqdsim_reset();
}

} // namespace
