/*
 * Reads a LUN's size with the short command first and sends the long one only when that answer is
 * marked `beyond`. One helper turns a failed command or an unparsable answer into nothing plus a
 * reason.
 */
#include "access/lun_capacity.h"

namespace krvadm {

namespace {

std::optional<Capacity> answered(const Answer &a, const char *what,
                                 std::optional<Capacity> (*parse)(std::span<const uint8_t>), std::size_t size,
                                 std::string &failure) {
    if (auto why = failureOf(a, what)) {
        failure = *why;
        return std::nullopt;
    }
    auto c = parse(a.data);
    if (!c)
        failure = std::string(what) + " returned " + std::to_string(a.data.size()) + " bytes, not " +
                  std::to_string(size);
    return c;
}

} // namespace

std::optional<Capacity> readTrueCapacity(const Session &session, std::string &failure) {
    auto c = answered(session.readCapacity(), "READ CAPACITY", parseCapacity10, kCapacitySize, failure);
    if (!c || !c->beyond)
        return c;
    std::string why;
    auto large = answered(session.readCapacity16(), "READ CAPACITY(16)", parseCapacity16, kCapacity16Size, why);
    if (!large) {
        // The short answer is still returned here, so a caller must look at `failure` even when it
        // gets a capacity.
        failure = why;
        return c;
    }
    return large;
}

} // namespace krvadm
