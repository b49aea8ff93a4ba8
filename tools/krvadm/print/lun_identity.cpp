/*
 * Picks one name for a logical unit out of a device identification page. lunIdentity takes the
 * body behind the header, designators splits it into entries, and the kinds are then tried in
 * order of preference against all of them. The identifiers are views into the caller's bytes, so
 * those must outlive the designators.
 */
#include "print/lun_identity.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "print/scsi_decode.h"

namespace krvadm {

namespace {

constexpr std::size_t kHeader = 4;
constexpr uint8_t kCodeSetBinary = 1;
constexpr uint8_t kAssociationLogicalUnit = 0;

struct Kind {
    uint8_t type;
    char prefix;
};
// In the order multipath and udev prefer them.
constexpr std::array<Kind, 4> kKinds = {{{3, '3'}, {2, '2'}, {1, '1'}, {8, '8'}}};

std::string hexDigits(std::span<const uint8_t> bytes) {
    std::string out;
    for (uint8_t b : bytes)
        out += fmt::format("{:02x}", b);
    return out;
}

std::string textOf(const Designator &d) {
    std::string text = asciiField(d.identifier);
    std::replace(text.begin(), text.end(), ' ', '_');
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    return text;
}

} // namespace

std::vector<Designator> designators(std::span<const uint8_t> body) {
    std::vector<Designator> out;
    for (std::size_t at = 0; at + kHeader <= body.size();) {
        std::size_t length = body[at + 3];
        Designator d;
        d.codeSet = body[at] & 0x0F;
        d.association = (body[at + 1] >> 4) & 0x03;
        d.type = body[at + 1] & 0x0F;
        // Clipped to what is left: a stated length of 16 with 10 bytes remaining yields a 10-byte
        // identifier.
        d.identifier = body.subspan(at + kHeader, std::min(length, body.size() - at - kHeader));
        out.push_back(d);
        // Steps by the stated length, not the clipped one, so a cut designator also ends the loop.
        at += kHeader + length;
    }
    return out;
}

std::optional<std::string> lunIdentity(std::span<const uint8_t> page) {
    if (page.size() < kHeader)
        return std::nullopt;
    std::span<const uint8_t> body = within(page, kHeader, readBig(page.subspan(2, 2)));
    auto found = designators(body);
    // Kinds form the outer loop, so an NAA designator listed last still beats a T10 one listed
    // first.
    for (const Kind &kind : kKinds)
        for (const Designator &d : found) {
            if (d.association != kAssociationLogicalUnit || d.type != kind.type || d.identifier.empty())
                continue;
            bool binary = d.codeSet == kCodeSetBinary;
            std::string id = binary ? hexDigits(d.identifier) : textOf(d);
            // Text made only of NULs ends up empty; the search then goes on.
            if (!id.empty())
                return kind.prefix + id;
        }
    return std::nullopt;
}

} // namespace krvadm
