#include "access/adapter_access.h"

#include "access/update_notice.h"

namespace krvadm {

std::optional<OpenAdapter> openAdapter(Library &library, uint32_t adapter, const std::string &label,
                                       std::string &why) {
    OpenAdapter open;
    open.adapter = adapter;
    open.name = library.adapterName(adapter);
    open.handle = std::make_unique<AdapterHandle>(library, adapter);
    if (!*open.handle) {
        why = "cannot open adapter " + label;
        return std::nullopt;
    }
    HBA_STATUS status = library.api().GetAdapterAttributesHandler(open.handle->get(), &open.attributes);
    if (status != HBA_STATUS_OK) {
        why = "reading the attributes of adapter " + label + " failed: " + statusName(status);
        return std::nullopt;
    }
    open.ports = open.attributes.NumberOfPorts;
    open.pending = announcePendingUpdate(open.attributes, adapter);
    return open;
}

std::optional<OpenAdapter> openAdapter(Context &context, const std::string &given) {
    auto adapter = adapterArgument(context, given);
    if (!adapter)
        return std::nullopt;
    std::string why;
    auto open = openAdapter(context.library(), *adapter, given, why);
    if (!open)
        fail(why);
    return open;
}

std::optional<std::vector<uint32_t>> choosePorts(const OpenAdapter &open, std::optional<uint32_t> port,
                                                 const std::string &label) {
    if (port) {
        if (*port >= open.ports) {
            fail("adapter " + label + " has no port " + std::to_string(*port) + " (it has " +
                 std::to_string(open.ports) + ")");
            return std::nullopt;
        }
        return std::vector<uint32_t>{*port};
    }
    std::vector<uint32_t> all(open.ports);
    for (uint32_t p = 0; p < open.ports; ++p)
        all[p] = p;
    return all;
}

std::optional<HBA_PORTATTRIBUTES> readPort(const Library &library, const OpenAdapter &open, uint32_t port,
                                           std::string &why) {
    HBA_PORTATTRIBUTES out{};
    HBA_STATUS status = library.api().GetAdapterPortAttributesHandler(open.handle->get(), port, &out);
    if (status == HBA_STATUS_OK)
        return out;
    why = "reading port " + std::to_string(port) + " of adapter " + std::to_string(open.adapter) +
          " failed: " + statusName(status);
    return std::nullopt;
}

} // namespace krvadm
