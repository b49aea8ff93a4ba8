// krvadm --trace: every call into the vendor library, as the tool makes it,
// on standard error with its arguments, its status in words and the time it
// took. The table the commands call is rewritten field by field: each field
// calls the library's own function through a trampoline that times and
// describes the call.
#include <chrono>
#include <cstring>
#include <string>
#include <type_traits>

#include <fmt/format.h>

#include "failure.h"
#include "access/library.h"
#include "print/output.h"

namespace krvadm {

namespace {

using Clock = std::chrono::steady_clock;

// The longest name field of the HBA API: the bound of every text read here.
constexpr std::size_t kTextBound = 256;

// The library's own functions, as each table had them before tracing.
template <typename Table> Table gUntraced{};

// How a field's result reads: a status of the HBA API (most), a failure code
// of the diagnostic and firmware families (0 for success), a count or a
// version, a value best read in hexadecimal, or the handle OpenAdapter
// returns (0 when it failed).
enum class Result { Status, Code, Number, Hex, Handle };

std::string describe(HBA_UINT32 n) { return std::to_string(n); }
std::string describe(HBA_UINT8 n) { return std::to_string(n); }
std::string describe(uint16_t n) { return std::to_string(n); }
std::string describe(int32_t n) { return std::to_string(n); }
std::string describe(const ImageId &id) { return fmt::format("0x{:08x}/0x{:08x}", id.programId, id.secondWord); }
std::string describe(HBA_UINT64 n) { return fmt::format("0x{:016x}", static_cast<unsigned long long>(n)); }
std::string describe(const HBA_WWN &w) {
    return fmt::format("{:02x}", fmt::join(w.wwn, w.wwn + sizeof w.wwn, ":"));
}
// Names in and out (GetAdapterName fills its buffer): read after the call.
std::string describe(const char *text) {
    return text ? fmt::format("\"{}\"", std::string_view(text, strnlen(text, kTextBound))) : "null";
}
std::string describe(char *text) { return describe(static_cast<const char *>(text)); }
// Sizes and counts passed by address: their value after the call.
std::string describe(const HBA_UINT32 *n) { return n ? "&" + std::to_string(*n) : "null"; }
std::string describe(HBA_UINT32 *n) { return describe(static_cast<const HBA_UINT32 *>(n)); }
std::string describe(HBA_UINT8 *n) { return n ? "&" + std::to_string(*n) : "null"; }
std::string describe(const HBA_PORTSTATISTICS &) { return "statistics"; }
std::string describe(const WakeupParms *) { return "wakeup parameters"; }
template <typename E>
    requires std::is_enum_v<E>
std::string describe(E e) {
    return std::to_string(static_cast<std::underlying_type_t<E>>(e));
}
template <typename T> std::string describe(T *p) {
    if constexpr (std::is_function_v<T>)
        return "callback";
    else
        return p ? "buffer" : "null";
}

template <typename... A> std::string argumentList(const A &...args) {
    std::string out;
    ((out += (out.empty() ? "" : ", ") + describe(args)), ...);
    return out;
}

template <typename R> std::string resultText(Result kind, R value) {
    switch (kind) {
    case Result::Number:
        return std::to_string(value);
    case Result::Hex:
        return fmt::format("0x{:x}", value);
    case Result::Handle:
        return value ? fmt::format("handle {}", value) : "no handle";
    case Result::Code:
        return value == 0 ? "ok" : failureText(static_cast<uint64_t>(value));
    case Result::Status:
        break;
    }
    return value == HBA_STATUS_OK ? "ok" : fmt::format("{} ({})", statusName(static_cast<HBA_STATUS>(value)), value);
}

void report(const char *name, const std::string &arguments, const std::string &result, Clock::time_point start) {
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // Escaped as every diagnostic is; dropped when it cannot be written, so
    // that it never changes the call.
    diagnostic(fmt::format("trace: {}({}){} [{:.3f} ms]", name, arguments, result.empty() ? "" : " = " + result, ms));
}

template <auto Field, Result Kind> struct Traced;
template <typename Table, typename R, typename... A, R (*Table::*Field)(A...), Result Kind>
struct Traced<Field, Kind> {
    static inline const char *name = "";
    static R call(A... args) {
        Clock::time_point start = Clock::now();
        if constexpr (std::is_void_v<R>) {
            (gUntraced<Table>.*Field)(args...);
            report(name, argumentList(args...), "", start);
        } else {
            R result = (gUntraced<Table>.*Field)(args...);
            report(name, argumentList(args...), resultText(Kind, result), start);
            return result;
        }
    }
};

template <auto Field, Result Kind, typename Table> void trace(Table &table, const char *name) {
    if (!(table.*Field))
        return; // a function the library does not provide stays absent
    gUntraced<Table>.*Field = table.*Field;
    Traced<Field, Kind>::name = name;
    table.*Field = &Traced<Field, Kind>::call;
}

} // namespace

// A field of the HBA API table, its result a status unless said.
#define KRVADM_TRACE_AS(field, kind) trace<&HBA_ENTRYPOINTSV2::field##Handler, Result::kind>(table, #field)
#define KRVADM_TRACE(field) KRVADM_TRACE_AS(field, Status)

void traceCalls(HBA_ENTRYPOINTSV2 &table) {
    KRVADM_TRACE_AS(GetVersion, Number);
    KRVADM_TRACE(LoadLibrary);
    KRVADM_TRACE(FreeLibrary);
    KRVADM_TRACE_AS(GetNumberOfAdapters, Number);
    KRVADM_TRACE(GetAdapterName);
    KRVADM_TRACE_AS(OpenAdapter, Handle);
    KRVADM_TRACE(CloseAdapter);
    KRVADM_TRACE(GetAdapterAttributes);
    KRVADM_TRACE(GetAdapterPortAttributes);
    KRVADM_TRACE(GetPortStatistics);
    KRVADM_TRACE(GetDiscoveredPortAttributes);
    KRVADM_TRACE(GetPortAttributesByWWN);
    KRVADM_TRACE(SendCTPassThru);
    KRVADM_TRACE(RefreshInformation);
    KRVADM_TRACE(ResetStatistics);
    KRVADM_TRACE(GetFcpTargetMapping);
    KRVADM_TRACE(GetFcpPersistentBinding);
    KRVADM_TRACE(GetEventBuffer);
    KRVADM_TRACE(SetRNIDMgmtInfo);
    KRVADM_TRACE(GetRNIDMgmtInfo);
    KRVADM_TRACE(SendRNID);
    KRVADM_TRACE(ScsiInquiry);
    KRVADM_TRACE(ReportLUNs);
    KRVADM_TRACE(ReadCapacity);
    KRVADM_TRACE(OpenAdapterByWWN);
    KRVADM_TRACE(GetFcpTargetMappingV2);
    KRVADM_TRACE(SendCTPassThruV2);
    KRVADM_TRACE(RefreshAdapterConfiguration);
    KRVADM_TRACE(GetBindingCapability);
    KRVADM_TRACE(GetBindingSupport);
    KRVADM_TRACE(SetBindingSupport);
    KRVADM_TRACE(SetPersistentBindingV2);
    KRVADM_TRACE(GetPersistentBindingV2);
    KRVADM_TRACE(RemovePersistentBinding);
    KRVADM_TRACE(RemoveAllPersistentBindings);
    KRVADM_TRACE(SendRNIDV2);
    KRVADM_TRACE(ScsiInquiryV2);
    KRVADM_TRACE(ScsiReportLUNsV2);
    KRVADM_TRACE(ScsiReadCapacityV2);
    KRVADM_TRACE_AS(GetVendorLibraryAttributes, Number);
    KRVADM_TRACE(RemoveCallback);
    KRVADM_TRACE(RegisterForAdapterAddEvents);
    KRVADM_TRACE(RegisterForAdapterEvents);
    KRVADM_TRACE(RegisterForAdapterPortEvents);
    KRVADM_TRACE(RegisterForAdapterPortStatEvents);
    KRVADM_TRACE(RegisterForTargetEvents);
    KRVADM_TRACE(RegisterForLinkEvents);
    KRVADM_TRACE(SendRPL);
    KRVADM_TRACE(SendRPS);
    KRVADM_TRACE(SendSRL);
    KRVADM_TRACE(SendLIRR);
    KRVADM_TRACE(GetFC4Statistics);
    KRVADM_TRACE(GetFCPStatistics);
    KRVADM_TRACE(SendRLS);
}

#undef KRVADM_TRACE
#undef KRVADM_TRACE_AS

// An operation of the diagnostic and firmware families and how its result reads.
#define KRVADM_TRACE(operation, kind) trace<&AdapterCalls::operation, Result::kind>(calls, #operation)

void traceCalls(AdapterCalls &calls) {
    KRVADM_TRACE(AdapterFamily, Hex);
    KRVADM_TRACE(CheckPostStatus, Code);
    KRVADM_TRACE(DeleteLoadEntry, Code);
    KRVADM_TRACE(DisableBootBios, Code);
    KRVADM_TRACE(DumpConfigurationData, Code);
    KRVADM_TRACE(DumpMemory, Code);
    KRVADM_TRACE(GetAdapterState, Hex);
    KRVADM_TRACE(GetMaxSramSize, Code);
    KRVADM_TRACE(GetNextFlashEntry, Code);
    KRVADM_TRACE(GetNextRamEntry, Code);
    KRVADM_TRACE(IsBootBiosEnabled, Number);
    KRVADM_TRACE(IsVeskDC, Number);
    KRVADM_TRACE(LoadConfigImage, Code);
    KRVADM_TRACE(ReadFlashIEEEAddress, Code);
    KRVADM_TRACE(ReadFlashLoadList, Code);
    KRVADM_TRACE(ReadJedecID, Hex);
    KRVADM_TRACE(ReadRamLoadList, Code);
    KRVADM_TRACE(ReadStatus, Code);
    KRVADM_TRACE(ReadWakeupParms, Code);
    KRVADM_TRACE(Restart, Code);
    KRVADM_TRACE(StartAbsDownloadWithFeedback, Code);
    KRVADM_TRACE(StartRelativeDownloadWithFeedback, Code);
    KRVADM_TRACE(UpdateAbsWakeupParms, Code);
    KRVADM_TRACE(UpdateWakeupParms, Code);
    KRVADM_TRACE(UpdateLanternFirmwareWithFeedback, Code);
}

#undef KRVADM_TRACE

} // namespace krvadm
