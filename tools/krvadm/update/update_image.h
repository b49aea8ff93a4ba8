// An image file as an update plans with it: its bytes, read once from the
// administrator's path (never under KORVAN_ROOT), its kind, and for an
// absolute image the chain of relative images it carries, each of which
// can be sent alone by the relative download.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace krvadm {

// One relative image: a whole file, or a piece of an absolute one.
struct PieceImage {
    uint32_t offset = 0; // in the file
    uint32_t length = 0;
    uint32_t programId = 0;
    uint32_t secondWord = 0;
    bool sound = false; // its length fits the file and both checksums are zero
};

struct UpdateImage {
    std::string source; // the path the administrator named
    std::string bytes;
    uint32_t kind = 0;         // KORVAN_IMAGE_RELATIVE or KORVAN_IMAGE_ABSOLUTE
    uint32_t checksumKind = 0; // of the file name
    uint32_t base = 0;         // absolute: the image base
    uint32_t dataSize = 0;     // absolute: RO + RW
    std::vector<PieceImage> pieces; // relative: the file; absolute: its chain
    std::optional<uint32_t> runs;   // the functional firmware the adapter should run after it

    // The piece's bytes.
    std::string piece(const PieceImage &p) const { return bytes.substr(p.offset, p.length); }
};

// The image at `path`, or nothing with `why` (it cannot be read, is larger
// than any flash, is no image file).
std::optional<UpdateImage> readUpdateImage(const std::string &path, std::string &why);
// The same from bytes already read (a journal's copy).
std::optional<UpdateImage> parseUpdateImage(const std::string &source, std::string bytes, std::string &why);

} // namespace krvadm
