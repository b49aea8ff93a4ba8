// Whether a file is a library the common HBA API library can load into
// the processes of this system: an ELF shared object of the class and
// machine this program itself is built for.
#pragma once

#include <optional>
#include <string>

namespace hbaconf {

// Why `path` is no such library ("... is not an ELF file", "... is built
// for another machine"); nullopt when it is one. Never blocks (a FIFO is
// refused without being opened for reading).
std::optional<std::string> notALoadableLibrary(const std::string &path);

} // namespace hbaconf
