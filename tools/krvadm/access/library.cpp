/*
 * Wraps the vendor library's function table in objects that load and free it and that open and
 * close adapters. Calls go through the table, or through the shared gAdapterCalls for diagnostics,
 * so tracing can replace the pointers in one place. Tracing has to be turned on before a Library
 * is constructed for its table to be traced.
 */
#include "access/library.h"

#include <array>
#include <charconv>

#include "korvan/frame.h"

namespace krvadm {

namespace {

AdapterCalls gAdapterCalls;

} // namespace

const AdapterCalls &adapterCalls() { return gAdapterCalls; }

void Library::traceEveryCall() {
    // Patching twice would save the trampolines as the originals, and each traced call would then
    // call itself without end.
    if (!tracing_)
        traceCalls(gAdapterCalls);
    tracing_ = true;
}

Library::Library() {
    HBA_RegisterLibraryV2(&table_);
    // Done between registering and loading, so that the load call is traced too.
    if (tracing_)
        traceCalls(table_);
    table_.LoadLibraryHandler();
}

Library::~Library() { table_.FreeLibraryHandler(); }

uint32_t Library::adapterCount() const { return table_.GetNumberOfAdaptersHandler(); }

std::string Library::adapterName(uint32_t adapter) const {
    char name[256] = {};
    if (table_.GetAdapterNameHandler(adapter, name) != HBA_STATUS_OK)
        return {};
    return name;
}

std::optional<uint32_t> Library::findAdapter(const std::string &given) const {
    uint32_t count = adapterCount();
    uint32_t index = 0;
    auto [end, error] = std::from_chars(given.data(), given.data() + given.size(), index);
    // Text that is wholly a number is an index and is not tried as a name: with two adapters "1"
    // gives 1 and "7" gives nothing. "12ab" parses only in part, so it is compared with the names.
    if (error == std::errc() && end == given.data() + given.size())
        return index < count ? std::optional(index) : std::nullopt;
    for (uint32_t i = 0; i < count; ++i)
        if (adapterName(i) == given)
            return i;
    return std::nullopt;
}

AdapterHandle::AdapterHandle(const Library &library, uint32_t adapter) : library_(library) {
    std::string name = library.adapterName(adapter);
    // Adapters are opened by name, so one whose name cannot be read keeps handle 0, which the
    // destructor does not close.
    if (!name.empty())
        handle_ = library.api().OpenAdapterHandler(name.data());
}

AdapterHandle::~AdapterHandle() {
    if (handle_)
        library_.api().CloseAdapterHandler(handle_);
}

std::string statusName(HBA_STATUS status) {
    static constexpr std::array<const char *, 31> kNames = {
        "ok",
        "error",
        "not supported",
        "invalid handle",
        "bad argument",
        "illegal WWN",
        "illegal index",
        "more data",
        "stale data",
        "SCSI check condition",
        "busy",
        "try again",
        "unavailable",
        "ELS rejected",
        "invalid LUN",
        "incompatible",
        "ambiguous WWN",
        "local bus",
        "local target",
        "local LUN",
        "local SCSI id already bound",
        "target FC id",
        "target node WWN",
        "target port WWN",
        "target LUN",
        "target LUID",
        "no such binding",
        "not a target",
        "unsupported FC-4",
        "incapable",
        "target busy",
    };
    // The position in the table is the status value: 6 gives "illegal index", and 31, just past
    // the end, gives "status 31".
    if (status < kNames.size())
        return kNames[status];
    return "status " + std::to_string(status);
}

} // namespace krvadm
