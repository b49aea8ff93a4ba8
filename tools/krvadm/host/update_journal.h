// The firmware updates recorded on the host before their first write to an
// adapter and removed once the new firmware was seen running: what every
// command that lists or opens an adapter asks to say that an update was
// interrupted.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace krvadm {

using NodeWwn = std::array<uint8_t, 8>;

struct PendingUpdate {
    std::string started;     // when it was recorded, as clock_text shows times
    std::string method;      // "relative", "absolute", "rollback"
    std::string step;        // the last step recorded
    std::string what_to_run; // "krvadm firmware --resume 0"
};

// The update recorded as pending for the adapter with node WWN `node`
// (`adapter` is its index now, for the command to run); nothing when none.
// A journal that is damaged or not the user's own is never acted on: `why`
// then says so and nothing is returned.
std::optional<PendingUpdate> pendingUpdate(const NodeWwn &node, uint32_t adapter, std::string &why);

} // namespace krvadm
