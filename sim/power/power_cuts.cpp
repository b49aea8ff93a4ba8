#include "power/power_cuts.h"

#include <array>

#include "adapter/mailbox.h"
#include "board/board.h"
#include "boot/boot.h"
#include "dispatch/mailbox_processor.h"
#include "flash/flash.h"

namespace pqdsim {

namespace {

struct Cut {
    uint32_t remaining = 0; // calls up to the one that cuts; 0: not armed
    uint32_t passed = 0;    // calls counted since it was armed
};

struct PowerState : PartState {
    std::array<Cut, kPowerCutKinds> cuts{};
};

class PowerPart : public PartOf<PowerState> {
  public:
    using PartOf::PartOf;

    void powerOn(Adapter &a) const override { of(a) = PowerState{}; }

    std::vector<uint32_t> items(const Adapter &) const override { return {0}; }

    void save(const Adapter &a, uint32_t, state::ByteWriter &w) const override {
        for (const Cut &cut : of(a).cuts) {
            w.u32(cut.remaining);
            w.u32(cut.passed);
        }
    }

    bool load(Adapter &a, uint32_t item, state::ByteReader &r) const override {
        for (Cut &cut : of(a).cuts) {
            cut.remaining = r.u32();
            cut.passed = r.u32();
        }
        return item == 0;
    }

    Cut &change(Adapter &a, PowerCutPoint point) const {
        changed(a);
        return of(a).cuts[static_cast<uint32_t>(point) - 1];
    }
};

const PowerPart kPart("power", {&boardPart(), &flashPart(), &bootPart()});

bool armed(const Adapter &a, PowerCutPoint point) {
    return kPart.of(a).cuts[static_cast<uint32_t>(point) - 1].remaining != 0;
}

// The power goes: what the firmware was receiving is lost, and it starts
// again from its flash, in need of a restart by the host before it takes a
// download again.
void losePower(Adapter &a) {
    changeReceiving(a).reset();
    restartFirmware(a);
    changeBoard(a).serviceRestart = false;
}

// Every mailbox command may be the one during which the power fails.
uint16_t cutDuringCommand(Adapter &a, uint8_t) {
    return cutsPower(a, {PowerCutPoint::MailboxCommand, PowerCutPoint::Step}) ? mailbox::status::kPowerLost
                                                                             : mailbox::status::kSuccess;
}
const CommandGate kPowerGate{kGatePower, cutDuringCommand};

} // namespace

const Part &powerPart() { return kPart; }

bool validCutPoint(uint32_t point) { return point >= 1 && point <= kPowerCutKinds; }

void armPowerCut(Adapter &a, PowerCutPoint point, uint32_t nth) { kPart.change(a, point) = Cut{nth, 0}; }

uint32_t cutPointsPassed(const Adapter &a, PowerCutPoint point) {
    return kPart.of(a).cuts[static_cast<uint32_t>(point) - 1].passed;
}

bool cutsPower(Adapter &a, std::initializer_list<PowerCutPoint> kinds) {
    bool cut = false;
    for (PowerCutPoint point : kinds) {
        if (!armed(a, point))
            continue;
        Cut &c = kPart.change(a, point);
        ++c.passed;
        if (c.remaining != kNeverCut && --c.remaining == 0)
            cut = true;
    }
    if (cut)
        losePower(a);
    return cut;
}

} // namespace pqdsim
