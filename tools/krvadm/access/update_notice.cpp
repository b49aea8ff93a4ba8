/*
 * Looks up an adapter's interrupted firmware update by node WWN and index, says it on standard
 * error, and gives the same text as a value for output.
 */
#include "access/update_notice.h"

#include <set>

#include <fmt/format.h>

#include "print/output.h"

namespace krvadm {

namespace {

std::string pendingText(const PendingUpdate &p) {
    return fmt::format("a firmware update was interrupted (started {}, {}, at step \"{}\"); run {}", p.started,
                       p.method, p.step, p.what_to_run);
}

} // namespace

std::optional<PendingUpdate> announcePendingUpdate(const HBA_ADAPTERATTRIBUTES &attributes, uint32_t adapter) {
    // Lasts as long as the process. The journal is looked up on every call, but only the first
    // call for an index can print, even if that one had nothing to say.
    static std::set<uint32_t> said;
    NodeWwn node{};
    std::copy(std::begin(attributes.NodeWWN.wwn), std::end(attributes.NodeWWN.wwn), node.begin());
    std::string why;
    auto pending = pendingUpdate(node, adapter, why);
    if (said.insert(adapter).second) {
        if (pending)
            diagnostic(fmt::format("adapter {}: {}", adapter, pendingText(*pending)));
        else if (!why.empty())
            diagnostic(fmt::format("adapter {}: its update journal is refused: {}", adapter, why));
    }
    return pending;
}

Value pendingUpdateValue(const std::optional<PendingUpdate> &pending) {
    if (!pending)
        return {};
    return pendingText(*pending);
}

} // namespace krvadm
