// krvadm diag [ADAPTER] (every adapter when none is named), krvadm dump ADAPTER ADDRESS WORDS, krvadm restart
// ADAPTER: the adapter diagnostics of the vendor library.
#include <fmt/format.h>

#include "access/adapter_access.h"
#include "access/adapter_health.h"
#include "access/adapter_state.h"
#include "access/adapter_write.h"
#include "arguments.h"
#include "command.h"
#include "failure.h"
#include "korvan/diag.h"
#include "access/library.h"

namespace krvadm {

namespace {

constexpr uint32_t kWordsPerLine = 4;
constexpr uint32_t kMaxDumpWords = 0x10000;
constexpr std::size_t kIeeeBytes = 6; // of the region's 8

struct DiagOptions {
    std::string adapter;
};
struct DumpOptions {
    std::string adapter;
    uint32_t address = 0;
    uint32_t words = 0;
};
struct RestartOptions {
    std::string adapter;
};

// Prints the failure of one step; returns false.
bool reportFailure(const std::string &what, uint64_t code) {
    fail(what + " failed: " + failureText(code));
    return false;
}

// The adapter state; a state that could not be read is a failure.
Field stateField(uint64_t state, bool &ok) {
    // ok is cleared here but never set, so one flag can run through several steps and keep an
    // earlier failure. The field is returned with the state's name even when the read failed.
    if (stateUnread(state))
        ok = reportFailure("waiting for the adapter state", state);
    return {"adapter_state", "Adapter state", adapterStateName(state)};
}

// 00:e0:8b:10:00:01 for people, 00e08b100001 in JSON.
Bytes ieeeAddress(const std::array<uint8_t, KORVAN_IEEE_ADDRESS_SIZE> &bytes) {
    return Bytes{{bytes.begin(), bytes.begin() + kIeeeBytes}, ":"};
}

void adapterSetup(CLI::App &command, std::string &adapter) {
    command.add_option("ADAPTER", adapter, "Adapter index or name")->required();
}

// Not required, unlike in adapterSetup: the empty string left behind is what tells diagAdapter to
// go through every adapter.
void diagSetup(CLI::App &command, DiagOptions &o) {
    command.add_option("ADAPTER", o.adapter, "Adapter index or name (every adapter when none is named)");
}

// The health word of the adapter; an adapter that is not healthy is said on
// standard error with why, and makes the command fail.
Field healthField(Context &context, uint32_t a, bool &ok) {
    std::string why;
    // An adapter that cannot be opened is still judged, without attributes or a pending value. The
    // reason printed is then the one openAdapter left in why, not health.why.
    auto open = openAdapter(context.library(), a, std::to_string(a), why);
    AdapterHealth health = open ? adapterHealth(a, &open->attributes, open->pending)
                                 : adapterHealth(a, nullptr, std::nullopt);
    if (health.health != Health::Running) {
        fail(fmt::format("{} is not healthy ({}): {}", adapterWords(context, a), healthName(health.health),
                         open ? health.why : why));
        ok = false;
    }
    return {"health", "Health", std::string(healthName(health.health))};
}

// The steps do not stop one another: one that fails is reported, clears ok and leaves an empty
// value, and the next still runs. The record therefore has the same keys in the same order
// whatever failed, which keeps the records of several adapters alike.
Record diagRecord(Context &context, uint32_t a, bool &ok) {
    Record record{{"index", "Index", uint64_t{a}}, {"name", "Name", context.library().adapterName(a)}};
    record.push_back(healthField(context, a, ok));

    uint32_t family = adapterCalls().AdapterFamily(a);
    record.push_back({"family", "Family", family == KORVAN_FAMILY_UNKNOWN ? Value{} : Value{Hex{family, 4}}});
    record.push_back({"jedec_id", "JEDEC id", Hex{adapterCalls().ReadJedecID(a), 4}});

    uint32_t sram = 0, sramSecond = 0;
    // The two sizes count only when the call succeeds. After a failure both fields are left empty,
    // so the zeros set above are not shown as sizes.
    uint64_t code = adapterCalls().GetMaxSramSize(a, &sram, &sramSecond);
    if (code != KORVAN_DIAG_OK)
        ok = reportFailure("reading the maximum SRAM size", code);
    record.push_back({"max_sram_size", "Maximum SRAM size", code ? Value{} : Value{Hex{sram, 8}}});
    record.push_back({"max_sram_size_word_2", "SRAM size word 2", code ? Value{} : Value{Hex{sramSecond, 8}}});

    // The call gets room for the whole region, and ieeeAddress then keeps the first 6 bytes.
    std::array<uint8_t, KORVAN_IEEE_ADDRESS_SIZE> ieee{};
    code = adapterCalls().ReadFlashIEEEAddress(a, ieee.data());
    if (code != KORVAN_DIAG_OK)
        ok = reportFailure("reading the flash IEEE address", code);
    record.push_back({"flash_ieee_address", "Flash IEEE address", code ? Value{} : Value{ieeeAddress(ieee)}});

    record.push_back(
        {"dual_channel", "Dual channel", adapterCalls().IsVeskDC(a, context.library().adapterCount()) == 1});
    record.push_back(stateField(adapterCalls().GetAdapterState(a), ok));

    // One return value carries either a read error or the self-test code, so the error kind is
    // looked at first. 0 gives passed and an empty code; a nonzero value without the read error
    // that ends in 0x13 gives failed and code 0x13. A failed self-test does not clear ok here, but
    // an unreadable status does.
    uint64_t post = adapterCalls().CheckPostStatus(a);
    bool postRead = (post & KORVAN_ERR_KIND_MASK) != KORVAN_ERR_READ_MEMORY;
    if (!postRead)
        ok = reportFailure("reading the self-test status", post);
    record.push_back({"self_test", "Self-test", !postRead ? Value{} : Value{std::string(post ? "failed" : "passed")}});
    record.push_back({"self_test_code", "Self-test code", post && postRead ? Value{Hex{post & 0xFFu, 2}} : Value{}});
    return record;
}

// A named adapter is shown as a single record, the sweep as a list of records, even if the list
// has one entry. What was gathered is shown before the exit code tells of a failure, so a bad
// adapter does not hide the others.
int diagAdapter(Context &context, const DiagOptions &o) {
    bool ok = true;
    if (!o.adapter.empty()) {
        auto adapter = adapterArgument(context, o.adapter);
        if (!adapter)
            return kExitFailed;
        Record record = diagRecord(context, *adapter, ok);
        context.show(Report().record("diagnostics", "Diagnostics", std::move(record)));
        return ok ? kExitOk : kExitFailed;
    }
    auto count = everyAdapter(context);
    if (!count)
        return kExitFailed;
    std::vector<Record> records;
    for (uint32_t a = 0; a < *count; ++a)
        records.push_back(diagRecord(context, a, ok));
    context.show(Report().records("diagnostics", "Diagnostics", std::move(records)));
    return ok ? kExitOk : kExitFailed;
}

// The ranges check each number alone. Whether address and length fit together is left to
// dumpMemory, which has both.
void dumpSetup(CLI::App &command, DumpOptions &o) {
    adapterSetup(command, o.adapter);
    addNumber(command, "ADDRESS", o.address, Range<uint32_t>{}, "Adapter memory address (0x... for hexadecimal)")
        ->required();
    addNumber(command, "WORDS", o.words, Range<uint32_t>{1, kMaxDumpWords}, "Number of 32-bit words")->required();
}

int dumpMemory(Context &context, const DumpOptions &o) {
    // Added in 64 bits, because a 32-bit sum would wrap to a small number and pass. One word at
    // 0xFFFFFFFC ends exactly at 2^32 and is accepted; two words there are refused.
    if (uint64_t{o.address} + uint64_t{o.words} * 4 > (uint64_t{1} << 32))
        return usage("the dump runs past the end of adapter memory");
    auto adapter = adapterArgument(context, o.adapter);
    if (!adapter)
        return kExitFailed;

    // Address 0x1006 becomes 0x1004. The word count stays as asked, and the listing shows the
    // rounded addresses.
    uint32_t start = o.address & ~3u; // the adapter reads whole words
    std::vector<uint32_t> values(o.words);
    // done counts words, not bytes, and grows by the size of each piece, so the last piece may be
    // shorter than KORVAN_MAX_DUMP_WORDS. A piece that fails ends the command with the address of
    // that piece, and nothing read before it is shown.
    for (uint32_t done = 0; done < values.size();) {
        uint32_t n = std::min<uint32_t>(KORVAN_MAX_DUMP_WORDS, static_cast<uint32_t>(values.size() - done));
        uint32_t at = start + done * 4;
        uint64_t code = adapterCalls().DumpMemory(*adapter, values.data() + done, at, n);
        if (code != KORVAN_DIAG_OK)
            return fail(fmt::format("dumping adapter memory at 0x{:08x} failed: {}", at, failureText(code)));
        done += n;
    }
    Table table{{{"address", "Address"}, {"words", "Words"}}, {}};
    for (std::size_t i = 0; i < values.size(); i += kWordsPerLine) {
        // Clamped so that a short last line does not run past the end: 10 words give lines of 4, 4
        // and 2, at start, start + 0x10 and start + 0x20.
        auto last = values.begin() + std::min<std::size_t>(i + kWordsPerLine, values.size());
        table.add({Hex{start + i * 4, 8}, Words{{values.begin() + i, last}}});
    }
    context.show(Report().table("memory", "Adapter memory", std::move(table)));
    return kExitOk;
}

void restartSetup(CLI::App &command, RestartOptions &o) { adapterSetup(command, o.adapter); }

int restartAdapter(Context &context, const RestartOptions &o) {
    auto adapter = adapterArgument(context, o.adapter);
    if (!adapter)
        return kExitFailed;
    // A nonzero result is the exit code of a refusal and is handed on before anything is written;
    // 0 means go ahead.
    if (int refused = context.unconfirmed("restarts the firmware of " + adapterWords(context, *adapter)))
        return refused;
    uint64_t code = 0;
    {
        // The block ends the write's scope right after the restart call, before its result is
        // reported and the state is read.
        AdapterWrite write("the restart of " + adapterWords(context, *adapter));
        code = adapterCalls().Restart(*adapter, 0, 0);
    }
    if (code != KORVAN_DIAG_OK)
        return fail("restarting adapter " + o.adapter + " failed: " + failureText(code));
    uint64_t state = adapterCalls().GetAdapterState(*adapter);
    bool ok = true;
    Record record{{"index", "Index", uint64_t{*adapter}},
                  {"name", "Name", context.library().adapterName(*adapter)},
                  {"restarted", "Restarted", true},
                  stateField(state, ok)};
    // ok is already false when stateField could not read the state and said so; testing it first
    // avoids a second message about the same state. The record must be built before this test,
    // since building it sets ok.
    if (auto why = notRunning(state); ok && why) {
        fail(fmt::format("{} is not running after the restart: {}. Do not rely on it until it runs: {}",
                         adapterWords(context, *adapter), *why, notRunningAdvice(state, *adapter)));
        ok = false;
    }
    // Shown even when the adapter is not running: restarted stays true because the restart call
    // itself succeeded, and the exit code carries the failure.
    context.show(Report().record("restart", "Restart", std::move(record)));
    return ok ? kExitOk : kExitFailed;
}

} // namespace

// Of the three commands restart alone is marked destructive, and its handler is the one that asks
// through unconfirmed.
void addDiagCommands(CommandSet &commands) {
    commands.add<DiagOptions>("diag", "Show the identification, state and health of an adapter, or of every adapter",
                              diagSetup, diagAdapter);
    commands.add<DumpOptions>("dump", "Dump adapter memory as a hexadecimal listing", dumpSetup, dumpMemory);
    commands.add<RestartOptions>("restart", "Restart the firmware of an adapter", restartSetup, restartAdapter)
        .destructive();
}

} // namespace krvadm
