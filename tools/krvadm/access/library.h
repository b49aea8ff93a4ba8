// The vendor library as krvadm reaches it: directly, through its version 2
// registration table, or, for --via-hbaapi, through the common library whose
// functions fill the same table (common_library.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvan/diag.h"
#include "korvan/firmware.h"
#include "korvan/hba.h"

namespace krvadm {

class Library {
  public:
    Library();  // registers and loads
    ~Library(); // frees
    // The same table filled by the common library libHBAAPI.so.2, loaded and
    // started; says on standard error when /etc/hba.conf does not name the
    // vendor library. Throws std::runtime_error when it cannot load or start.
    static std::unique_ptr<Library> throughCommonLibrary();
    // From now on, every library made prints each call on standard error
    // (--trace), its start and end included.
    static void traceEveryCall();
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    const HBA_ENTRYPOINTSV2 &api() const { return table_; }
    uint32_t adapterCount() const;
    std::string adapterName(uint32_t adapter) const;
    // An adapter given by index (0, 1, ...) or by name (Korvan-KV4100-1).
    std::optional<uint32_t> findAdapter(const std::string &given) const;

  private:
    Library(const HBA_ENTRYPOINTSV2 &table, std::shared_ptr<void> module);
    static inline bool tracing_ = false;
    HBA_ENTRYPOINTSV2 table_{};
    std::shared_ptr<void> module_; // the library that provides the table, when loaded
};

// The library's diagnostic and firmware operations that reach an adapter,
// called with its index: the functions themselves, or under --trace the
// same through trampolines that print each call.
struct AdapterCalls {
    decltype(&::AdapterFamily) AdapterFamily = ::AdapterFamily;
    decltype(&::CheckPostStatus) CheckPostStatus = ::CheckPostStatus;
    decltype(&::DeleteLoadEntry) DeleteLoadEntry = ::DeleteLoadEntry;
    decltype(&::DisableBootBios) DisableBootBios = ::DisableBootBios;
    decltype(&::DumpConfigurationData) DumpConfigurationData = ::DumpConfigurationData;
    decltype(&::DumpMemory) DumpMemory = ::DumpMemory;
    decltype(&::GetAdapterState) GetAdapterState = ::GetAdapterState;
    decltype(&::GetMaxSramSize) GetMaxSramSize = ::GetMaxSramSize;
    decltype(&::GetNextFlashEntry) GetNextFlashEntry = ::GetNextFlashEntry;
    decltype(&::GetNextRamEntry) GetNextRamEntry = ::GetNextRamEntry;
    decltype(&::IsBootBiosEnabled) IsBootBiosEnabled = ::IsBootBiosEnabled;
    decltype(&::IsVeskDC) IsVeskDC = ::IsVeskDC;
    decltype(&::LoadConfigImage) LoadConfigImage = ::LoadConfigImage;
    decltype(&::ReadFlashIEEEAddress) ReadFlashIEEEAddress = ::ReadFlashIEEEAddress;
    decltype(&::ReadFlashLoadList) ReadFlashLoadList = ::ReadFlashLoadList;
    decltype(&::ReadJedecID) ReadJedecID = ::ReadJedecID;
    decltype(&::ReadRamLoadList) ReadRamLoadList = ::ReadRamLoadList;
    decltype(&::ReadStatus) ReadStatus = ::ReadStatus;
    decltype(&::ReadWakeupParms) ReadWakeupParms = ::ReadWakeupParms;
    decltype(&::Restart) Restart = ::Restart;
    decltype(&::StartAbsDownloadWithFeedback) StartAbsDownloadWithFeedback = ::StartAbsDownloadWithFeedback;
    decltype(&::StartRelativeDownloadWithFeedback) StartRelativeDownloadWithFeedback =
        ::StartRelativeDownloadWithFeedback;
    decltype(&::UpdateAbsWakeupParms) UpdateAbsWakeupParms = ::UpdateAbsWakeupParms;
    decltype(&::UpdateWakeupParms) UpdateWakeupParms = ::UpdateWakeupParms;
    decltype(&::UpdateLanternFirmwareWithFeedback) UpdateLanternFirmwareWithFeedback =
        ::UpdateLanternFirmwareWithFeedback;
};
const AdapterCalls &adapterCalls();

// Makes every field of the table that the library provides print each call
// on standard error (krvadm --trace); the table then calls the trampolines.
// One table at a time: the library's own functions are kept in one place.
void traceCalls(HBA_ENTRYPOINTSV2 &table);
void traceCalls(AdapterCalls &calls);

// An open handle, closed when it goes.
class AdapterHandle {
  public:
    AdapterHandle(const Library &library, uint32_t adapter);
    ~AdapterHandle();
    AdapterHandle(const AdapterHandle &) = delete;
    AdapterHandle &operator=(const AdapterHandle &) = delete;
    HBA_HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != 0; }

  private:
    const Library &library_;
    HBA_HANDLE handle_ = 0;
};

// What the common library's /etc/hba.conf says of the vendor library this
// process runs.
struct Registration {
    std::string library;               // its file, as the loader found it
    std::optional<std::string> name;   // the name of the line that lists it
    std::vector<std::string> problems; // what keeps the common library from serving our adapters
};
Registration checkRegistration();

// The name of an HBA_STATUS value ("illegal index").
std::string statusName(HBA_STATUS status);

} // namespace krvadm
