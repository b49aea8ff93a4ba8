// The C control interface over the world, the faults and the journal.
#include "pqdsim/control.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "control/journal.h"
#include "events/delivery.h"
#include "mailbox/processor.h"
#include "world/world.h"

using namespace pqdsim;

extern "C" int pqdsim_load_world(const char *json, const char *source) {
    if (!json)
        return -1;
    return installWorldText(json, source ? source : "world text") ? 0 : -1;
}

extern "C" int pqdsim_load_world_file(const char *path) {
    if (!path)
        return -1;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        installWorldText("", std::string(path) + " (cannot be read)");
        return -1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return installWorldText(text.str(), path) ? 0 : -1;
}

extern "C" size_t pqdsim_last_error(char *buffer, size_t size) {
    std::string error = lastWorldError();
    if (buffer && size) {
        std::size_t n = std::min(error.size(), size - 1);
        std::memcpy(buffer, error.data(), n);
        buffer[n] = '\0';
    }
    return error.size();
}

extern "C" void pqdsim_reset(void) {
    events::resetEvents();
    forgetWorld();
    clearFaults();
    clearMailboxFaults();
    journalClear();
}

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
    std::strncpy(entry->operation, found->operation.c_str(), PQDSIM_OPERATION_SIZE - 1);
    entry->adapter = found->adapter;
    entry->argCount = static_cast<uint32_t>(std::min<std::size_t>(found->args.size(), PQDSIM_MAX_ARGS));
    std::copy_n(found->args.begin(), entry->argCount, entry->args);
    entry->bufferCount = static_cast<uint32_t>(found->buffers.size());
    entry->result = found->result;
    return 0;
}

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
