#include "diag/mailbox.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/block_copy.h"

namespace korvan::diag {

namespace {

std::size_t wordOffset(unsigned n) { return static_cast<std::size_t>(n) * KORVAN_MAILBOX_WORD_SIZE; }

} // namespace

uint32_t recordWord(std::span<const uint8_t, KORVAN_MAILBOX_SIZE> record, unsigned n) {
    auto w = record.subspan(wordOffset(n), KORVAN_MAILBOX_WORD_SIZE);
    // Each byte is widened before the shift, since a promoted int would reach its sign bit with
    // 0x80 << 24. Bytes 12 34 56 78 give 0x12345678 on any host.
    return uint32_t{w[0]} << 24 | uint32_t{w[1]} << 16 | uint32_t{w[2]} << 8 | uint32_t{w[3]};
}

void setRecordWord(RecordBytes record, unsigned n, uint32_t value) {
    auto w = record.subspan(wordOffset(n), KORVAN_MAILBOX_WORD_SIZE);
    w[0] = static_cast<uint8_t>(value >> 24);
    w[1] = static_cast<uint8_t>(value >> 16);
    w[2] = static_cast<uint8_t>(value >> 8);
    w[3] = static_cast<uint8_t>(value);
}

// record_ then points into this same object, so a copied Mailbox would still refer to the storage
// of its source; copying is deleted for that reason.
Mailbox::Mailbox(const CommandSpec &spec) : Mailbox(spec, own_) {}

Mailbox::Mailbox(const CommandSpec &spec, RecordBytes callerRecord) : spec_(spec), record_(callerRecord) {
    korvan::clearBlock(record_.data(), record_.size());
    record_[KORVAN_MAILBOX_CODE_OFFSET] = spec.code;
}

Mailbox &Mailbox::flags(uint8_t value) {
    record_[KORVAN_MAILBOX_FLAGS_OFFSET] = value;
    return *this;
}

Mailbox &Mailbox::word(unsigned n, uint32_t value) {
    setRecordWord(record_, n, value);
    return *this;
}

Mailbox &Mailbox::data(std::span<const uint8_t> data) {
    auto area = record_.subspan<KORVAN_MAILBOX_DATA_OFFSET>();
    std::copy_n(data.begin(), std::min(data.size(), area.size()), area.begin());
    return *this;
}

uint32_t Mailbox::word(unsigned n) const { return recordWord(record_, n); }

uint32_t Mailbox::issue(uint32_t adapter, uint32_t sendSize, uint32_t returnSize) {
    return IssueMbox(adapter, record_.data(), sendSize, returnSize);
}

// Entry points of several threads can fail a command at once (the revision
// command behind the adapter attributes, say): the words are stored as
// atomic words, in place.
void Mailbox::recordFailure() const {
    auto store = [](uint16_t &word, uint16_t value) { std::atomic_ref<uint16_t>(word).store(value, std::memory_order_relaxed); };
    store(gErrorData[0], record_[KORVAN_MAILBOX_CODE_OFFSET]);
    store(gErrorData[1], static_cast<uint16_t>(record_[KORVAN_MAILBOX_STATUS_OFFSET] << 8 |
                                               record_[KORVAN_MAILBOX_STATUS_OFFSET + 1]));
}

uint64_t Mailbox::send(uint32_t adapter) { return send(adapter, spec_.returnSize); }

uint64_t Mailbox::send(uint32_t adapter, uint32_t returnSize) {
    if (issue(adapter, spec_.sendSize, returnSize) == 0)
        return KORVAN_DIAG_OK;
    recordFailure();
    return KORVAN_ERR_MAILBOX;
}

void Mailbox::copyResponse(void *out) const {
    // An empty window skips the copy, so commands without a response may pass a null out.
    if (spec_.responseSize)
        std::memcpy(out, record_.data() + spec_.responseOffset, spec_.responseSize);
}

uint64_t exchange(uint32_t adapter, Mailbox &mailbox, void *out) {
    // Tested before sending, so that no command runs whose answer could not be delivered.
    if (mailbox.spec().responseSize && !out)
        return KORVAN_ERR_MAILBOX_NOT_SENT;
    uint64_t result = mailbox.send(adapter);
    if (result == KORVAN_DIAG_OK)
        mailbox.copyResponse(out);
    return result;
}

uint64_t exchange(uint32_t adapter, const CommandSpec &spec, void *out) {
    Mailbox mailbox(spec);
    return exchange(adapter, mailbox, out);
}

} // namespace korvan::diag
