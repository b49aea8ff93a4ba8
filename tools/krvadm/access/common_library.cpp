// krvadm --via-hbaapi: the questions asked through the common HBA API library
// (libHBAAPI.so.2), loaded with dlopen, the way applications ask them. Its
// functions fill the same table the vendor library's registration fills, so
// every command reads it alike; each call runs with standard output sent to
// standard error, because the common library prints on standard output
// ("Cannot open /etc/hba.conf") and results must stay clean.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <type_traits>

#include <fmt/format.h>

#include "hba_conf.h"
#include "korvan/frame.h"
#include "access/library.h"
#include "print/output.h"
#include "replace_file.h"

namespace krvadm {

namespace {

constexpr const char *kCommonLibrary = "libHBAAPI.so.2";
constexpr const char *kCommonConf = "/etc/hba.conf"; // the only file the common library reads

// While it lives, what is written to standard output goes to standard error.
class StdoutToStderr {
  public:
    StdoutToStderr() {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        if (saved_ >= 0 && dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
            close(saved_);
            saved_ = -1;
        }
    }
    ~StdoutToStderr() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
        }
    }
    StdoutToStderr(const StdoutToStderr &) = delete;
    StdoutToStderr &operator=(const StdoutToStderr &) = delete;

  private:
    int saved_ = -1;
};

// The common library's own functions, as dlsym found them.
HBA_ENTRYPOINTSV2 gCommon{};

// The table the commands call: each field calls the common library's function
// with standard output turned away.
template <auto Field> struct Shielded;
template <typename R, typename... A, R (*HBA_ENTRYPOINTSV2::*Field)(A...)> struct Shielded<Field> {
    static R call(A... args) {
        StdoutToStderr shield;
        return (gCommon.*Field)(args...);
    }
};

struct Import {
    const char *symbol;
    void (*install)(HBA_ENTRYPOINTSV2 &table, void *function);
};

// A field of the table and the common library's function for it; the two must
// have the same type, which the compiler checks against hbaapi.h.
#define KRVADM_IMPORT(field, function)                                                                             \
    Import {                                                                                                       \
        #function, [](HBA_ENTRYPOINTSV2 &table, void *f) {                                                         \
            static_assert(std::is_same_v<decltype(HBA_ENTRYPOINTSV2::field), decltype(&function)>,                 \
                          #function " does not fit " #field);                                                      \
            gCommon.field = reinterpret_cast<decltype(gCommon.field)>(f);                                          \
            table.field = &Shielded<&HBA_ENTRYPOINTSV2::field>::call;                                              \
        }                                                                                                          \
    }

// The questions krvadm may ask through the common library; nothing that
// changes an adapter or a binding.
const Import kImports[] = {
    KRVADM_IMPORT(GetVersionHandler, HBA_GetVersion),
    KRVADM_IMPORT(LoadLibraryHandler, HBA_LoadLibrary),
    KRVADM_IMPORT(FreeLibraryHandler, HBA_FreeLibrary),
    KRVADM_IMPORT(GetNumberOfAdaptersHandler, HBA_GetNumberOfAdapters),
    KRVADM_IMPORT(GetAdapterNameHandler, HBA_GetAdapterName),
    KRVADM_IMPORT(OpenAdapterHandler, HBA_OpenAdapter),
    KRVADM_IMPORT(CloseAdapterHandler, HBA_CloseAdapter),
    KRVADM_IMPORT(GetAdapterAttributesHandler, HBA_GetAdapterAttributes),
    KRVADM_IMPORT(GetAdapterPortAttributesHandler, HBA_GetAdapterPortAttributes),
    KRVADM_IMPORT(GetPortStatisticsHandler, HBA_GetPortStatistics),
    KRVADM_IMPORT(GetEventBufferHandler, HBA_GetEventBuffer),
    KRVADM_IMPORT(GetDiscoveredPortAttributesHandler, HBA_GetDiscoveredPortAttributes),
    KRVADM_IMPORT(GetPortAttributesByWWNHandler, HBA_GetPortAttributesByWWN),
    KRVADM_IMPORT(RefreshInformationHandler, HBA_RefreshInformation),
    KRVADM_IMPORT(GetFcpTargetMappingHandler, HBA_GetFcpTargetMapping),
    KRVADM_IMPORT(GetFcpPersistentBindingHandler, HBA_GetFcpPersistentBinding),
    KRVADM_IMPORT(GetFcpTargetMappingV2Handler, HBA_GetFcpTargetMappingV2),
    KRVADM_IMPORT(GetBindingCapabilityHandler, HBA_GetBindingCapability),
    KRVADM_IMPORT(GetBindingSupportHandler, HBA_GetBindingSupport),
    KRVADM_IMPORT(GetPersistentBindingV2Handler, HBA_GetPersistentBindingV2),
    KRVADM_IMPORT(ScsiInquiryV2Handler, HBA_ScsiInquiryV2),
    KRVADM_IMPORT(ScsiReportLUNsV2Handler, HBA_ScsiReportLUNsV2),
    KRVADM_IMPORT(ScsiReadCapacityV2Handler, HBA_ScsiReadCapacityV2),
};

#undef KRVADM_IMPORT

// The file of the vendor library this process runs, as the loader found it.
std::string ourLibrary() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&HBA_RegisterLibraryV2), &info) == 0 || !info.dli_fname)
        return {};
    return info.dli_fname;
}

bool sameFile(const std::string &a, const std::string &b) {
    struct stat sa {}, sb {};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace

Registration checkRegistration() {
    Registration r;
    r.library = ourLibrary();
    hbaconf::FileState state;
    if (auto error = hbaconf::readFile(kCommonConf, state)) {
        r.problems.push_back(*error + "; the common library serves no adapters");
        return r;
    }
    if (!state.text) {
        r.problems.push_back(std::string(kCommonConf) + " does not exist; the common library serves no adapters");
        return r;
    }
    hbaconf::Conf conf = hbaconf::parse(*state.text);
    for (const auto &problem : hbaconf::describe(conf.problems))
        r.problems.push_back(std::string(kCommonConf) + " " + problem);
    for (const auto &line : conf.lines)
        if (line.entry && sameFile(line.entry->path, r.library)) {
            r.name = line.entry->name;
            return r;
        }
    r.problems.push_back(fmt::format("{} does not name the Korvan library {}, so applications see no Korvan adapters; "
                                     "register it with: korvan-hbaconf add {} {}",
                                     kCommonConf, r.library, KORVAN_HBACONF_NAME, r.library));
    return r;
}

namespace {

// Says on standard error what keeps the common library from serving our
// adapters: a missing or unreadable /etc/hba.conf, lines it misreads, or no
// line for the library krvadm runs.
void warnOfRegistration() {
    for (const auto &problem : checkRegistration().problems)
        diagnostic(problem);
}

} // namespace

std::unique_ptr<Library> Library::throughCommonLibrary() {
    warnOfRegistration();
    void *module = dlopen(kCommonLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!module)
        throw std::runtime_error(fmt::format("cannot load the common HBA API library: {}", dlerror()));
    std::shared_ptr<void> keep(module, dlclose);
    HBA_ENTRYPOINTSV2 table{};
    for (const auto &import : kImports) {
        void *function = dlsym(module, import.symbol);
        if (!function)
            throw std::runtime_error(fmt::format("the common HBA API library has no {}", import.symbol));
        import.install(table, function);
    }
    if (tracing_)
        traceCalls(table);
    HBA_STATUS status = table.LoadLibraryHandler();
    if (status != HBA_STATUS_OK)
        throw std::runtime_error("the common HBA API library did not start (HBA_LoadLibrary: " + statusName(status) +
                                 ")");
    return std::unique_ptr<Library>(new Library(table, std::move(keep)));
}

Library::Library(const HBA_ENTRYPOINTSV2 &table, std::shared_ptr<void> module)
    : table_(table), module_(std::move(module)) {}

} // namespace krvadm
