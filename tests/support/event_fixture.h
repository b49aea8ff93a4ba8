// A fixture for port event tests: a world of adapters of both driver
// generations, the event wire off, and a recorder of every callback call.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "korvan/events.h"
#include "support/sim_fixture.h"

namespace korvan::test {

using WwnBytes = std::array<uint8_t, 8>;

struct Delivered {
    int tag; // which callback: the int its user data points at
    WwnBytes wwn;
    HBA_UINT32 type;
    HBA_UINT32 fabricPortId;
    bool operator==(const Delivered &) const = default;
};

// Collects callback calls from the delivery thread.
class Recorder {
  public:
    static void callback(void *userData, HBA_WWN wwn, HBA_UINT32 type, HBA_UINT32 fabricPortId);
    static std::vector<Delivered> taken();
    static void clear();
};

WwnBytes wwnOf(const char *text);

// Adapter 0: driver 8, two ports; adapter 1: driver 7; adapter 2: driver 9.
std::string eventWorld();
extern const char *const kPort0Wwn;
extern const char *const kPort1Wwn;

class EventsTest : public SimTest {
  protected:
    void SetUp() override;
    HBA_HANDLE open(uint32_t adapter);
    // Registers the recorder with user data &tags[tag].
    HBA_STATUS listen(HBA_HANDLE handle, int tag, HBA_CALLBACKHANDLE *out, const char *portWwn = kPort0Wwn);
    HBA_CALLBACKHANDLE listenOk(HBA_HANDLE handle, int tag);
    // Waits until every raised event was delivered, then takes the calls.
    std::vector<Delivered> delivered();

    static inline std::array<int, 8> tags{0, 1, 2, 3, 4, 5, 6, 7};
};

} // namespace korvan::test
