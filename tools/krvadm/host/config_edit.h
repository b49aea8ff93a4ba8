// The driver configuration as the binding edits find it: /etc/ravn.conf, a
// symbolic link (possibly through further links) to the file that holds
// the text; each edit leaves the text before it beside that file (.old)
// and takes the editors' lock /etc/ravn.conf.lock. An edit runs through
// the library's own binding operations, for real or, as a dry run, on a
// copy under a scratch file root, which shows the change as a diff.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "korvan/hba.h"

namespace krvadm {

// What stands at /etc/ravn.conf, under the file root in force. Paths are
// as the system names them (without the root).
struct ConfigLayout {
    std::string file;                       // the file that holds the text (the link's name when none does)
    std::optional<std::string> readProblem; // why the text cannot be read, and what to do
    std::optional<std::string> problem;     // why an edit cannot go through (a read problem among them)
};
ConfigLayout inspectConfigLayout();

struct EditOutcome {
    HBA_STATUS status = HBA_STATUS_OK;
    std::string diff;     // a dry run's change ("" for none)
    bool changed = false; // the text of the configuration changed (a dry run: would change)
};

// Runs `edit` (a call of the library's binding operations) once: on the
// configuration itself, or with `dryRun` on a copy of its text, the real
// file untouched. A dry run that would fail on the real layout fails the
// same way (HBA_STATUS_ERROR).
EditOutcome editConfiguration(bool dryRun, const std::function<HBA_STATUS()> &edit);

// The adapter whose part of the configuration a call reads or edits.
struct ConfigOwner {
    std::string driver;    // its driver version ("7.3.2")
    uint32_t instance = 0; // its driver instance N (ravnN)
};
// What a call reads or edits: the bindings, or the binding method and
// automapping settings.
enum class ConfigPart { Bindings, Settings };

// Why a reading of `part` answered `status`, in words an administrator can
// act on: the file named, and what it lacks.
std::string readFailure(HBA_STATUS status, const ConfigOwner &owner, ConfigPart part);
// The same for an edit of `part`; `changed` when the edit changed the text
// all the same (a setting edit that finds one of its lines only).
std::string editFailure(HBA_STATUS status, const ConfigOwner &owner, ConfigPart part, bool changed);

// What a completed edit left, for the notes: the file edited, the kept old
// text, the lock, and when the driver reads the new text.
std::string editLeft(const ConfigLayout &layout);

} // namespace krvadm
