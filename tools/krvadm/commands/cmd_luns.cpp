// krvadm luns: every LUN the host reaches through the adapters, one line
// each, as lsscsi -t -s -g shows SCSI devices: adapter and port, SCSI
// address, what the LUN is (INQUIRY), its true size (READ CAPACITY, (16)
// where (10) cannot tell, or the block device's), its OS and generic
// devices, its identity (VPD page 0x83) and the ports of the path; or with
// --paths one line per LUN identity with its paths and their states.
#include <algorithm>
#include <map>
#include <set>
#include <string_view>

#include <fmt/format.h>

#include "access/lun_inventory.h"
#include "access/scsi_session.h"
#include "command.h"
#include "print/port_names.h"
#include "print/table_layout.h"

namespace krvadm {

namespace {

// Lists the LUNs behind the host's adapters, either one row per path or, with --paths, one row per
// identity. addLunCommands registers an options struct with a setup and a run function. The run
// turns the options into a filter and a list of adapters, then gathers facts adapter by adapter
// into one vector. Path conditions are tested during gathering, the type condition afterwards,
// since it needs the identity. The vector is then sorted before either table is built, because row
// order, group order and the entry that represents a group all follow from it.
constexpr const char *kSortKeys[] = {"adapter", "address", "device", "size", "identity", "target", "type"};

struct LunsOptions {
    std::vector<std::string> adapters; // none: every adapter
    std::string target;
    std::string lun;
    std::vector<std::string> states; // of the adapter port of the path
    std::vector<std::string> types;  // peripheral types: disk, tape, ...
    std::string sort = "adapter";
    bool binary = false;
    bool paths = false;
    bool summary = false;
};

// What the command line asks for, parsed.
struct LunFilter {
    // An empty optional or an empty list means that condition was not asked for.
    std::optional<HBA_WWN> target;
    std::optional<uint64_t> lun;
    std::vector<std::string> states, types;

    // Conditions on different options must all hold, while several --state values are
    // alternatives. The state compared is the one pathState derives for the whole path, not
    // p.portState alone. Only LunPath is read, so this can run before the rest of a LUN's facts
    // exist.
    bool keepsPath(const LunPath &p) const {
        return (!target || sameWwn(*target, p.targetWwn)) && (!lun || *lun == p.fcpLun) &&
               (states.empty() || std::find(states.begin(), states.end(), portStateName(pathState(p))) != states.end());
    }
    // Once a type is asked for, a LUN without an identity is dropped, since its type is unknown.
    bool keeps(const LunFacts &f) const {
        return types.empty() || (f.identity && std::find(types.begin(), types.end(), typeToken(f)) != types.end());
    }
    static std::string typeToken(const LunFacts &f) {
        return f.identity ? term(peripheralTypeName(f.identity->peripheralType)).token : std::string();
    }
};

// An empty Value marks an absent number, so a host number of 0 stays distinct from no host number.
Value optionalNumber(std::optional<uint64_t> n) { return n ? Value{*n} : Value{}; }
Value optionalText(const std::string &text) { return text.empty() ? Value{} : Value{text}; }

// A path without a host number shows a dash: channel 0, target 2, LUN 5 gives "-:0:2:5".
std::string addressText(const LunPath &p) {
    return fmt::format("{}:{}:{}:{}", p.host ? std::to_string(*p.host) : "-", p.channel, p.target, p.lun);
}

// An unknown size gives an empty string, which the tables turn into an empty cell through
// optionalText.
std::string sizeText(const std::optional<ShownSize> &size, Units units) {
    return size ? (size->atLeast ? "at least " : "") + humanBytes(size->bytes, units) : std::string();
}

// People read the columns of the lowest rank first; the others go, the
// highest first, from a table that does not fit (all of them with --wide).
std::vector<Column> lunColumns() {
    // lunRow fills these columns by position, so a column added, removed or moved here needs the
    // same change there. Of the ranked columns State (10) is the first to go and Identity (1) the
    // last.
    return {{"adapter", "Adapter", true, true, 3},
            {"port", "Port", true, true, 4},
            {"port_state", "Port state", false},
            {"path_state", "State", true, true, 10},
            {"host", "H", false},
            {"channel", "C", false},
            {"target", "T", false},
            {"lun", "L", false},
            {"address", "H:C:T:L", true, false},
            {"initiator_port_wwn", "Initiator", true, true, 8},
            {"target_wwn", "Target port", true, true, 7},
            {"fcp_lun", "FCP LUN", true, true, 9},
            {"peripheral_type", "Type"},
            {"vendor", "Vendor", true, true, 5},
            {"product", "Product"},
            {"revision", "Rev", true, true, 6},
            {"capacity", "Size"},
            {"capacity_bytes", "Bytes", false},
            {"block_size", "Block size", false},
            {"larger_than_reported", "Larger than reported", false},
            {"os_device_name", "Device"},
            {"sg_device_name", "SG", true, true, 2},
            {"identity", "Identity", true, true, 1},
            {"library_os_device_name", "Library's device name", false}};
}

std::vector<Value> lunRow(const LunFacts &f, Units units) {
    const LunPath &p = f.path;
    auto size = shownSize(f);
    const auto &id = f.identity;
    // The values stand in the order of lunColumns. Without an identity the type, vendor, product
    // and revision cells are all empty, and without a size so are its text, its bytes and the
    // larger-than-reported flag.
    return {p.adapter,
            uint64_t{p.port},
            portStateName(p.portState),
            portStateName(pathState(p)),
            optionalNumber(p.host),
            p.channel,
            p.target,
            p.lun,
            addressText(p),
            wwnOf(p.initiator.wwn),
            wwnOf(p.targetWwn.wwn),
            Id64{p.fcpLun},
            id ? Value{term(peripheralTypeName(id->peripheralType))} : Value{},
            id ? optionalText(id->vendor) : Value{},
            id ? optionalText(id->product) : Value{},
            id ? optionalText(id->revision) : Value{},
            optionalText(sizeText(size, units)),
            size ? Value{size->bytes} : Value{},
            f.capacity ? Value{f.capacity->blockSize} : Value{},
            size ? Value{size->atLeast} : Value{},
            optionalText(f.device),
            optionalText(f.generic),
            f.wwid ? Value{*f.wwid} : Value{},
            optionalText(p.libraryName)};
}

// A LUN without an identity is a group of its own.
std::string groupOf(const LunFacts &f) { return f.wwid ? *f.wwid : f.path.adapter + " " + addressText(f.path); }

std::string pathText(const LunFacts &f) {
    // Keeps what follows the last slash, so "/dev/sdb" becomes "sdb". For a name without a slash
    // rfind returns npos, and npos + 1 wraps to 0, which keeps the whole name.
    std::string device = f.device.empty() ? "-" : f.device.substr(f.device.rfind('/') + 1);
    return fmt::format("{}:{} {} {} {}", f.path.adapter, f.path.port, addressText(f.path), device,
                       portStateName(pathState(f.path)));
}

// Works in two passes: the first collects the entries of each group, the second writes one row per
// group.
Table pathTable(const std::vector<LunFacts> &luns, Units units) {
    Table table{{{"identity", "Identity"},
                 {"peripheral_type", "Type", true, true, 3},
                 {"product", "Product", true, true, 2},
                 {"capacity", "Size"},
                 {"path_count", "Paths"},
                 {"paths_online", "Online"},
                 {"paths", "Adapter:port H:C:T:L device state", true, true, 1}},
                {}};
    // The map iterates in key order, so this list remembers the order in which groups first appear
    // and carries the --sort order over to the rows.
    std::vector<std::string> order;
    std::map<std::string, std::vector<const LunFacts *>> groups;
    for (const LunFacts &f : luns) {
        auto &group = groups[groupOf(f)];
        // operator[] has just created the group if it is empty, so each key enters the order once.
        if (group.empty())
            order.push_back(groupOf(f));
        // The groups hold pointers into luns, which must not be changed or reallocated while they
        // are in use.
        group.push_back(&f);
    }
    for (const std::string &key : order) {
        const auto &group = groups[key];
        // A key is listed only when its group receives a member, so front() exists. This first
        // entry in sort order supplies the type, product and size for the whole group.
        const LunFacts &first = *group.front();
        std::vector<std::string> paths;
        uint64_t online = 0;
        for (const LunFacts *f : group) {
            paths.push_back(pathText(*f));
            // Counts by the state of the path as a whole, the same one pathText prints, so the
            // number agrees with the list beside it.
            online += pathState(f->path) == HBA_PORTSTATE_ONLINE ? 1 : 0;
        }
        const auto &id = first.identity;
        // A group without an identity shows an empty cell here; its adapter and address key serves
        // only for grouping.
        table.add({first.wwid ? Value{*first.wwid} : Value{},
                   id ? Value{term(peripheralTypeName(id->peripheralType))} : Value{},
                   id ? optionalText(id->product) : Value{}, optionalText(sizeText(shownSize(first), units)),
                   uint64_t{group.size()}, online, paths});
    }
    return table;
}

// "8 LUNs on 3 targets of 3 adapters, 462.77 GB" (each identity counted once).
std::string summaryOf(const std::vector<LunFacts> &luns, Units units) {
    std::set<std::string> targets, adapters, counted;
    uint64_t bytes = 0;
    for (const LunFacts &f : luns) {
        targets.insert(textOf(wwnOf(f.path.targetWwn.wwn)));
        adapters.insert(f.path.adapter);
        // The set admits a group's size once: two paths to one 100 GB unit add 100 GB, not 200.
        if (auto size = shownSize(f); size && counted.insert(groupOf(f)).second)
            bytes += size->bytes;
    }
    return fmt::format("{} LUN{} ({} unit{}) on {} target port{} of {} adapter{}, {} in all", luns.size(),
                       luns.size() == 1 ? "" : "s", counted.size(), counted.size() == 1 ? "" : "s", targets.size(),
                       targets.size() == 1 ? "" : "s", adapters.size(), adapters.size() == 1 ? "" : "s",
                       humanBytes(bytes, units));
}

// The key "adapter" has no branch, so it leaves the LUNs in the order they were gathered, adapter
// after adapter.
void sortLuns(std::vector<LunFacts> &luns, const std::string &key) {
    auto address = [](const LunFacts &f) {
        // The largest number stands in for a missing host, which puts such paths after those that
        // have one.
        return std::tuple(f.path.host.value_or(UINT64_MAX), f.path.channel, f.path.target, f.path.lun);
    };
    // Sorts by whatever key the given function extracts. The sort is stable, so LUNs with equal
    // keys keep the order they were gathered in. Several keys below are pairs that start with "is
    // missing": false sorts before true, so LUNs lacking the value come last.
    auto by = [&](auto value) {
        std::stable_sort(luns.begin(), luns.end(),
                         [&](const LunFacts &a, const LunFacts &b) { return value(a) < value(b); });
    };
    if (key == "address")
        by(address);
    else if (key == "device")
        by([](const LunFacts &f) { return std::pair(f.device.empty(), f.device); });
    else if (key == "size")
        by([](const LunFacts &f) {
            auto s = shownSize(f);
            // Subtracting from the maximum reverses the order without a second comparison: 500
            // bytes gives a smaller key than 100 bytes and so comes first.
            return std::pair(!s, s ? UINT64_MAX - s->bytes : 0); // the largest first
        });
    else if (key == "identity")
        by([](const LunFacts &f) { return std::pair(!f.wwid, f.wwid.value_or("")); });
    else if (key == "target")
        by([](const LunFacts &f) { return textOf(wwnOf(f.path.targetWwn.wwn)); });
    else if (key == "type")
        by([](const LunFacts &f) { return LunFilter::typeToken(f); });
}

// CLI11 keeps references to the fields of o and fills them when it parses, so o must outlive the
// parsing.
void lunsSetup(CLI::App &command, LunsOptions &o) {
    command.add_option("--adapter", o.adapters, "Only this adapter (index or name); may be given more than once");
    command.add_option("--target", o.target, "Only the LUNs of this target port WWN, such as 50:06:01:61:41:e0:00:10");
    command.add_option("--lun", o.lun,
                       "Only this LUN: a number as the OS numbers LUNs, eight bytes 00:05:00:00:00:00:00:00, "
                       "or 0x...");
    // The accepted words are taken from portStates(), so the check needs no second list of names
    // here.
    std::vector<std::string> states;
    for (const auto &[value, name] : portStates())
        states.emplace_back(name);
    command.add_option("--state", o.states,
                       "Only the paths in this state (online, ...: the adapter port's, or the target port's when "
                       "the adapter port is online)")
        ->check(CLI::IsMember(states));
    // No list of types is checked here; a word that matches no LUN's type token simply leaves the
    // list empty.
    command.add_option("--type", o.types, "Only the LUNs of this peripheral type (disk, tape, ...)");
    command.add_option("--sort", o.sort, "Sort by adapter (as listed), address, device, size, identity, target, type")
        ->check(CLI::IsMember(std::vector<std::string>(std::begin(kSortKeys), std::end(kSortKeys))));
    command.add_flag("--binary", o.binary, "Sizes in binary units (GiB) instead of decimal ones (GB)");
    command.add_flag("--paths", o.paths, "One line per LUN identity with its paths and their states");
    command.add_flag("--summary", o.summary,
                     "End with a summary line (LUNs, targets, adapters, total size), also when not on a terminal");
}

std::optional<LunFilter> filterOf(const LunsOptions &o) {
    LunFilter filter;
    // The assignment inside the condition stores the parsed value and tests it at once. Empty text
    // means no filter, while text that does not parse ends the command with the usage status.
    if (!o.target.empty() && !(filter.target = targetArgument(o.target)))
        return std::nullopt;
    if (!o.lun.empty() && !(filter.lun = lunArgument(o.lun)))
        return std::nullopt;
    filter.states = o.states;
    filter.types = o.types;
    return filter;
}

// One adapter that cannot be resolved gives no list at all, so the command stops rather than
// showing only the others. Adapters keep the order given, which is also the order of the default
// listing.
std::optional<std::vector<uint32_t>> chosenAdapters(Context &context, const LunsOptions &o) {
    std::vector<uint32_t> adapters;
    for (const auto &given : o.adapters) {
        auto adapter = adapterArgument(context, given);
        if (!adapter)
            return std::nullopt;
        adapters.push_back(*adapter);
    }
    if (o.adapters.empty()) {
        auto count = everyAdapter(context);
        if (!count)
            return std::nullopt;
        for (uint32_t a = 0; a < *count; ++a)
            adapters.push_back(a);
    }
    return adapters;
}

int listLuns(Context &context, const LunsOptions &o) {
    auto filter = filterOf(o);
    if (!filter)
        return kExitUsage;
    auto adapters = chosenAdapters(context, o);
    if (!adapters)
        return kExitFailed;
    std::vector<LunFacts> luns;
    bool ok = true;
    // gatherLuns stands left of && so that it runs for each adapter even after one has failed;
    // with ok first, the remaining adapters would be skipped.
    for (uint32_t a : *adapters)
        ok = gatherLuns(context.library(), a, [&](const LunPath &p) { return filter->keepsPath(p); }, luns) && ok;
    // The type is known only from the gathered identity, which the path callback above does not
    // receive.
    std::erase_if(luns, [&](const LunFacts &f) { return !filter->keeps(f); });
    sortLuns(luns, o.sort);

    Units units = o.binary ? Units::Binary : Units::Decimal;
    Report report;
    if (o.paths) {
        report.table("paths", "LUN paths", pathTable(luns, units));
    } else {
        Table table{lunColumns(), {}};
        for (const LunFacts &f : luns)
            table.add(lunRow(f, units));
        report.table("luns", "LUNs", std::move(table));
    }
    // --summary forces the line in any format; without it, only human output on a terminal gets
    // one, which keeps it out of piped output.
    bool summary = o.summary || (context.format() == Format::Human && tableLayout().terminal);
    if (summary)
        report.text("summary", "", summaryOf(luns, units));
    context.show(report);
    // A failure on one adapter still shows what the others gave, but the exit status reports it.
    return ok ? kExitOk : kExitFailed;
}

} // namespace

void addLunCommands(CommandSet &commands) {
    commands.add<LunsOptions>("luns",
                              "List every LUN of every adapter: address, identity, size, devices (or its paths)",
                              lunsSetup, listLuns);
}

} // namespace krvadm
