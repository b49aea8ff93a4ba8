// The driver configuration as the binding edits find it: /etc/ravn.conf, a
// symbolic link (possibly through further links) to the file that holds
// the text; each edit leaves the text before it beside that file (.old)
// and takes the editors' lock /etc/ravn.conf.lock. An edit runs through
// the library's own binding operations, for real or, as a dry run, on a
// copy under a scratch file root, which shows the change as a diff.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "korvan/hba.h"

namespace krvadm {

// What stands at /etc/ravn.conf, under the file root in force. Paths are
// as the system names them (without the root).
struct ConfigLayout {
    std::string file;                   // the file that holds the text (the link's name when none does)
    std::optional<std::string> problem; // why an edit cannot go through, and what to do
};
ConfigLayout inspectConfigLayout();

struct EditOutcome {
    HBA_STATUS status = HBA_STATUS_OK;
    std::string diff; // a dry run's change ("" for none)
};

// Runs `edit` (a call of the library's binding operations) once: on the
// configuration itself, or with `dryRun` on a copy of its text, the real
// file untouched. A dry run that would fail on the real layout fails the
// same way (HBA_STATUS_ERROR).
EditOutcome editConfiguration(bool dryRun, const std::function<HBA_STATUS()> &edit);

// Why an edit or a read of the bindings answered `status`, in words an
// administrator can act on; `driver` is the adapter's driver version.
std::string editFailure(HBA_STATUS status, const std::string &driver);

// What a completed edit left, for the notes: the file edited, the kept old
// text, the lock, and when the driver reads the new text.
std::string editLeft(const ConfigLayout &layout);

} // namespace krvadm
