// krvadm metrics [--output FILE]: every adapter and port in the Prometheus
// text exposition format, for the node exporter's textfile collector. The
// families follow the node exporter's fibrechannel collector under our own
// prefix, with what it cannot see beside them: LIPs, primitive sequence
// errors, link state and speed, targets and LUNs, health, versions.
//
// Identity: every per-port series is labelled by its port WWN and its
// fc_host (the kernel's name, to join node_fibrechannel_*), every
// per-adapter series by its serial number and node WWN; the names krvadm
// gives adapters, models, versions and symbolic names are in the info
// series alone, so that no series follows other hardware when adapters are
// added or removed.
#include <set>

#include <fmt/format.h>

#include "access/adapter_access.h"
#include "access/adapter_health.h"
#include "access/fc_hosts.h"
#include "access/library.h"
#include "access/mapping_table.h"
#include "access/port_counters.h"
#include "command.h"
#include "host/published_file.h"
#include "print/field_text.h"
#include "print/metrics_text.h"
#include "print/output.h"
#include "print/port_names.h"
#include "version.h"

namespace krvadm {

namespace {

constexpr const char *kPrefix = "korvan_fc_";
constexpr double kBytesPerGigabit = 1e9 / 8;
constexpr const char *kCountSuffix = "_count";
constexpr Health kHealthWords[] = {Health::Running, Health::SelfTestFailed, Health::NoFunctionalFirmware,
                                   Health::UpdatePending, Health::NotAnswering};

struct MetricsOptions {
    std::optional<std::string> output;
};

struct FamilyText {
    const char *name; // after the prefix
    MetricType type;
    const char *help;
};

// The families in the order they are written, the counters of the port in
// between.
constexpr FamilyText kBeforeCounters[] = {
    {"adapter_info", MetricType::Gauge,
     "Identity of each adapter: krvadm's name for it, its model and versions, as labels; always 1."},
    {"adapter_up", MetricType::Gauge, "1 when the adapter answers: it opens and its registers read."},
    {"adapter_firmware_running", MetricType::Gauge, "1 when the adapter's functional firmware runs."},
    {"adapter_self_test_passed", MetricType::Gauge, "1 when the adapter's power-on self-test passed."},
    {"adapter_update_pending", MetricType::Gauge,
     "1 when a firmware update of the adapter was recorded on this host and not finished."},
    {"adapter_health", MetricType::Gauge, "1 for the health word of the adapter (see krvadm diag), 0 for the others."},
    {"port_info", MetricType::Gauge,
     "Identity of each port and its adapter, its type, fabric and symbolic name, as labels; always 1."},
    {"port_up", MetricType::Gauge, "1 when the port is online."},
};
constexpr FamilyText kAfterCounters[] = {
    {"link_errors_total", MetricType::Counter,
     "Faults of the port's link by kind: the link counters above in one family, for one increase()."},
    {"port_state", MetricType::Gauge, "1 for the state the port is in, 0 for the others."},
    {"port_speed_bytes", MetricType::Gauge,
     "The speed the port negotiated, in bytes per second; 0 while it is not online."},
    {"discovered_ports", MetricType::Gauge, "Ports on the fabric the port discovered."},
    {"discovered_targets", MetricType::Gauge, "FCP target ports behind the port that the driver mapped."},
    {"mapped_luns", MetricType::Gauge, "LUNs behind the port that the driver mapped."},
    {"adapters", MetricType::Gauge, "Adapters the vendor library serves."},
    {"software_info", MetricType::Gauge,
     "Versions of krvadm, the vendor library and the adapter access library, as labels; always 1."},
    {"collect_errors", MetricType::Gauge, "Questions to the adapters that failed while these metrics were collected."},
};

// The families in the order they are written; each sample goes to its
// family by name.
class Collection {
  public:
    Collection() {
        for (const FamilyText &f : kBeforeCounters)
            family(f);
        for (const Counter &c : kCounters)
            family({c.metric, MetricType::Counter, c.help});
        for (const FamilyText &f : kAfterCounters)
            family(f);
    }

    void add(const std::string &name, Labels labels, SampleValue value) {
        for (Family &f : families_)
            if (f.name == kPrefix + name) {
                f.samples.push_back({std::move(labels), value});
                return;
            }
    }
    void flag(const std::string &name, const Labels &labels, bool value) { add(name, labels, int64_t{value}); }
    // Says on standard error what could not be collected, and counts it.
    void failed(const std::string &why) {
        fail(why);
        ++errors_;
    }
    // Counts what could not be collected and was said already.
    void failedAsSaid() { ++errors_; }
    int errors() const { return errors_; }
    const std::vector<Family> &families() const { return families_; }

  private:
    void family(const FamilyText &f) { families_.push_back({kPrefix + std::string(f.name), f.type, f.help, {}}); }
    std::vector<Family> families_;
    int errors_ = 0;
};

Labels joined(Labels labels, const Labels &more) {
    labels.insert(labels.end(), more.begin(), more.end());
    return labels;
}

SampleValue count(std::size_t n) { return static_cast<int64_t>(n); }

// An adapter's identity: its serial number and node WWN.
Labels adapterIdentity(const HBA_ADAPTERATTRIBUTES &a) {
    return {{"serial_number", fieldText(a.SerialNumber)}, {"node_wwn", wwnOf(a.NodeWWN.wwn)}};
}

void collectHealth(const Labels &identity, const AdapterHealth &health, Collection &out) {
    out.flag("adapter_up", identity, health.answering);
    out.flag("adapter_firmware_running", identity, health.firmwareRunning);
    if (health.selfTestPassed)
        out.flag("adapter_self_test_passed", identity, *health.selfTestPassed);
    out.flag("adapter_update_pending", identity, health.updatePending);
    for (Health word : kHealthWords)
        out.flag("adapter_health", joined(identity, {{"health", std::string(healthName(word))}}),
                 health.health == word);
}

void collectAdapter(const OpenAdapter &open, Collection &out) {
    const HBA_ADAPTERATTRIBUTES &a = open.attributes;
    const Labels identity = adapterIdentity(a);
    out.add("adapter_info",
            joined(identity, {{"adapter", open.name},
                              {"model", fieldText(a.Model)},
                              {"hardware_version", fieldText(a.HardwareVersion)},
                              {"driver_version", fieldText(a.DriverVersion)},
                              {"firmware_version", fieldText(a.FirmwareVersion)},
                              {"option_rom_version", fieldText(a.OptionROMVersion)},
                              {"node_symbolic_name", fieldText(a.NodeSymbolicName)}}),
            int64_t{1});
    AdapterHealth health = adapterHealth(open.adapter, &a, open.pending);
    if (health.health != Health::Running)
        fail(fmt::format("adapter {} ({}) is not healthy ({}): {}", open.adapter, open.name,
                         healthName(health.health), health.why));
    collectHealth(identity, health, out);
}

// An adapter that cannot be opened has no identity to read: its series carry
// the empty identity and the name krvadm gives it, which says which one.
void collectUnopened(Library &library, uint32_t adapter, Collection &out) {
    AdapterHealth health = adapterHealth(adapter, nullptr, std::nullopt);
    collectHealth({{"serial_number", std::string()}, {"node_wwn", std::string()},
                   {"adapter", library.adapterName(adapter)}},
                  health, out);
}

// The fields of a port that mean something only while it is online.
Value whileOnline(const HBA_PORTATTRIBUTES &port, Value value) {
    return port.PortState == HBA_PORTSTATE_ONLINE ? value : Value{};
}

void collectCounters(const Library &library, const OpenAdapter &open, uint32_t p, const Labels &where,
                     Collection &out) {
    HBA_PORTSTATISTICS statistics{};
    HBA_STATUS status = library.api().GetPortStatisticsHandler(open.handle->get(), p, &statistics);
    if (status != HBA_STATUS_OK)
        return out.failed(fmt::format("reading the statistics of port {} of adapter {} ({}) failed: {}", p,
                                      open.adapter, open.name, statusName(status)));
    for (const Counter &c : kCounters) {
        if (statistics.*c.field < 0) // a counter the adapter does not keep (-1) is left out
            continue;
        out.add(c.metric, where, int64_t{statistics.*c.field});
        if (c.role != Role::LinkError)
            continue;
        std::string kind = c.key;
        kind.erase(kind.rfind(kCountSuffix));
        out.add("link_errors_total", joined(where, {{"kind", kind}}), int64_t{statistics.*c.field});
    }
}

void collectMappings(const Library &library, const OpenAdapter &open, uint32_t p, const HBA_PORTATTRIBUTES &port,
                     const Labels &where, Collection &out) {
    HBA_STATUS status = HBA_STATUS_OK;
    auto mapping = readPortMapping(library.api(), open.handle->get(), port.PortWWN, status);
    if (!mapping)
        return out.failed(fmt::format("reading the target mappings of port {} of adapter {} ({}) failed: {}", p,
                                      open.adapter, open.name, statusName(status)));
    std::set<std::vector<uint8_t>> targets;
    for (const auto &e : *mapping)
        targets.insert({std::begin(e.FcpId.PortWWN.wwn), std::end(e.FcpId.PortWWN.wwn)});
    out.add("discovered_targets", where, count(targets.size()));
    out.add("mapped_luns", where, count(mapping->size()));
}

void collectPort(const Library &library, const OpenAdapter &open, uint32_t p,
                 const std::map<std::string, std::string> &hosts, Collection &out) {
    std::string why;
    auto port = readPort(library, open, p, why);
    if (!port)
        return out.failed(why + " (" + open.name + ")");
    std::string wwn;
    for (uint8_t byte : port->PortWWN.wwn)
        wwn += fmt::format("{:02x}", byte);
    auto host = hosts.find(wwn);
    const Labels where{{"port_wwn", wwn}, {"fc_host", host == hosts.end() ? std::string() : host->second}};
    const bool online = port->PortState == HBA_PORTSTATE_ONLINE;
    out.add("port_info",
            joined(where, joined(adapterIdentity(open.attributes),
                                 {{"adapter", open.name},
                                  {"port", uint64_t{p}},
                                  {"port_type", portTypeName(port->PortType)},
                                  {"fabric_name", whileOnline(*port, wwnOf(port->FabricName.wwn))},
                                  {"symbolic_name", fieldText(port->PortSymbolicName)}})),
            int64_t{1});
    out.flag("port_up", where, online);
    for (const auto &[state, name] : portStates())
        out.flag("port_state", joined(where, {{"state", std::string(name)}}), port->PortState == state);
    auto gigabits = speedGigabits(port->PortSpeed);
    out.add("port_speed_bytes", where, online && gigabits ? *gigabits * kBytesPerGigabit : 0.0);
    out.add("discovered_ports", where, int64_t{port->NumberofDiscoveredPorts});
    collectCounters(library, open, p, where, out);
    collectMappings(library, open, p, *port, where, out);
}

// The metrics of `count` adapters; none, and a failure, when the adapter
// access library refused what it was to serve.
Collection collect(Library &library, std::optional<uint32_t> adapters) {
    Collection out;
    if (!adapters)
        out.failedAsSaid();
    uint32_t count = adapters.value_or(0);
    const auto hosts = fcHostsByPortWwn();
    for (uint32_t a = 0; a < count; ++a) {
        std::string why;
        auto open = openAdapter(library, a, fmt::format("{} ({})", a, library.adapterName(a)), why);
        if (!open) {
            out.failed(why);
            collectUnopened(library, a, out);
            continue;
        }
        collectAdapter(*open, out);
        for (uint32_t p = 0; p < open->ports; ++p)
            collectPort(library, *open, p, hosts, out);
    }
    out.add("adapters", {}, int64_t{count});
    Versions v = versions();
    out.add("software_info",
            {{"krvadm_version", v.tool},
             {"library_version", v.library.version},
             {"adapter_access_library_version", v.adapterAccess.version}},
            int64_t{1});
    out.add("collect_errors", {}, int64_t{out.errors()});
    return out;
}

void metricsSetup(CLI::App &command, MetricsOptions &o) {
    command.add_option("--output", o.output,
                       "Write the metrics to FILE, replacing it at once (a temporary file in the same "
                       "directory, then renamed; a link at FILE is replaced itself), for the node exporter's "
                       "textfile collector");
}

int writeMetrics(Context &context, const MetricsOptions &o) {
    if (o.output && o.output->empty())
        return usage("--output: expected a file name, not an empty one (leave --output out for standard output)");
    auto count = everyAdapter(context);
    Collection metrics = collect(context.library(), count);
    int result = metrics.errors() ? kExitFailed : kExitOk;
    std::string text = context.format() == Format::Json ? familiesJson(metrics.families()).dump(2) + "\n"
                                                         : expositionText(metrics.families());
    if (!o.output) {
        writeResults(text);
        return result;
    }
    if (auto error = publishFile(*o.output, text))
        return fail(*error);
    return result;
}

} // namespace

void addMetricsCommands(CommandSet &commands) {
    commands.add<MetricsOptions>("metrics", "Print the counters, states and health of every adapter and port for "
                                            "Prometheus",
                                 metricsSetup, writeMetrics);
}

} // namespace krvadm
