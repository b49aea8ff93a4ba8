// The fabric name server behind CT pass-through: FC-GS directory-service
// requests answered from the world, with an accept (0x8002) or a reject
// (0x8001) that carries a reason code and an explanation.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "control/journal.h"
#include "fabric/fabric.h"
#include "hba/statistics.h"
#include "pqd/pqd.h"
#include "world/world.h"

using namespace pqdsim;

namespace {

constexpr std::size_t kHeaderSize = 16;
constexpr uint8_t kRevision = 0x01;
constexpr uint8_t kDirectoryService = 0xFC;
constexpr uint8_t kNameServer = 0x02;
constexpr uint16_t kAccept = 0x8002;
constexpr uint16_t kReject = 0x8001;
// Journal copies of requests are bounded; a request may claim any length.
constexpr std::size_t kJournalledRequest = 4096;

// Reject reason codes.
constexpr uint8_t kInvalidVersion = 0x02;
constexpr uint8_t kInvalidSize = 0x04;
constexpr uint8_t kUnableToPerform = 0x09;
constexpr uint8_t kNotSupported = 0x0B;
// Name-server explanations.
constexpr uint8_t kNoExplanation = 0x00;
constexpr uint8_t kPortIdNotRegistered = 0x01;
constexpr uint8_t kNodeNameNotRegistered = 0x03;
constexpr uint8_t kFc4TypesNotRegistered = 0x07;
constexpr uint8_t kSymbolicPortNameNotRegistered = 0x08;
constexpr uint8_t kSymbolicNodeNameNotRegistered = 0x09;

// FC-4 features: four bits per type, type t in word t / 8 at bits
// 4 * (t % 8) upwards.
constexpr std::size_t kFeaturesSize = 128;
constexpr uint8_t kFeatureTarget = 0x1;
constexpr uint8_t kFeatureInitiator = 0x2;
constexpr uint8_t kLastEntry = 0x80;

struct Reject {
    uint8_t reason;
    uint8_t explanation;
};

// The accept payload, or the reject to send.
struct Answer {
    std::vector<uint8_t> payload;
    // When set, the payload is empty, as rejected() builds it.
    std::optional<Reject> reject;
};

Answer rejected(uint8_t reason, uint8_t explanation) { return Answer{{}, Reject{reason, explanation}}; }

// Skips byte 0 and reads three bytes, highest first: 00 01 02 03 gives 0x010203. The payload must
// hold four bytes, which answerRequest() has checked against the query's size.
uint32_t portIdAt(std::span<const uint8_t> payload) {
    return (uint32_t{payload[1]} << 16) | (uint32_t{payload[2]} << 8) | payload[3];
}

void appendPortId(std::vector<uint8_t> &out, uint8_t control, uint32_t fcId) {
    out.insert(out.end(), {control, static_cast<uint8_t>(fcId >> 16), static_cast<uint8_t>(fcId >> 8),
                           static_cast<uint8_t>(fcId)});
}

// Writes a length byte, the name cut to 255 bytes, and zeros up to a multiple of four. In an empty
// payload "disk0" takes 1 + 5 bytes and two zeros; an empty name becomes four zero bytes.
void appendName(std::vector<uint8_t> &out, const std::string &name) {
    std::size_t n = std::min<std::size_t>(name.size(), 255);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), name.begin(), name.begin() + static_cast<std::ptrdiff_t>(n));
    out.resize((out.size() + 3) / 4 * 4, 0);
}

Answer portIdentifiersByType(const NameServerView &view, std::span<const uint8_t> payload) { // GID_FT
    const uint8_t domain = payload[1], area = payload[2], type = payload[3];
    std::vector<const RegisteredPort *> found;
    for (const RegisteredPort &p : view.ports()) {
        // Zero in domain or area matches any value, and the two are tested apart: domain 1 with
        // area 0 takes 0x010200 and leaves 0x020200, while domain 0 with area 2 takes both.
        bool inScope = (domain == 0 || (p.fcId >> 16 & 0xFF) == domain) && (area == 0 || (p.fcId >> 8 & 0xFF) == area);
        if (inScope && hasFc4Type(p.fc4Types, type))
            found.push_back(&p);
    }
    if (found.empty())
        return rejected(kUnableToPerform, kFc4TypesNotRegistered);
    Answer answer;
    // The end mark goes on the last entry alone; the list has at least one, since an empty one was
    // rejected above.
    for (std::size_t i = 0; i < found.size(); ++i)
        appendPortId(answer.payload, i + 1 == found.size() ? kLastEntry : 0, found[i]->fcId);
    return answer;
}

Answer portName(const NameServerView &view, std::span<const uint8_t> payload) { // GPN_ID
    const RegisteredPort *p = view.portById(portIdAt(payload));
    if (!p)
        return rejected(kUnableToPerform, kPortIdNotRegistered);
    return Answer{{p->portWwn.begin(), p->portWwn.end()}, std::nullopt};
}

Answer nodeName(const NameServerView &view, std::span<const uint8_t> payload) { // GNN_ID
    const RegisteredPort *p = view.portById(portIdAt(payload));
    if (!p)
        return rejected(kUnableToPerform, kPortIdNotRegistered);
    return Answer{{p->nodeWwn.begin(), p->nodeWwn.end()}, std::nullopt};
}

Answer features(const NameServerView &view, std::span<const uint8_t> payload) { // GFF_ID
    const RegisteredPort *p = view.portById(portIdAt(payload));
    if (!p)
        return rejected(kUnableToPerform, kPortIdNotRegistered);
    Answer answer;
    // A port without FCP is still accepted, with all features zero; only an unknown address is
    // rejected.
    answer.payload.assign(kFeaturesSize, 0);
    if (hasFc4Type(p->fc4Types, kFc4TypeFcp)) {
        uint8_t bits = static_cast<uint8_t>((p->target ? kFeatureTarget : 0) | (p->initiator ? kFeatureInitiator : 0));
        std::size_t word = kFc4TypeFcp / 8, nibble = kFc4TypeFcp % 8;
        // Each word is stored highest byte first, so low nibbles sit in its last byte. Type 8 is
        // word 1, nibble 0, hence the low half of byte 7; type 9 would be the high half of that
        // byte, and type 10 the low half of byte 6.
        std::size_t byte = word * 4 + 3 - nibble / 2;
        answer.payload[byte] |= static_cast<uint8_t>(nibble % 2 ? bits << 4 : bits);
    }
    return answer;
}

Answer symbolicPortName(const NameServerView &view, std::span<const uint8_t> payload) { // GSPN_ID
    const RegisteredPort *p = view.portById(portIdAt(payload));
    if (!p)
        return rejected(kUnableToPerform, kPortIdNotRegistered);
    if (!p->symbolicName)
        return rejected(kUnableToPerform, kSymbolicPortNameNotRegistered);
    Answer answer;
    appendName(answer.payload, *p->symbolicName);
    return answer;
}

Answer symbolicNodeName(const NameServerView &view, std::span<const uint8_t> payload) { // GSNN_NN
    Wwn wanted;
    // Takes eight bytes unchecked, which the size of 8 in this query's table entry guarantees.
    std::copy_n(payload.begin(), wanted.size(), wanted.begin());
    const RegisteredNode *found = view.node(wanted);
    if (!found)
        return rejected(kUnableToPerform, kNodeNameNotRegistered);
    // An unknown node and a known node without a name give different explanations, so a caller can
    // tell them apart.
    if (!found->symbolicName)
        return rejected(kUnableToPerform, kSymbolicNodeNameNotRegistered);
    Answer answer;
    appendName(answer.payload, *found->symbolicName);
    return answer;
}

struct Query {
    uint16_t code;
    // The least payload the query needs; bytes beyond it are ignored. The answer functions index
    // the payload without checks, so this must cover every byte they read.
    std::size_t payloadSize;
    Answer (*answer)(const NameServerView &, std::span<const uint8_t>);
};

constexpr std::array<Query, 6> kQueries = {{
    {0x0112, 4, portName},
    {0x0113, 4, nodeName},
    {0x0118, 4, symbolicPortName},
    {0x011F, 4, features},
    {0x0139, 8, symbolicNodeName},
    {0x0171, 4, portIdentifiersByType},
}};

// Expects at least a whole header, which SendCTPassThru() checks. The order of the tests decides
// which reason is reported: a wrong revision hides an unknown command, and that hides a short
// payload.
Answer answerRequest(const World &w, const Adapter &a, const Port &via, std::span<const uint8_t> request) {
    if (request[0] != kRevision)
        return rejected(kInvalidVersion, kNoExplanation);
    // The command is stored high byte first: 01 71 becomes 0x0171.
    uint16_t code = static_cast<uint16_t>(request[8] << 8 | request[9]);
    auto query = std::find_if(kQueries.begin(), kQueries.end(), [&](const Query &q) { return q.code == code; });
    // The test for the table's end must come before the size check below, which follows the
    // iterator.
    if (request[4] != kDirectoryService || request[5] != kNameServer || query == kQueries.end())
        return rejected(kNotSupported, kNoExplanation);
    std::span<const uint8_t> payload = request.subspan(kHeaderSize);
    if (payload.size() < query->payloadSize)
        return rejected(kInvalidSize, kNoExplanation);
    return query->answer(nameServerView(w, a, via), payload);
}

// The CT_IU of the answer: the request's header with the response code and,
// for a reject, its reason and explanation.
std::vector<uint8_t> responseUnit(std::span<const uint8_t> request, const Answer &answer) {
    // Only bytes 4 and 5 are taken from the request; header bytes not set here stay zero.
    std::vector<uint8_t> out(kHeaderSize, 0);
    out[0] = kRevision;
    out[4] = request[4];
    out[5] = request[5];
    uint16_t code = answer.reject ? kReject : kAccept;
    out[8] = static_cast<uint8_t>(code >> 8);
    out[9] = static_cast<uint8_t>(code);
    if (answer.reject) {
        out[13] = answer.reject->reason;
        out[14] = answer.reject->explanation;
    }
    out.insert(out.end(), answer.payload.begin(), answer.payload.end());
    return out;
}

} // namespace

// A reject from the name server still returns HBA_STATUS_OK, as the exchange itself took place;
// the caller finds the outcome in the response code. Error statuses stand for calls that got no
// answer, and they leave the response and its size untouched.
extern "C" HBA_STATUS SendCTPassThru(uint32_t adapter, void *request, HBA_UINT32 requestSize, void *response,
                                     HBA_UINT32 *responseSize) {
    // Made before any argument is checked, so that refused calls are recorded too; a null
    // responseSize is noted as 0.
    Call call("SendCTPassThru", adapter, {requestSize, responseSize ? *responseSize : 0u});
    if (request)
        call.buffer(request, std::min<std::size_t>(requestSize, kJournalledRequest));
    if (call.injected())
        return call.result(static_cast<HBA_STATUS>(*call.injected()));
    // Held until the return, because the adapter, the port and the cached view all belong to the
    // world.
    auto lock = lockWorld();
    Adapter *a = findAdapter(adapter);
    if (!a)
        return call.result(HBA_STATUS_ERROR_ILLEGAL_INDEX);
    if (!request || !response || !responseSize || requestSize < kHeaderSize)
        return call.result(HBA_STATUS_ERROR_ARG);
    Port *via = loginPort(*a);
    if (!via)
        return call.result(HBA_STATUS_ERROR); // not logged in to any fabric
    std::span<const uint8_t> unit(static_cast<const uint8_t *>(request), requestSize);
    // The whole answer is built in its own buffer before the response is written, so the request
    // may share memory with the response.
    std::vector<uint8_t> answer = responseUnit(unit, answerRequest(world(), *a, *via, unit));
    // On entry *responseSize is the room in the buffer, on return the bytes written. A port name
    // answer has 16 + 8 = 24 bytes; with room for 20, the first 20 are copied and the status is
    // still OK.
    std::size_t written = std::min<std::size_t>(answer.size(), *responseSize);
    std::memcpy(response, answer.data(), written);
    *responseSize = static_cast<HBA_UINT32>(written);
    // loginPort() returned a pointer into the adapter's ports, so the distance from their start is
    // the port's index. The bytes counted are those written, not the full answer.
    recordExchange(*a, static_cast<std::size_t>(via - a->ports.data()), requestSize, written);
    call.buffer(response, written);
    return call.result(HBA_STATUS_OK);
}
