// The firmware updates recorded on the host before their first write to an
// adapter and removed once the new firmware was seen running: what every
// command that lists or opens an adapter asks to say that an update was
// interrupted, and what krvadm firmware --resume runs again.
//
// One folder per adapter, named by its node WWN, under updates/ of the
// state directory (host/state_directory.h): the record ("journal") and a
// copy of the image ("image"), whose SHA-256 the record holds.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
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
// (`adapter` is its index now, for the command to run); nothing when none,
// or while the update runs (its process holds the adapter's lock).
// A journal that is damaged or not the user's own is never acted on: `why`
// then says so and nothing is returned.
std::optional<PendingUpdate> pendingUpdate(const NodeWwn &node, uint32_t adapter, std::string &why);

// The whole record of a pending update.
struct UpdateRecord {
    NodeWwn node{};
    std::string serial;  // the adapter's serial number
    std::string started; // UTC, as clock_text writes it
    std::string method;
    std::string step;
    std::string source;  // the image file the administrator named
    std::string sha256;  // of the copy
    std::filesystem::path image; // the copy
};

// The node WWN as the journal's folder is named: 16 hexadecimal digits.
std::string wwnKey(const NodeWwn &node);

// The record of the adapter's pending update, nothing when none (`why`
// empty) or when it is refused (`why` says why).
std::optional<UpdateRecord> readUpdateRecord(const NodeWwn &node, std::string &why);

// The bytes of the record's image copy, checked against its SHA-256;
// nothing with `why` when it is missing, foreign or altered.
std::optional<std::string> readUpdateImage(const UpdateRecord &record, std::string &why);

// Records an update before its first write: the image copy first, then the
// record, both synced. The record is returned, nothing with `why` when it
// could not be made durable (the update must then not start).
std::optional<UpdateRecord> beginUpdate(const NodeWwn &node, const std::string &serial, const std::string &method,
                                        const std::string &source, const std::string &image, std::string &why);

// Records the step the update is at.
bool recordStep(UpdateRecord &record, const std::string &step, std::string &why);

// Removes the record and its copy: the update is done and its firmware runs.
bool endUpdate(const UpdateRecord &record, std::string &why);

} // namespace krvadm
