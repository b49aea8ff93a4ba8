#include "shared_object.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace hbaconf {

namespace {

// The identification and the header fields up to e_machine, alike in both
// classes.
struct Identity {
    unsigned char ident[EI_NIDENT];
    uint16_t type;
    uint16_t machine;
};

constexpr const char *kOwnImage = "/proc/self/exe";

std::optional<Identity> identityOf(int fd) {
    Identity id{};
    if (pread(fd, &id, sizeof id, 0) != static_cast<ssize_t>(sizeof id) || std::memcmp(id.ident, ELFMAG, SELFMAG) != 0)
        return std::nullopt;
    return id;
}

std::optional<Identity> identityOf(const char *path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    auto id = identityOf(fd);
    close(fd);
    return id;
}

} // namespace

std::optional<std::string> notALoadableLibrary(const std::string &path) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return "cannot open " + path + ": " + std::strerror(errno);
    struct stat status {};
    bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    std::optional<Identity> id = regular ? identityOf(fd) : std::nullopt;
    close(fd);
    if (!regular)
        return path + " is not a regular file";
    if (!id)
        return path + " is not an ELF file, so no shared object";
    if (id->type != ET_DYN)
        return path + " is an ELF file but no shared object (an executable, or an object file to link)";
    std::optional<Identity> own = identityOf(kOwnImage);
    if (!own)
        return std::nullopt; // nothing to compare with: take it
    if (id->ident[EI_CLASS] != own->ident[EI_CLASS] || id->ident[EI_DATA] != own->ident[EI_DATA] ||
        id->machine != own->machine)
        return path + " is a shared object for another architecture (ELF class " +
               std::to_string(id->ident[EI_CLASS]) + ", machine " + std::to_string(id->machine) + "; this system's: " +
               std::to_string(own->ident[EI_CLASS]) + ", " + std::to_string(own->machine) +
               "), which the common library cannot load";
    return std::nullopt;
}

} // namespace hbaconf
