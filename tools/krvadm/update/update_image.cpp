#include "update/update_image.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

#include "image_builder.h"
#include "korvan/firmware.h"
#include "platform/regular_file.h"

namespace krvadm {

namespace {

namespace imagebuild = korvan::imagebuild;

uint32_t wordAt(const std::string &bytes, std::size_t offset) {
    if (offset + 4 > bytes.size())
        return 0;
    auto b = [&](std::size_t i) { return uint32_t{static_cast<uint8_t>(bytes[offset + i])}; };
    return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

PieceImage pieceAt(const std::string &bytes, uint32_t offset, uint32_t end) {
    PieceImage p;
    p.offset = offset;
    p.length = wordAt(bytes, offset);
    p.programId = wordAt(bytes, offset + 4);
    p.secondWord = wordAt(bytes, offset + 8);
    if (p.length < KORVAN_RELATIVE_HEADER_SIZE || p.length % 4 || uint64_t{offset} + p.length > end)
        return p;
    imagebuild::Bytes image(bytes.begin() + offset, bytes.begin() + offset + p.length);
    p.sound = imagebuild::fileChecksum(image, KORVAN_IMAGE_CHECKED_FIRST,
                                       KORVAN_IMAGE_CHECKED_LAST - KORVAN_IMAGE_CHECKED_FIRST + 1) == 0 &&
              imagebuild::fileChecksum(image, 0, p.length / 4) == 0;
    return p;
}

bool functional(uint32_t programId) { return KORVAN_PROGRAM_TYPE(programId) == KORVAN_TYPE_FUNCTIONAL_FIRMWARE; }

// The chain of an absolute image: from 128 at base 0x20000, from 0x20080
// at base 0 when the data goes past 0x20000; within the data.
void readChain(UpdateImage &image) {
    uint32_t end = std::min<uint64_t>(image.bytes.size(), uint64_t{KORVAN_AIF_HEADER_SIZE} + image.dataSize);
    uint32_t at = image.base == KORVAN_AIF_EMBEDDED_BASE ? KORVAN_AIF_HEADER_SIZE
                  : image.dataSize > KORVAN_AIF_EMBEDDED_BASE ? KORVAN_AIF_HEADER_SIZE + KORVAN_AIF_EMBEDDED_BASE
                                                               : end;
    while (uint64_t{at} + KORVAN_RELATIVE_HEADER_SIZE <= end && wordAt(image.bytes, at) != KORVAN_IMAGE_CHAIN_END) {
        PieceImage p = pieceAt(image.bytes, at, end);
        if (p.length < KORVAN_RELATIVE_HEADER_SIZE) // a length that does not advance ends the chain
            break;
        image.pieces.push_back(p);
        if (functional(p.programId))
            image.runs = p.programId;
        at += p.length;
    }
}

} // namespace

std::optional<UpdateImage> parseUpdateImage(const std::string &source, std::string bytes, std::string &why) {
    UpdateImage image;
    image.source = source;
    image.bytes = std::move(bytes);
    image.checksumKind = GetFileChecksumType(source.c_str());
    if (image.bytes.size() < 4) {
        why = source + " is no image file: it is shorter than one word";
        return std::nullopt;
    }
    if (wordAt(image.bytes, 0) == KORVAN_AIF_MARK) {
        image.kind = KORVAN_IMAGE_ABSOLUTE;
        image.base = wordAt(image.bytes, 4 * KORVAN_AIF_BASE_WORD);
        image.dataSize = wordAt(image.bytes, 4 * KORVAN_AIF_RO_SIZE_WORD) + wordAt(image.bytes, 4 * KORVAN_AIF_RW_SIZE_WORD);
        readChain(image);
        return image;
    }
    image.kind = KORVAN_IMAGE_RELATIVE;
    PieceImage p = pieceAt(image.bytes, 0, static_cast<uint32_t>(image.bytes.size()));
    image.pieces.push_back(p);
    if (functional(p.programId))
        image.runs = p.programId;
    return image;
}

std::optional<UpdateImage> readUpdateImage(const std::string &path, std::string &why) {
    korvan::Descriptor fd = korvan::openRegularFile(path.c_str(), O_RDONLY);
    if (!fd) {
        why = "cannot open " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            why = "cannot read " + path + ": " + std::strerror(errno);
            return std::nullopt;
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > KORVAN_IMAGE_FILE_MAX_SIZE) {
            why = fmt::format("{} is larger than any adapter's flash ({} bytes); it is no image for one", path,
                              KORVAN_FLASH_MAX_SIZE);
            return std::nullopt;
        }
    }
    return parseUpdateImage(path, std::move(bytes), why);
}

} // namespace krvadm
