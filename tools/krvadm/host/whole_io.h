// Reading and writing a whole buffer with the system's calls: interrupted
// and partial transfers are taken up again until all of it is through.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string_view>

namespace krvadm {

enum class WholeRead {
    whole,   // every byte was read
    shorter, // the file ended first
    failed,  // a read failed; errno says why
};

// Reads `size` bytes into `into`, from the descriptor's offset, or at
// offset `at` when one is given.
WholeRead readWhole(int fd, char *into, std::size_t size);
WholeRead readWholeAt(int fd, char *into, std::size_t size, off_t at);

// Writes all of `bytes`, at the descriptor's offset or at offset `at`;
// false with errno set (EIO when the system took nothing) when it cannot.
bool writeWhole(int fd, std::string_view bytes);
bool writeWholeAt(int fd, std::string_view bytes, off_t at);

} // namespace krvadm
