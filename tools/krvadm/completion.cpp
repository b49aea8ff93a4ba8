// What krvadm's arguments take, for shell completion (tools/completion): the
// adapters, their ports and the ports they discovered come from the running
// system, through the common library with --via-hbaapi as the command will
// ask.
#include <memory>

#include "command.h"
#include "access/library.h"
#include "print/output.h"
#include "program_text.h"

namespace krvadm {

namespace {

using completion::Kind;
using completion::Typed;
using Words = std::vector<std::string>;

bool typesAsItIs(const std::string &word) {
    return !word.empty() && terminalSafe(word) == word && word.find_first_of(" \t'\"$`") == std::string::npos;
}

std::unique_ptr<Library> libraryFor(const Typed &typed) {
    return typed.has("--via-hbaapi") ? Library::throughCommonLibrary() : std::make_unique<Library>();
}

Words adapters(const Typed &typed) {
    auto library = libraryFor(typed);
    Words words;
    for (uint32_t i = 0; i < library->adapterCount(); ++i)
        words.push_back(std::to_string(i));
    // A name with what a terminal acts on (or a blank, a quote, a backslash
    // the shell reads) is left out: the shell would print it raw, and its
    // escaped form would name no adapter. Its index still completes.
    for (uint32_t i = 0; i < library->adapterCount(); ++i)
        if (std::string name = library->adapterName(i); typesAsItIs(name))
            words.push_back(name);
    return words;
}

// Calls `each` with the open adapter the command line names and its attributes.
template <typename Each> void withAdapter(const Typed &typed, Each each) {
    // Declared before the handle, so it is destroyed after it: the handle refers to this library
    // until the function ends.
    auto library = libraryFor(typed);
    auto adapter = library->findAdapter(typed.value("ADAPTER"));
    // An adapter that is not found, does not open or does not give its attributes is no error
    // here: `each` is not called, and the caller returns an empty word list.
    if (!adapter)
        return;
    AdapterHandle handle(*library, *adapter);
    HBA_ADAPTERATTRIBUTES attributes{};
    if (handle && library->api().GetAdapterAttributesHandler &&
        library->api().GetAdapterAttributesHandler(handle.get(), &attributes) == HBA_STATUS_OK)
        each(*library, handle.get(), attributes);
}

// Port arguments are indexes counted from 0, so an adapter with NumberOfPorts 2 offers 0 and 1.
Words ports(const Typed &typed) {
    Words words;
    withAdapter(typed, [&](const Library &, HBA_HANDLE, const HBA_ADAPTERATTRIBUTES &attributes) {
        for (uint32_t port = 0; port < attributes.NumberOfPorts; ++port)
            words.push_back(std::to_string(port));
    });
    return words;
}

// The port WWNs of every port the adapter's ports discovered.
Words discoveredPorts(const Typed &typed) {
    Words words;
    withAdapter(typed, [&](const Library &library, HBA_HANDLE handle, const HBA_ADAPTERATTRIBUTES &attributes) {
        const HBA_ENTRYPOINTSV2 &api = library.api();
        // Leaves only the lambda: discoveredPorts then returns its list still empty. Both table
        // entries are tested once here, before the loops call them.
        if (!api.GetAdapterPortAttributesHandler || !api.GetDiscoveredPortAttributesHandler)
            return;
        for (uint32_t port = 0; port < attributes.NumberOfPorts; ++port) {
            HBA_PORTATTRIBUTES own{};
            // A port whose attributes cannot be read is passed over, so the other ports still give
            // their words; the inner loop does the same for a single discovered port.
            if (api.GetAdapterPortAttributesHandler(handle, port, &own) != HBA_STATUS_OK)
                continue;
            for (uint32_t i = 0; i < own.NumberofDiscoveredPorts; ++i) {
                HBA_PORTATTRIBUTES discovered{};
                // Nothing removes duplicates: a target that two ports of the adapter both
                // discovered is listed twice.
                if (api.GetDiscoveredPortAttributesHandler(handle, port, i, &discovered) == HBA_STATUS_OK)
                    words.push_back(textOf(wwnOf(discovered.PortWWN.wwn)));
            }
        }
    });
    return words;
}

Words programTypes(const Typed &) {
    auto names = korvan::imagebuild::programTypeNames();
    return Words(names.begin(), names.end());
}

} // namespace

// The keys are the placeholder and option names that completion looks up. Only the Words kinds
// carry a function, which runs when words are wanted; the Files and Directories kinds carry an
// empty one.
completion::ValueTable completionValues() {
    return {
        {"ADAPTER", {Kind::Words, adapters}},
        {"--adapter", {Kind::Words, adapters}},
        {"PORT", {Kind::Words, ports}},
        {"TARGET-WWPN", {Kind::Words, discoveredPorts}},
        {"FILE", {Kind::Files, {}}},
        {"--output", {Kind::Files, {}}},
        {"ROOT", {Kind::Directories, {}}},
        {"--type", {Kind::Words, programTypes}},
    };
}

} // namespace krvadm
