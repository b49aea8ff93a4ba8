// An adapter judged as a power cycle would judge it: restarted, then what
// its boot found and which functional firmware it runs.
#pragma once

#include "firmware/download_fixture.h"

namespace korvan::test {

class BootTest : public DownloadTest {
  protected:
    // A restart through the control register, as the downloads begin,
    // which a firmware still coming up after a power cut takes as well;
    // the boot code answers in any case; what the boot found.
    static pqdsim_boot restarted() {
        EXPECT_EQ(InitializeLantern(0), 0u);
        EXPECT_EQ(GetAdapterState(0), KORVAN_STATE_RUNNING);
        SetBrdEnv(0, KORVAN_BOARD_NORMAL);
        return bootState();
    }

    static pqdsim_boot bootState() {
        pqdsim_boot boot{};
        EXPECT_EQ(pqdsim_boot_state(0, &boot), 0);
        return boot;
    }

    // The functional firmware of the RAM load list, 0 when none.
    static uint32_t runningProgram() {
        LoadList ram{};
        uint64_t code = ReadRamLoadList(0, &ram);
        EXPECT_TRUE(code == KORVAN_DIAG_OK || code == KORVAN_LIST_EMPTY) << std::hex << code;
        for (uint32_t i = 0; i < ram.count; ++i)
            if (KORVAN_PROGRAM_TYPE(ram.entries[i].imageId.programId) == KORVAN_TYPE_FUNCTIONAL_FIRMWARE)
                return ram.entries[i].imageId.programId;
        return 0;
    }
};

} // namespace korvan::test
