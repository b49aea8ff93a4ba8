// Reading a world file: a regular file, opened so that it cannot block
// (a FIFO given as a world, say), read no further than a world can hold.
#pragma once

#include <string>

namespace pqdsim {

// The file's text; false with `error` naming the file when it cannot be
// read or is not a regular file.
bool readWorldFile(const std::string &path, std::string &text, std::string &error);

} // namespace pqdsim
