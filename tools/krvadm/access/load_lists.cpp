/*
 * Reads an adapter's flash or RAM load list into a vector, then searches it or lays it out as a
 * table. readList does the only adapter access; the other functions work on the entries it
 * collected.
 */
#include "access/load_lists.h"

#include <cstring>

#include <fmt/format.h>

#include "access/library.h"
#include "command.h"
#include "failure.h"
#include "print/program_fields.h"

namespace krvadm {

namespace {

// No adapter memory holds more entries than this: a list that goes on
// past it loops.
constexpr std::size_t kMostEntries = 4096;

Hex hex(uint32_t value) { return Hex{value, 8}; }

} // namespace

bool readList(ListKind kind, uint32_t adapter, Entries &list) {
    const bool flash = kind == ListKind::Flash;
    const char *what = flash ? "flash load list" : "RAM load list";
    // Taken from adapterCalls() so that the walk shows up under --trace.
    auto step = flash ? adapterCalls().GetNextFlashEntry : adapterCalls().GetNextRamEntry;
    list.clear();
    uint32_t cursor = 0;
    for (;;) {
        LoadListEntry entry{};
        // The same cursor goes back in on each call, starting from 0, and the library moves it
        // along the list.
        uint64_t code = step(adapter, &entry, &cursor);
        if (code == KORVAN_LIST_EMPTY || code == KORVAN_LIST_END)
            return true;
        if (code != KORVAN_DIAG_OK) {
            fail(fmt::format("reading the {} failed: {}", what, failureText(code)));
            return false;
        }
        // Tested after a further entry has arrived, so a list of exactly 4096 entries still reads
        // and the 4097th is refused. The entries collected so far stay in list on failure.
        if (list.size() == kMostEntries) {
            fail(fmt::format("the {} goes on past {} entries: its links do not lead back to its anchor", what,
                             kMostEntries));
            return false;
        }
        list.push_back(entry);
    }
}

Table listTable(const Entries &list) {
    Table table{{{"index", "#"},
                 {"type", "Type"},
                 {"program_id", "Program id"},
                 {"second_word", "Second word", true, true, 1},
                 {"version", "Version"},
                 {"description", "Description"},
                 {"address", "Address"}},
                {}};
    for (std::size_t i = 0; i < list.size(); ++i) {
        const LoadListEntry &e = list[i];
        table.add({uint64_t{i}, programTypeName(e.imageId.programId), hex(e.imageId.programId),
                   hex(e.imageId.secondWord), programVersion(e.imageId.programId), descriptionOf(e),
                   hex(e.imageAddress)});
    }
    return table;
}

// The pointer leads into list, so it is valid only until the vector is changed or destroyed.
const LoadListEntry *findProgram(const Entries &list, uint32_t programId) {
    for (const LoadListEntry &e : list)
        if (e.imageId.programId == programId)
            return &e;
    return nullptr;
}

std::string descriptionOf(const LoadListEntry &entry) {
    // The length is bounded by the field's size, because a description that fills the field need
    // not end in a null.
    return std::string(entry.description, strnlen(entry.description, sizeof entry.description));
}

} // namespace krvadm
