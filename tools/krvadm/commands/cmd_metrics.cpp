// krvadm metrics [--output FILE]: every adapter and port in the Prometheus
// text exposition format, for the node exporter's textfile collector. The
// families follow the node exporter's fibrechannel collector under our own
// prefix, with what it cannot see beside them: LIPs, primitive sequence
// errors, link state and speed, targets and LUNs, versions.
#include <set>

#include <fmt/format.h>

#include "access/adapter_access.h"
#include "command.h"
#include "print/field_text.h"
#include "access/library.h"
#include "access/mapping_table.h"
#include "print/metrics_text.h"
#include "print/output.h"
#include "access/port_counters.h"
#include "print/port_names.h"
#include "replace_file.h"
#include "version.h"

namespace krvadm {

namespace {

constexpr const char *kPrefix = "korvan_fc_";
constexpr double kBytesPerGigabit = 1e9 / 8;

struct MetricsOptions {
    std::string output;
};

// The families in the order they are written; each sample goes to its
// family by name.
class Collection {
  public:
    Collection() {
        family("info", MetricType::Gauge,
               "Identity of each port and its adapter, with the adapter's versions, as labels; always 1.");
        for (const Counter &c : kCounters)
            family(c.metric, MetricType::Counter, c.help);
        family("port_state", MetricType::Gauge, "1 for the state the port is in, 0 for the others.");
        family("port_speed_bytes", MetricType::Gauge, "The speed the port negotiated, in bytes per second.");
        family("discovered_ports", MetricType::Gauge, "Ports on the fabric the port discovered.");
        family("discovered_targets", MetricType::Gauge, "FCP target ports behind the port that the driver mapped.");
        family("mapped_luns", MetricType::Gauge, "LUNs behind the port that the driver mapped.");
        family("adapters", MetricType::Gauge, "Adapters the vendor library serves.");
        family("software_info", MetricType::Gauge,
               "Versions of krvadm, the vendor library and the adapter access library, as labels; always 1.");
        family("collect_errors", MetricType::Gauge,
               "Questions to the adapters that failed while these metrics were collected.");
    }

    void add(const std::string &name, Labels labels, double value) {
        for (Family &f : families_)
            if (f.name == kPrefix + name) {
                f.samples.push_back({std::move(labels), value});
                return;
            }
    }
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
    void family(const std::string &name, MetricType type, const std::string &help) {
        families_.push_back({kPrefix + name, type, help, {}});
    }
    std::vector<Family> families_;
    int errors_ = 0;
};

Value textLabel(const char *text) { return std::string(text); }

void collectPort(const Library &library, const OpenAdapter &open, uint32_t p, Collection &out) {
    std::string why;
    auto port = readPort(library, open, p, why);
    if (!port)
        return out.failed(why);
    const Labels where{{"adapter", open.name}, {"port", uint64_t{p}}};
    auto with = [&](Labels more) {
        Labels labels = where;
        labels.insert(labels.end(), more.begin(), more.end());
        return labels;
    };
    const HBA_ADAPTERATTRIBUTES &a = open.attributes;
    out.add("info",
            with({{"port_wwn", wwnOf(port->PortWWN.wwn)},
                  {"node_wwn", wwnOf(port->NodeWWN.wwn)},
                  {"fabric_name", wwnOf(port->FabricName.wwn)},
                  {"port_type", portTypeName(port->PortType)},
                  {"port_state", portStateName(port->PortState)},
                  {"speed", speedOf(port->PortSpeed)},
                  {"symbolic_name", fieldText(port->PortSymbolicName)},
                  {"model", fieldText(a.Model)},
                  {"serial_number", fieldText(a.SerialNumber)},
                  {"driver_version", fieldText(a.DriverVersion)},
                  {"firmware_version", fieldText(a.FirmwareVersion)},
                  {"option_rom_version", fieldText(a.OptionROMVersion)}}),
            1);
    for (const auto &[state, name] : portStates())
        out.add("port_state", with({{"state", textLabel(name)}}), port->PortState == state ? 1 : 0);
    if (auto gigabits = speedGigabits(port->PortSpeed))
        out.add("port_speed_bytes", where, *gigabits * kBytesPerGigabit);
    out.add("discovered_ports", where, port->NumberofDiscoveredPorts);

    HBA_PORTSTATISTICS statistics{};
    HBA_STATUS status = library.api().GetPortStatisticsHandler(open.handle->get(), p, &statistics);
    if (status != HBA_STATUS_OK)
        out.failed(fmt::format("reading the statistics of port {} of adapter {} failed: {}", p, open.name,
                               statusName(status)));
    else
        for (const Counter &c : kCounters)
            if (statistics.*c.field >= 0) // a counter the adapter does not keep (-1) is left out
                out.add(c.metric, where, static_cast<double>(statistics.*c.field));

    auto mapping = readPortMapping(library.api(), open.handle->get(), port->PortWWN, status);
    if (!mapping)
        return out.failed(fmt::format("reading the target mappings of port {} of adapter {} failed: {}", p,
                                      open.name, statusName(status)));
    std::set<std::vector<uint8_t>> targets;
    for (const auto &e : *mapping)
        targets.insert({std::begin(e.FcpId.PortWWN.wwn), std::end(e.FcpId.PortWWN.wwn)});
    out.add("discovered_targets", where, static_cast<double>(targets.size()));
    out.add("mapped_luns", where, static_cast<double>(mapping->size()));
}

// The metrics of `count` adapters; none, and a failure, when the adapter
// access library refused what it was to serve.
Collection collect(Library &library, std::optional<uint32_t> adapters) {
    Collection out;
    if (!adapters)
        out.failedAsSaid();
    uint32_t count = adapters.value_or(0);
    for (uint32_t a = 0; a < count; ++a) {
        std::string why;
        auto open = openAdapter(library, a, std::to_string(a), why);
        if (!open) {
            out.failed(why);
            continue;
        }
        for (uint32_t p = 0; p < open->ports; ++p)
            collectPort(library, *open, p, out);
    }
    out.add("adapters", {}, count);
    Versions v = versions();
    out.add("software_info",
            {{"krvadm_version", v.tool},
             {"library_version", v.library.version},
             {"adapter_access_library_version", v.adapterAccess.version}},
            1);
    out.add("collect_errors", {}, out.errors());
    return out;
}

void metricsSetup(CLI::App &command, MetricsOptions &o) {
    command.add_option("--output", o.output,
                       "Write the metrics to FILE, replacing it at once (a temporary file in the same "
                       "directory, then renamed), for the node exporter's textfile collector");
}

int writeMetrics(Context &context, const MetricsOptions &o) {
    auto count = everyAdapter(context);
    Collection metrics = collect(context.library(), count);
    int result = metrics.errors() ? kExitFailed : kExitOk;
    std::string text = context.format() == Format::Json ? familiesJson(metrics.families()).dump(2) + "\n"
                                                         : expositionText(metrics.families());
    if (o.output.empty()) {
        writeResults(text);
        return result;
    }
    hbaconf::FileState state;
    if (auto error = hbaconf::readFile(o.output, state))
        return fail(*error);
    if (auto error = hbaconf::replaceFile(state, text))
        return fail(*error);
    return result;
}

} // namespace

void addMetricsCommands(CommandSet &commands) {
    commands.add<MetricsOptions>("metrics", "Print the counters and states of every port for Prometheus",
                                 metricsSetup, writeMetrics);
}

} // namespace krvadm
