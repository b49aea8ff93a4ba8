// Driver 8.0 names a LUN by the first /dev entry, in directory order, that
// is a node of the LUN's kind and device number (links followed). For the
// LUNs of one call the index below reads /dev once: it lists the entries as
// far as the searches need them, takes each candidate's status once, and
// remembers the first entry of every kind and number it has passed, so that
// a LUN whose node the walk passed already is found without another look at
// the file system, and any other LUN goes on from where the walk stopped.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/descriptor.h"
#include "platform/directory_reader.h"
#include "targets/device_names.h"

namespace korvan {

class DevIndex {
  public:
    // Opens /dev under the root in force; a /dev that cannot be opened holds
    // no node.
    DevIndex();
    DevIndex(const DevIndex &) = delete;
    DevIndex &operator=(const DevIndex &) = delete;

    // The name of the first /dev entry that is a node of the LUN's kind and
    // number, or nothing. The name lasts as long as the index.
    std::optional<std::string_view> find(const DevNumber &lun);

  private:
    enum class Status : unsigned char { NotTaken, Taken, Failed };
    struct Entry {
        std::size_t nameAt = 0, nameLength = 0;
        unsigned char type = 0; // as the directory reports it
        Status status = Status::NotTaken;
        mode_t mode = 0;
        dev_t device = 0;
    };
    // How far the walk for one kind of node has come.
    struct Walk {
        std::size_t next = 0;                            // the next entry to look at
        std::unordered_map<uint64_t, std::size_t> first; // device number -> first entry with it
    };

    std::string_view nameOf(const Entry &e) const { return {names_.data() + e.nameAt, e.nameLength}; }
    // Lists one more entry of /dev; false at its end.
    bool listMore();
    // The entry's status, links followed; false when it cannot be taken.
    bool takeStatus(Entry &e);

    Descriptor dev_;
    alignas(8) std::array<std::byte, 65536> buffer_{};
    DirectoryReader reader_;
    std::string names_;
    std::vector<Entry> entries_;
    std::array<Walk, 2> walks_; // by kind: KORVAN_DEV_BLOCK, KORVAN_DEV_TAPE
};

} // namespace korvan
