/*
 * Turns the numeric port types, states and speeds of the HBA API into the words and rates the tool
 * prints, by searching small constant tables. Types and states are plain values matched whole.
 * Speeds are bits of a mask, so the mask is first expanded into a list and a single speed is read
 * off that list. A link's speed passes through the port state before it reaches the speed names.
 */
#include "print/port_names.h"

#include <array>

#include "korvan/hba.h"

namespace krvadm {

namespace {

// A value that no entry holds is returned as its decimal digits, so 99 comes out as "99" and
// output never lacks a name.
template <std::size_t N> std::string nameOf(const std::array<Name, N> &names, uint32_t value) {
    for (const auto &[v, name] : names)
        if (v == value)
            return name;
    return std::to_string(value);
}

// The names the world description uses.
constexpr std::array<Name, 9> kPortTypes = {{
    {HBA_PORTTYPE_UNKNOWN, "unknown"},
    {HBA_PORTTYPE_OTHER, "other"},
    {HBA_PORTTYPE_NOTPRESENT, "not_present"},
    {HBA_PORTTYPE_NPORT, "n_port"},
    {HBA_PORTTYPE_NLPORT, "nl_port"},
    {HBA_PORTTYPE_FLPORT, "fl_port"},
    {HBA_PORTTYPE_FPORT, "f_port"},
    {HBA_PORTTYPE_LPORT, "l_port"},
    {HBA_PORTTYPE_PTP, "ptp"},
}};

constexpr std::array<Name, 8> kPortStates = {{
    {HBA_PORTSTATE_UNKNOWN, "unknown"},
    {HBA_PORTSTATE_ONLINE, "online"},
    {HBA_PORTSTATE_OFFLINE, "offline"},
    {HBA_PORTSTATE_BYPASSED, "bypassed"},
    {HBA_PORTSTATE_DIAGNOSTICS, "diagnostics"},
    {HBA_PORTSTATE_LINKDOWN, "link_down"},
    {HBA_PORTSTATE_ERROR, "error"},
    {HBA_PORTSTATE_LOOPBACK, "loopback"},
}};

// speedList reports in the order of this table, rising speeds and then not_negotiated, whatever
// the order of the bits.
constexpr std::array<Name, 8> kSpeeds = {{
    {HBA_PORTSPEED_1GBIT, "1g"},
    {HBA_PORTSPEED_2GBIT, "2g"},
    {HBA_PORTSPEED_4GBIT, "4g"},
    {HBA_PORTSPEED_8GBIT, "8g"},
    {HBA_PORTSPEED_10GBIT, "10g"},
    {HBA_PORTSPEED_16GBIT, "16g"},
    {HBA_PORTSPEED_32GBIT, "32g"},
    {KORVAN_PORTSPEED_NOT_NEGOTIATED, "not_negotiated"},
}};

// Gigabits per second of each single speed.
constexpr std::array<std::pair<uint32_t, uint32_t>, 7> kGigabits = {{
    {HBA_PORTSPEED_1GBIT, 1},
    {HBA_PORTSPEED_2GBIT, 2},
    {HBA_PORTSPEED_4GBIT, 4},
    {HBA_PORTSPEED_8GBIT, 8},
    {HBA_PORTSPEED_10GBIT, 10},
    {HBA_PORTSPEED_16GBIT, 16},
    {HBA_PORTSPEED_32GBIT, 32},
}};

} // namespace

std::string portTypeName(uint32_t type) { return nameOf(kPortTypes, type); }
std::string portStateName(uint32_t state) { return nameOf(kPortStates, state); }
// The span points into a constant table that lives as long as the program, so callers may keep it.
std::span<const Name> portStates() { return kPortStates; }

// Bits without an entry in kSpeeds are left out, so a mask of none but such bits gives an empty
// list, as an empty mask does.
std::vector<std::string> speedList(uint32_t bits) {
    std::vector<std::string> out;
    for (const auto &[bit, name] : kSpeeds)
        if (bits & bit)
            out.emplace_back(name);
    return out;
}

// Only a mask with exactly one listed speed gets a name; 1g and 2g together (bits 1 and 2) come
// out as the number "3".
std::string speedOf(uint32_t bits) {
    auto list = speedList(bits);
    return list.size() == 1 ? list.front() : bits == HBA_PORTSPEED_UNKNOWN ? "unknown" : std::to_string(bits);
}

bool linkUp(uint32_t portState) { return portState == HBA_PORTSTATE_ONLINE; }

std::string linkSpeedName(uint32_t portState, uint32_t speedBits) {
    return linkUp(portState) ? speedOf(speedBits) : speedOf(HBA_PORTSPEED_UNKNOWN);
}

// Compares the whole mask, where speedList tests bit by bit: one more bit beside a known speed
// already gives nothing.
std::optional<uint32_t> speedGigabits(uint32_t bits) {
    for (const auto &[bit, gigabits] : kGigabits)
        if (bits == bit)
            return gigabits;
    return std::nullopt;
}

} // namespace krvadm
