// Link, ring and status commands: NV parameters, link up and down, the
// memory partition, configuration, ring configuration, status counters,
// exchange resources and link error counters. Records are big-endian words
// drawn from the adapter's first port.
#include <array>
#include <cstring>
#include <initializer_list>

#include "korvan/hba.h"
#include "mailbox/processor.h"
#include "world/world.h"

namespace pqdsim {
namespace {

constexpr uint32_t kMaxExchanges = 0x400;
constexpr uint32_t kMaxRemotePorts = 0x200;
constexpr uint32_t kRingCount = 4;
constexpr std::array<uint32_t, kRingCount> kRingEntries{0x00200020, 0x00200020, 0x00100010, 0x00100010};
constexpr uint32_t kSlimSize = 0x1000;

const Port *firstPort(const Adapter &a) { return a.ports.empty() ? nullptr : &a.ports.front(); }

// Words from `first` on, in order.
void answerWords(MailboxRequest &r, unsigned first, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words)
        r.answerWord(first++, w);
}

uint32_t wwnWord(const Wwn &w, unsigned half) {
    uint32_t v = 0;
    for (unsigned i = 0; i < 4; ++i)
        v = v << 8 | w[half * 4 + i];
    return v;
}

uint32_t low32(int64_t counter) { return static_cast<uint32_t>(counter); }

uint16_t answerNvParameters(MailboxRequest &r) {
    const Port *p = firstPort(r.adapter);
    Wwn portWwn = p ? p->portWwn : Wwn{};
    uint32_t hardAlpa = p ? p->fcId & 0xFFu : 0u;
    answerWords(r, 1,
                {hardAlpa, wwnWord(portWwn, 0), wwnWord(portWwn, 1), wwnWord(r.adapter.nodeWwn, 0),
                 wwnWord(r.adapter.nodeWwn, 1), 0 /* topology: loop, then point to point */, 0 /* speed: auto */});
    return mbx_status::kSuccess;
}

uint16_t bringLinkUp(MailboxRequest &r) {
    BoardState &b = r.adapter.board;
    if (b.linkDown) {
        for (std::size_t i = 0; i < r.adapter.ports.size() && i < b.portStatesBeforeDown.size(); ++i)
            r.adapter.ports[i].state = b.portStatesBeforeDown[i];
        b.linkDown = false;
        ++world().fabricRevision;
    }
    return mbx_status::kSuccess;
}

uint16_t takeLinkDown(MailboxRequest &r) {
    BoardState &b = r.adapter.board;
    if (!b.linkDown) {
        b.portStatesBeforeDown.clear();
        for (Port &p : r.adapter.ports) {
            b.portStatesBeforeDown.push_back(p.state);
            p.state = HBA_PORTSTATE_LINKDOWN;
        }
        b.linkDown = true;
        ++world().fabricRevision;
    }
    return mbx_status::kSuccess;
}

uint16_t accept(MailboxRequest &) { return mbx_status::kSuccess; }

uint16_t answerPartition(MailboxRequest &r) {
    r.answerWord(1, kRingCount);
    for (unsigned i = 0; i < kRingCount; ++i)
        r.answerWord(2 + i, kRingEntries[i]);
    r.answerWord(2 + kRingCount, kSlimSize);
    return mbx_status::kSuccess;
}

uint16_t answerConfig(MailboxRequest &r) {
    const Port *p = firstPort(r.adapter);
    Wwn portWwn = p ? p->portWwn : Wwn{};
    answerWords(r, 1,
                {p ? p->type : 0u, p ? p->fcId : 0u, p ? p->speed : 0u, p ? p->maxFrameSize : 0u,
                 wwnWord(r.adapter.nodeWwn, 0), wwnWord(r.adapter.nodeWwn, 1), wwnWord(portWwn, 0),
                 wwnWord(portWwn, 1), kMaxExchanges, kMaxRemotePorts, kRingCount});
    return mbx_status::kSuccess;
}

uint16_t answerRingConfig(MailboxRequest &r) {
    for (unsigned i = 0; i < kRingCount; ++i) {
        r.answerWord(1 + 2 * i, i);
        r.answerWord(2 + 2 * i, kRingEntries[i]);
    }
    return mbx_status::kSuccess;
}

uint16_t answerStatus(MailboxRequest &r) {
    Port *p = r.adapter.ports.empty() ? nullptr : &r.adapter.ports.front();
    PortCounters c = p ? p->counters : PortCounters{};
    answerWords(r, 1,
                {low32(c.txFrames), low32(c.rxFrames), low32(c.txWords), low32(c.rxWords), low32(c.errorFrames),
                 low32(c.dumpedFrames), low32(c.lipCount), low32(c.nosCount)});
    if (p && (r.word(1) & KORVAN_MBX_REQUEST_FLAG))
        p->counters = PortCounters{};
    return mbx_status::kSuccess;
}

uint16_t answerExchanges(MailboxRequest &r) {
    const Port *p = firstPort(r.adapter);
    auto inUse = static_cast<uint32_t>(p ? p->discovered.size() : 0);
    answerWords(r, 1, {kMaxExchanges, kMaxExchanges - inUse, kMaxRemotePorts, kMaxRemotePorts - inUse});
    return mbx_status::kSuccess;
}

uint16_t answerLinkStatus(MailboxRequest &r) {
    const Port *p = firstPort(r.adapter);
    PortCounters c = p ? p->counters : PortCounters{};
    answerWords(r, 1,
                {low32(c.linkFailureCount), low32(c.lossOfSyncCount), low32(c.lossOfSignalCount),
                 low32(c.primitiveSeqProtocolErrCount), low32(c.invalidTxWordCount), low32(c.invalidCRCCount)});
    return mbx_status::kSuccess;
}

constexpr uint32_t kHeader = KORVAN_MAILBOX_WORD_SIZE;

const CommandRegistration kNv{KORVAN_MBX_READ_NV, {answerNvParameters, kHeader, 32}};
const CommandRegistration kInitLink{KORVAN_MBX_INIT_LINK, {bringLinkUp, kHeader, 12}};
const CommandRegistration kDownLink{KORVAN_MBX_DOWN_LINK, {takeLinkDown, kHeader, 12}};
const CommandRegistration kConfigLink{KORVAN_MBX_CONFIG_LINK, {accept, kHeader, 84}};
const CommandRegistration kPartSlim{KORVAN_MBX_PART_SLIM, {answerPartition, kHeader, 44}};
const CommandRegistration kConfigRing{KORVAN_MBX_CONFIG_RING, {accept, kHeader, 36}};
const CommandRegistration kResetRing{KORVAN_MBX_RESET_RING, {accept, kHeader, 12}};
const CommandRegistration kReadConfig{KORVAN_MBX_READ_CONFIG, {answerConfig, kHeader, 92}};
const CommandRegistration kReadRconfig{KORVAN_MBX_READ_RCONFIG, {answerRingConfig, kHeader, 52}};
const CommandRegistration kReadStatus{KORVAN_MBX_READ_STATUS, {answerStatus, 8, 92}};
const CommandRegistration kReadXri{KORVAN_MBX_READ_XRI, {answerExchanges, kHeader, 44}};
const CommandRegistration kLinkStatus{KORVAN_MBX_READ_LINK_STATUS, {answerLinkStatus, kHeader, 84}};

} // namespace
} // namespace pqdsim
