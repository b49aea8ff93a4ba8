// The C control interface over the world, its state, the faults and the
// journal.
#include "pqdsim/control.h"

#include <algorithm>
#include <cstring>

#include "control/journal.h"
#include "dispatch/event_delivery.h"
#include "dispatch/mailbox_processor.h"
#include "state/write_faults.h"
#include "world/world.h"
#include "world/world_text.h"

using namespace pqdsim;

namespace {

// Cuts the text to size - 1 bytes and ends it with a zero byte: "failed" in a 4-byte buffer
// becomes "fai". A null or zero-size buffer is left alone.
void copyText(const std::string &text, char *out, size_t size) {
    if (!out || !size)
        return;
    std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

} // namespace

extern "C" int pqdsim_load_world(const char *json, const char *source) {
    if (!json)
        return -1;
    return installWorldText(json, source ? source : "world text") ? 0 : -1;
}

extern "C" int pqdsim_load_world_file(const char *path) {
    if (!path)
        return -1;
    std::string text, error;
    if (!readWorldFile(path, text, error)) {
        refuseWorld(error);
        return -1;
    }
    return installWorldText(text, path) ? 0 : -1;
}

// Returns the full length of the message, not the bytes copied: a result of size or more means the
// text was cut, and a call with a null buffer tells the room needed, less the terminator.
extern "C" size_t pqdsim_last_error(char *buffer, size_t size) {
    std::string error = lastWorldError();
    copyText(error, buffer, size);
    return error.size();
}

// Events go first: resetEvents waits for a running callback to end before faults, journal and
// world are put back. A reset made from within a callback cannot wait for itself.
extern "C" void pqdsim_reset(void) {
    events::resetEvents();
    clearFaults();
    clearMailboxFaults();
    journalClear();
    startOver();
}

extern "C" int pqdsim_state(pqdsim_state_info *out, char *error, size_t errorSize) {
    std::string message;
    std::optional<StateInUse> in = stateInUse(message);
    if (!in || !out) {
        // Without a state the reason comes from stateInUse; with one, only a null out leads here.
        copyText(in ? "no place for the state given" : message, error, errorSize);
        return -1;
    }
    *out = pqdsim_state_info{};
    copyText(in->world, out->world, sizeof out->world);
    copyText(in->directory, out->directory, sizeof out->directory);
    copyText(in->file, out->file, sizeof out->file);
    out->bytes = in->bytes;
    out->changes = in->changes;
    return 0;
}

extern "C" int pqdsim_check_state(char *difference, size_t size) {
    std::optional<std::string> found = differenceFromState();
    // With no difference, the empty text wipes what an earlier call left in the buffer.
    copyText(found.value_or(""), difference, size);
    return found ? 1 : 0;
}

extern "C" void pqdsim_kill_at_state_write(uint32_t nth) { state::killAtWrite(nth); }
extern "C" void pqdsim_fail_state_write(uint32_t nth) { state::failAtWrite(nth); }

extern "C" void pqdsim_fail_call(const char *operation, uint32_t nth, uint64_t result) {
    if (operation)
        armFault(operation, nth, result);
}

extern "C" void pqdsim_clear_faults(void) { clearFaults(); }

extern "C" size_t pqdsim_journal_size(void) { return journalSize(); }

extern "C" int pqdsim_journal_entry(size_t index, pqdsim_call *entry) {
    auto found = journalAt(index);
    if (!found || !entry)
        return -1;
    *entry = pqdsim_call{};
    // The entry was zeroed above, so stopping one byte short leaves the terminator in place.
    std::strncpy(entry->operation, found->operation.c_str(), PQDSIM_OPERATION_SIZE - 1);
    entry->adapter = found->adapter;
    // Arguments beyond PQDSIM_MAX_ARGS are dropped and argCount gives those stored, while
    // bufferCount counts all buffers.
    entry->argCount = static_cast<uint32_t>(std::min<std::size_t>(found->args.size(), PQDSIM_MAX_ARGS));
    std::copy_n(found->args.begin(), entry->argCount, entry->args);
    entry->bufferCount = static_cast<uint32_t>(found->buffers.size());
    entry->result = found->result;
    return 0;
}

// Returns the buffer's full size whatever was copied, so a null out asks for the size; 0 means an
// empty buffer or an unknown index.
extern "C" size_t pqdsim_journal_buffer(size_t index, uint32_t buffer, void *out, size_t size) {
    auto found = journalAt(index);
    if (!found || buffer >= found->buffers.size())
        return 0;
    const auto &data = found->buffers[buffer];
    if (out)
        std::memcpy(out, data.data(), std::min(size, data.size()));
    return data.size();
}

extern "C" void pqdsim_journal_clear(void) { journalClear(); }
