// krvadm bindings, bind, unbind, binding-support: the persistent bindings
// of an adapter and its binding method and automapping, kept by drivers of
// generation 7 and below in the driver configuration (config_edit.h).
#include <charconv>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "access/adapter_write.h"
#include "bindings/common.h"
#include "arguments.h"
#include "command.h"
#include "host/config_edit.h"
#include "access/library.h"

namespace krvadm {

namespace {

// An FC address has 24 bits, which is six hexadecimal digits.
constexpr uint32_t kMaxDid = 0xFFFFFF;
constexpr Range<uint32_t> kTargetRange{0, 254}; // the SCSI target ids the driver takes

// What one binding names: a port WWN, a node WWN or a D_ID.
struct Target {
    // At most one of the three is filled after parsing, because targetSetup makes the options
    // exclude each other. The target id is an optional rather than a plain number since 0 is a
    // valid id and must differ from "not given".
    std::string wwpn, wwnn, did;
    std::optional<uint32_t> target;
};

struct AdapterOptions {
    std::string adapter;
};
struct BindOptions {
    std::string adapter;
    Target what;
};
struct UnbindOptions {
    std::string adapter;
    Target what;
    bool all = false;
};
struct SupportOptions {
    std::string adapter;
    std::string method;  // wwpn, wwnn, did; empty: unchanged
    std::string automap; // on, off; empty: unchanged
};

// A binding request of any number of entries.
class Request {
  public:
    // HBA_FCPBINDING2 already holds one entry, so n entries need n - 1 more, and n = 0 still gets
    // the whole struct. The sum is rounded up to whole units of max_align_t: with units of 32
    // bytes, 100 bytes take (100 + 31) / 32 = 4 units. The vector zeroes its storage, so each
    // entry starts out as zero.
    explicit Request(std::size_t n)
        : storage_((sizeof(HBA_FCPBINDING2) + (n ? n - 1 : 0) * sizeof(HBA_FCPBINDINGENTRY2) +
                    sizeof(std::max_align_t) - 1) /
                   sizeof(std::max_align_t)) {
        get()->NumberOfEntries = static_cast<HBA_UINT32>(n);
    }
    // The pointer is good only as long as this Request lives; the storage is never resized after
    // construction.
    HBA_FCPBINDING2 *get() { return reinterpret_cast<HBA_FCPBINDING2 *>(storage_.data()); }
    HBA_FCPBINDINGENTRY2 &operator[](std::size_t i) {
        // Indexes through a pointer because the entries run on past the array the struct declares.
        // Nothing checks i: it must be below the n given to the constructor.
        HBA_FCPBINDINGENTRY2 *entries = get()->entry;
        return entries[i];
    }

  private:
    // Elements of max_align_t rather than bytes give the record an alignment that suits its
    // members.
    std::vector<std::max_align_t> storage_;
};

const char *typeName(HBA_BIND_TYPE type) {
    switch (type) {
    case HBA_BIND_TO_WWPN:
        return "wwpn";
    case HBA_BIND_TO_WWNN:
        return "wwnn";
    case HBA_BIND_TO_D_ID:
        return "did";
    default:
        return "other";
    }
}

// A binding entry's Status, as the binding operations mean it.
std::string entryStatusName(HBA_STATUS status) {
    // These codes have a meaning of their own when they stand in an entry, so they must not be
    // given to statusName, which words the status of a whole call. Codes without a case here,
    // HBA_STATUS_OK among them, do go there.
    switch (status) {
    case HBA_STATUS_ERROR:
        return "already bound to another target";
    case HBA_STATUS_ERROR_LOCAL_BUS:
        return "bus not 0";
    case HBA_STATUS_ERROR_LOCAL_TARGET:
        return "target above 254";
    case HBA_STATUS_ERROR_LOCAL_LUN:
        return "LUN not 0";
    case HBA_STATUS_ERROR_LOCAL_SCSIID_BOUND:
        return "target already bound";
    case HBA_STATUS_ERROR_NO_SUCH_BINDING:
        return "no such binding";
    default:
        return statusName(status);
    }
}

std::optional<uint32_t> parseDid(std::string text) {
    // from_chars does not accept a 0x prefix in base 16; it would stop at the x. "0x010200"
    // becomes "010200", which is read as 66048.
    if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0)
        text.erase(0, 2);
    uint32_t did = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), did, 16);
    // The end must be reached, or "0102zz" would pass as 0x0102. A bare "0x" is empty by now, a
    // value too large for 32 bits comes back as an error, and "1000000" is read but lies one above
    // kMaxDid.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || did > kMaxDid)
        return std::nullopt;
    return did;
}

void targetSetup(CLI::App &command, Target &t) {
    auto *wwpn = command.add_option("--wwpn", t.wwpn, std::string("By port WWN: ") + kWwnForms);
    auto *wwnn = command.add_option("--wwnn", t.wwnn, "By node WWN, in the same forms");
    auto *did = command.add_option("--did", t.did, "By FC address (0x010200)");
    // Each pair is excluded once: the first line covers wwpn with the other two, the next wwnn
    // with did. entryOf relies on this when it takes the first name it finds.
    wwpn->excludes(wwnn)->excludes(did);
    wwnn->excludes(did);
    addNumber(command, "--target", t.target, kTargetRange, "SCSI target id");
}

// The request entry the options name; prints why when they name none (a
// wrong command line).
std::optional<HBA_FCPBINDINGENTRY2> entryOf(const Target &t) {
    // Bus and LUN are left at 0, the only values that entryStatusName has no complaint about; just
    // the target number and the name are filled in below.
    HBA_FCPBINDINGENTRY2 e{};
    if (!t.target) {
        usage("give the SCSI target id with --target");
        return std::nullopt;
    }
    e.ScsiId.ScsiTargetNumber = *t.target;
    if (!t.wwpn.empty() || !t.wwnn.empty()) {
        // Only one of the two can be filled, so whichever is not empty is the name given. The same
        // test then picks the type and the member of FcpId, which have to agree.
        const std::string &text = t.wwpn.empty() ? t.wwnn : t.wwpn;
        auto wwn = parseWwn(text);
        if (!wwn) {
            usage("not a WWN: " + text + " (" + kWwnForms + ")");
            return std::nullopt;
        }
        e.type = t.wwpn.empty() ? HBA_BIND_TO_WWNN : HBA_BIND_TO_WWPN;
        std::memcpy((t.wwpn.empty() ? e.FcpId.NodeWWN : e.FcpId.PortWWN).wwn, wwn->data(), wwn->size());
        return e;
    }
    if (!t.did.empty()) {
        auto did = parseDid(t.did);
        if (!did) {
            usage("not an FC address: " + t.did + " (up to 6 hexadecimal digits)");
            return std::nullopt;
        }
        e.type = HBA_BIND_TO_D_ID;
        e.FcpId.FcId = *did;
        return e;
    }
    // Reached when --target was given without a name. As with the other refusals here, the reason
    // is already printed and the caller returns kExitUsage.
    usage("give one of --wwpn, --wwnn, --did");
    return std::nullopt;
}

std::vector<Value> bindingCells(const HBA_FCPBINDINGENTRY2 &e) {
    // A Value left unset makes an empty cell: a WWN binding has no D_ID and the other way round.
    // Any type that is neither of the two WWN types is read as a D_ID.
    Value wwn, did;
    if (e.type == HBA_BIND_TO_WWPN)
        wwn = wwnOf(e.FcpId.PortWWN.wwn);
    else if (e.type == HBA_BIND_TO_WWNN)
        wwn = wwnOf(e.FcpId.NodeWWN.wwn);
    else
        did = Hex{e.FcpId.FcId, 6};
    // The order has to match bindingColumns.
    return {std::string(typeName(e.type)), wwn, did, uint64_t{e.ScsiId.ScsiTargetNumber}};
}

std::vector<Column> bindingColumns() {
    return {{"type", "Type"}, {"wwn", "WWN"}, {"did", "D_ID"}, {"target", "Target"}};
}

// An open adapter, the port WWN its binding calls carry and its driver.
class Session {
  public:
    Session(Context &context, uint32_t adapter)
        : api_(context.library().api()), handle_(context.library(), adapter), words_(adapterWords(context, adapter)) {
        // The binding calls name the adapter's port by its WWN, and port 0 is the one used. If it
        // cannot be read, portWwn_ stays zero and the session still counts as open, since only the
        // handle decides that.
        HBA_PORTATTRIBUTES port{};
        if (handle_ && api_.GetAdapterPortAttributesHandler &&
            api_.GetAdapterPortAttributesHandler(handle_.get(), 0, &port) == HBA_STATUS_OK)
            portWwn_ = port.PortWWN;
        HBA_ADAPTERATTRIBUTES attributes{};
        if (handle_ && api_.GetAdapterAttributesHandler(handle_.get(), &attributes) == HBA_STATUS_OK) {
            // "7.3.2; HBAAPI(I) v2.3.b, 07-12-10": the driver's own part.
            std::string version(attributes.DriverVersion, strnlen(attributes.DriverVersion, sizeof attributes.DriverVersion));
            // Without a semicolon find returns npos, and substr then keeps the whole text.
            owner_.driver = version.substr(0, version.find(';'));
        }
        // The driver version and this instance are what readFailure and editFailure use to word a
        // status, so they are gathered once for every later message.
        owner_.instance = korvan::bindings::ownInstance(adapter);
    }
    explicit operator bool() const { return bool(handle_); }
    const HBA_ENTRYPOINTSV2 &api() const { return api_; }
    HBA_HANDLE handle() const { return handle_.get(); }
    HBA_WWN port() const { return portWwn_; }
    // "adapter 0 (Korvan-KV4100-1)"
    const std::string &words() const { return words_; }
    // Why a reading or an edit answered `status`, in words.
    std::string readFailure(HBA_STATUS status, ConfigPart part) const {
        return krvadm::readFailure(status, owner_, part);
    }
    std::string editFailure(const EditOutcome &edit, ConfigPart part) const {
        return krvadm::editFailure(edit.status, owner_, part, edit.changed);
    }

  private:
    // A reference into the context's library, so a Session must not outlive its Context.
    const HBA_ENTRYPOINTSV2 &api_;
    AdapterHandle handle_;
    std::string words_;
    HBA_WWN portWwn_{};
    ConfigOwner owner_;
};

// Returns null only after the reason has been printed, so callers return kExitFailed and say
// nothing more. The session closes its handle when the pointer goes.
std::unique_ptr<Session> open(Context &context, const std::string &given) {
    auto adapter = adapterArgument(context, given);
    if (!adapter)
        return nullptr;
    auto session = std::make_unique<Session>(context, *adapter);
    if (!*session) {
        fail("cannot open adapter " + given);
        return nullptr;
    }
    return session;
}

// The adapter's bindings; the record grows until every one fits.
HBA_STATUS readBindings(const Session &s, std::vector<HBA_FCPBINDINGENTRY2> &out) {
    // The first call offers no room and so asks for the number. With 5 bindings it answers
    // MORE_DATA and 5, and the second call, with room for 5, reads them. With none, the first call
    // is already enough.
    std::size_t room = 0;
    for (;;) {
        Request r(room);
        HBA_STATUS status = s.api().GetPersistentBindingV2Handler(s.handle(), s.port(), r.get());
        // The number must have grown, or the same request would be repeated forever; a MORE_DATA
        // that asks for no more than was offered is returned as a failure. Bindings added between
        // two calls only cost another round.
        if (status == HBA_STATUS_ERROR_MORE_DATA && r.get()->NumberOfEntries > room) {
            room = r.get()->NumberOfEntries;
            continue;
        }
        // Entries are appended, and only after a complete read, so a failure leaves out as it was.
        if (status == HBA_STATUS_OK)
            for (std::size_t i = 0; i < r.get()->NumberOfEntries; ++i)
                out.push_back(r[i]);
        return status;
    }
}

Record supportRecord(HBA_STATUS status, HBA_BIND_CAPABILITY flags) {
    // After a failed read the flags mean nothing, so the record holds the status alone rather than
    // a method that was never read.
    if (status != HBA_STATUS_OK)
        return {{"status", "Status", term(statusName(status))}};
    // The node WWN is looked at first, so it is the one shown if both bits are set; with neither
    // set the method is shown as did.
    const char *method = (flags & HBA_CAN_BIND_TO_WWNN)   ? "wwnn"
                         : (flags & HBA_CAN_BIND_TO_WWPN) ? "wwpn"
                                                          : "did";
    return {{"status", "Status", term(statusName(status))},
            {"method", "Binding method", std::string(method)},
            {"automap", "Automapping", (flags & HBA_CAN_BIND_AUTOMAP) != 0},
            {"flags", "Flags", Hex{flags, 4}}};
}

std::string supportUnread(const Session &s, HBA_STATUS status) {
    return "reading the binding support of " + s.words() + " failed: " + s.readFailure(status, ConfigPart::Settings);
}

int listBindings(Context &context, const AdapterOptions &o) {
    auto s = open(context, o.adapter);
    if (!s)
        return kExitFailed;
    std::vector<HBA_FCPBINDINGENTRY2> bindings;
    HBA_STATUS status = readBindings(*s, bindings);
    // Without the bindings there is nothing to list, so no report is shown. A failure to read the
    // support, further down, is reported only after the list is out.
    if (status != HBA_STATUS_OK)
        return fail("reading the bindings of " + s->words() + " failed: " + s->readFailure(status, ConfigPart::Bindings));
    Table table{bindingColumns(), {}};
    for (const auto &b : bindings)
        table.add(bindingCells(b));
    HBA_BIND_CAPABILITY flags = 0;
    HBA_STATUS support = s->api().GetBindingSupportHandler(s->handle(), s->port(), &flags);
    context.show(Report()
                     .table("bindings", "Bindings", std::move(table))
                     .record("support", "Binding support", supportRecord(support, flags)));
    if (support != HBA_STATUS_OK)
        return fail(supportUnread(*s, support));
    return kExitOk;
}

// One edit of the driver configuration through the library: for real,
// held against signals until it is done, or with --dry-run on a copy.
EditOutcome runEdit(Context &context, const Session &s, const std::function<HBA_STATUS()> &call) {
    // A dry run takes no AdapterWrite, since there is no real change that a signal could cut
    // short.
    bool dryRun = context.flags().dryRun;
    std::optional<AdapterWrite> write;
    if (!dryRun)
        write.emplace("the edit of the driver configuration for " + s.words());
    EditOutcome outcome = editConfiguration(dryRun, call);
    // Reset here rather than left to the end of the function, so that signals are held back for
    // the edit alone and not while the layout is inspected and the notes are printed.
    write.reset();
    // A refused entry, or a removal that found nothing, leaves the text as it was.
    if (!dryRun && outcome.status == HBA_STATUS_OK && outcome.changed) {
        // Not said in a dry run or when nothing changed, as there is then no change for the driver
        // to take.
        context.note("the driver takes the change when it is next loaded");
        context.detail(editLeft(inspectConfigLayout()));
    }
    return outcome;
}

// The report of an edit, with the change it would make when it is a dry
// run.
Report editReport(Context &context, Report report, const EditOutcome &edit) {
    // Adds the diff only in a dry run; after a real edit the report passes through unchanged.
    if (context.flags().dryRun)
        report.text("diff", "Change to " + inspectConfigLayout().file + " (dry run, nothing changed)", edit.diff);
    return report;
}

// Shows each entry with its Status; fails when the call or an entry did.
int showOutcome(Context &context, const Session &s, const char *what, const EditOutcome &edit, Request &r, std::size_t n) {
    // Two levels can fail. Here the call itself did, so the entries carry no answer worth showing;
    // below, the call went through and each entry has its own Status.
    if (edit.status != HBA_STATUS_OK)
        return fail(std::string(what) + " failed: " + s.editFailure(edit, ConfigPart::Bindings));
    auto columns = bindingColumns();
    columns.push_back({"status", "Status"});
    Table table{columns, {}};
    bool allOk = true;
    // n must not be more than the entries r was made with.
    for (std::size_t i = 0; i < n; ++i) {
        auto cells = bindingCells(r[i]);
        cells.push_back(term(entryStatusName(r[i].status)));
        table.add(std::move(cells));
        allOk = allOk && r[i].status == HBA_STATUS_OK;
    }
    context.show(editReport(context, Report().table("entries", "Entries", std::move(table)), edit));
    // The table is already out at this point, and this adds the failing exit status. The message
    // takes the status of entry 0, which is the refused one because bind and unbind both pass a
    // single entry.
    if (!allOk)
        return fail(std::string(what) + ": " + entryStatusName(r[0].status));
    return kExitOk;
}

void bindSetup(CLI::App &command, BindOptions &o) {
    command.add_option("ADAPTER", o.adapter, "Adapter index or name")->required();
    targetSetup(command, o.what);
}

int bind(Context &context, const BindOptions &o) {
    // The options are checked before the adapter is opened, so a wrong command line ends with
    // kExitUsage whether or not the adapter exists.
    auto entry = entryOf(o.what);
    if (!entry)
        return kExitUsage;
    auto s = open(context, o.adapter);
    if (!s)
        return kExitFailed;
    Request r(1);
    r[0] = *entry;
    // The library answers for the entry by writing its Status into r, which is why the same
    // request goes on to showOutcome. The lambda refers to s and r, so both have to stay alive
    // until runEdit returns.
    EditOutcome edit = runEdit(context, *s, [&] { return s->api().SetPersistentBindingV2Handler(s->handle(), s->port(), r.get()); });
    return showOutcome(context, *s, "binding", edit, r, 1);
}

void unbindSetup(CLI::App &command, UnbindOptions &o) {
    command.add_option("ADAPTER", o.adapter, "Adapter index or name")->required();
    targetSetup(command, o.what);
    command.add_flag("--all", o.all, "Remove every binding of the adapter (asks first; see --yes)");
}

int unbind(Context &context, const UnbindOptions &o) {
    // --target counts as naming a binding even when it stands alone, so "--all --target 3" is
    // refused instead of removing more than the user may have meant.
    bool named = !o.what.wwpn.empty() || !o.what.wwnn.empty() || !o.what.did.empty() || o.what.target;
    if (o.all && named)
        return usage("--all removes every binding; give no binding with it");
    std::optional<HBA_FCPBINDINGENTRY2> entry;
    // With --all the test stops before entryOf, which would otherwise complain about the missing
    // --target.
    if (!o.all && !(entry = entryOf(o.what)))
        return kExitUsage;
    auto s = open(context, o.adapter);
    if (!s)
        return kExitFailed;
    if (o.all) {
        // Asked after the adapter is open, so the question can name it, and before runEdit, so a
        // refusal leaves the configuration untouched. With --dry-run unconfirmed returns 0 and
        // nothing is asked.
        if (int refused = context.unconfirmed("removes every persistent binding of " + s->words() + " from " +
                                              inspectConfigLayout().file))
            return refused;
        EditOutcome edit = runEdit(context, *s, [&] { return s->api().RemoveAllPersistentBindingsHandler(s->handle(), s->port()); });
        if (edit.status != HBA_STATUS_OK)
            return fail("removing the bindings of " + s->words() + " failed: " + s->editFailure(edit, ConfigPart::Bindings));
        // This call takes no request and so has no entries to answer for; the status of the call
        // is the whole result.
        context.show(editReport(context, Report().record("removed", "Removed", {{"status", "Status", term(statusName(edit.status))}}),
                                edit));
        return kExitOk;
    }
    Request r(1);
    r[0] = *entry;
    EditOutcome edit = runEdit(context, *s, [&] { return s->api().RemovePersistentBindingHandler(s->handle(), s->port(), r.get()); });
    return showOutcome(context, *s, "removing the binding", edit, r, 1);
}

void supportSetup(CLI::App &command, SupportOptions &o) {
    command.add_option("ADAPTER", o.adapter, "Adapter index or name")->required();
    command.add_option("--method", o.method, "Binding method")->check(CLI::IsMember({"wwpn", "wwnn", "did"}));
    command.add_option("--automap", o.automap, "Automapping")->check(CLI::IsMember({"on", "off"}));
}

int bindingSupport(Context &context, const SupportOptions &o) {
    auto s = open(context, o.adapter);
    if (!s)
        return kExitFailed;
    const auto &api = s->api();
    HBA_BIND_CAPABILITY flags = 0;
    HBA_STATUS status = HBA_STATUS_OK;
    EditOutcome edit;
    // With neither option the command only reads: no edit is run, and edit keeps its defaults and
    // is not looked at.
    bool changing = !o.method.empty() || !o.automap.empty();
    if (changing) {
        bool automap = o.automap == "on";
        if (o.automap.empty()) {
            // Setting the method writes automapping too: keep what is set.
            HBA_BIND_CAPABILITY now = 0;
            // With "--method wwpn" alone and automapping on, now carries HBA_CAN_BIND_AUTOMAP and
            // the value written is HBA_CAN_BIND_TO_WWPN with that bit added. If the setting cannot
            // be read the command stops, since a guess could switch automapping off unasked.
            if ((status = api.GetBindingSupportHandler(s->handle(), s->port(), &now)) != HBA_STATUS_OK)
                return fail("the automapping now set cannot be read (" + s->readFailure(status, ConfigPart::Settings) +
                            "); give --automap too");
            automap = (now & HBA_CAN_BIND_AUTOMAP) != 0;
        }
        // When only --automap is given no method bit is set, and the value holds the automapping
        // bit or nothing.
        HBA_BIND_CAPABILITY wanted = o.method == "wwpn"   ? HBA_CAN_BIND_TO_WWPN
                                     : o.method == "wwnn" ? HBA_CAN_BIND_TO_WWNN
                                     : o.method == "did"  ? HBA_CAN_BIND_TO_D_ID
                                                          : 0;
        wanted |= automap ? HBA_CAN_BIND_AUTOMAP : 0;
        edit = runEdit(context, *s, [&] { return api.SetBindingSupportHandler(s->handle(), s->port(), wanted); });
        if (edit.status != HBA_STATUS_OK)
            return fail("setting the binding support of " + s->words() + " failed: " +
                        s->editFailure(edit, ConfigPart::Settings));
    }
    // A dry run shows the support as it stays, beside the change it would make.
    status = api.GetBindingSupportHandler(s->handle(), s->port(), &flags);
    HBA_BIND_CAPABILITY capability = 0;
    // A failure here shows only as the status in the capability record; the exit status depends on
    // the binding support alone.
    HBA_STATUS capable = api.GetBindingCapabilityHandler(s->handle(), s->port(), &capability);
    Report report;
    report.record("support", "Binding support", supportRecord(status, flags))
        .record("capability", "Binding capability",
                {{"status", "Status", term(statusName(capable))}, {"flags", "Flags", Hex{capability, 4}}});
    // The report is shown before the exit status is settled, so the capability can still be seen
    // when the support could not be read.
    context.show(changing ? editReport(context, std::move(report), edit) : report);
    return status == HBA_STATUS_OK ? kExitOk : fail(supportUnread(*s, status));
}

void adapterSetup(CLI::App &command, AdapterOptions &o) {
    command.add_option("ADAPTER", o.adapter, "Adapter index or name")->required();
}

} // namespace

void addBindingCommands(CommandSet &commands) {
    commands.add<AdapterOptions>("bindings", "List the persistent bindings and the binding support of an adapter",
                                 adapterSetup, listBindings);
    // Not marked destructive, so bind has no --yes, and its handler never asks.
    commands.add<BindOptions>("bind", "Bind a remote port to a SCSI target id", bindSetup, bind)
        .dryRun()
        .verbosity();
    // Only --all asks before it changes anything.
    commands.add<UnbindOptions>("unbind", "Remove a persistent binding, or all of them", unbindSetup, unbind)
        .destructive()
        .dryRun()
        .verbosity();
    commands
        .add<SupportOptions>("binding-support", "Show or set the binding method and automapping", supportSetup,
                             bindingSupport)
        .dryRun()
        .verbosity();
}

} // namespace krvadm
