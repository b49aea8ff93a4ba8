// Symbolic names from the fabric name server: FC-GS requests sent as CT
// pass-through, most significant byte first.
#include <array>
#include <cstring>
#include <span>

#include "korvan/info.h"
#include "platform/block_copy.h"
#include "pqd/pqd.h"

namespace {

// Looks up symbolic names by building a CT request, sending it and unpacking the reply.
// getSymPortName and getSymNodeName each prepare a payload, a port id or a node name, and hand it
// to askNameServer with the matching command. That function adds the header, sends through
// qsxSendCTPassThru and copies the name out only when the reply is an accept. Its result is 0 for
// a name and 1 for anything else.
constexpr std::size_t kHeaderSize = 16;
// Leaves room for the longest name: the length is one byte, so a name ends at offset 17 + 255 =
// 272 at most.
constexpr std::size_t kResponseSize = 320;
constexpr uint8_t kRevision = 0x01;
constexpr uint8_t kDirectoryService = 0xFC;
constexpr uint8_t kNameServer = 0x02;
constexpr uint16_t kGetSymbolicPortName = 0x0118; // GSPN_ID
constexpr uint16_t kGetSymbolicNodeName = 0x0139; // GSNN_NN
constexpr uint8_t kAcceptHigh = 0x80, kAcceptLow = 0x02;
constexpr std::size_t kCommandOffset = 8;
constexpr std::size_t kNameLengthOffset = 16;
constexpr std::size_t kNameOffset = 17;
constexpr std::size_t kPortIdSize = 4;
constexpr std::size_t kNodeNameSize = 8;

// Sends one name-server query and, on an accept with a name, copies the
// name into the caller's 256-byte buffer. 0 or 1.
int askNameServer(uint32_t adapter, uint16_t command, std::span<const uint8_t> payload, char *name) {
    if (!name)
        return 1;
    std::array<uint8_t, kHeaderSize + kNodeNameSize> request{};
    request[0] = kRevision;
    request[4] = kDirectoryService;
    request[5] = kNameServer;
    request[kCommandOffset] = static_cast<uint8_t>(command >> 8);
    request[kCommandOffset + 1] = static_cast<uint8_t>(command);
    std::memcpy(request.data() + kHeaderSize, payload.data(), payload.size());
    std::array<uint8_t, kResponseSize> response;
    korvan::clearBlock(response.data(), response.size());
    auto requestSize = static_cast<uint32_t>(kHeaderSize + payload.size());
    if (qsxSendCTPassThru(adapter, request.data(), requestSize, response.data(), kResponseSize) != HBA_STATUS_OK)
        return 1;
    if (response[kCommandOffset] != kAcceptHigh || response[kCommandOffset + 1] != kAcceptLow)
        return 1;
    korvan::clearBlock(name, KORVAN_SYMBOLIC_NAME_SIZE);
    std::size_t n = response[kNameLengthOffset];
    if (n == 0)
        return 1;
    std::memcpy(name, response.data() + kNameOffset, n);
    return 0;
}

} // namespace

extern "C" HBA_STATUS qsxSendCTPassThru(uint32_t adapter, void *request, uint32_t requestSize, void *response,
                                        uint32_t responseSize) {
    HBA_UINT32 length = responseSize;
    return SendCTPassThru(adapter, request, requestSize, response, &length);
}

extern "C" void ReverseInteger(const void *source, void *destination, uint8_t count) {
    // Despite the name, the bytes keep their order, so the node name goes out as it stands in the
    // WWN. The buffers may overlap.
    std::memmove(destination, source, count);
}

extern "C" int getSymPortName(uint32_t adapter, char *name, uint32_t portId) {
    // Most significant byte first: 0x010203 becomes 00 01 02 03.
    const std::array<uint8_t, kPortIdSize> payload = {
        static_cast<uint8_t>(portId >> 24), static_cast<uint8_t>(portId >> 16), static_cast<uint8_t>(portId >> 8),
        static_cast<uint8_t>(portId)};
    return askNameServer(adapter, kGetSymbolicPortName, payload, name);
}

extern "C" int getSymNodeName(uint32_t adapter, char *name, const HBA_WWN *nodeName) {
    if (!nodeName)
        return 1;
    std::array<uint8_t, kNodeNameSize> payload{};
    ReverseInteger(nodeName->wwn, payload.data(), kNodeNameSize);
    return askNameServer(adapter, kGetSymbolicNodeName, payload, name);
}
