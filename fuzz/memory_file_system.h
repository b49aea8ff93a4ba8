// A file system in memory for the configuration engine: directories,
// regular files (with owner, mode and extended attributes, and hard links
// as further names of one file) and symbolic links, under paths taken as
// they are. It follows no link, on open or in a directory part of a path:
// the engine resolves its paths itself and opens every file without
// following one. Writes reach a file's data at once and its synced data at
// the next sync, so that a power cut (loseUnsynced) can be played; names
// change at once and stay. One thread at a time; locks always succeed.
//
// A fuzzer builds and empties it for every input, so its records are kept
// and used again once emptied: after the first inputs, a file system of the
// same shape costs no allocation.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bindings/file_system.h"

namespace korvan::fuzz {

class MemoryFileSystem final : public cfg::FileSystem {
  public:
    MemoryFileSystem();

    // Puts a regular file, a link or a directory at `path`, its missing
    // directories made (an existing file at the name is replaced).
    void putFile(const std::string &path, std::string_view text, mode_t mode = 0644);
    void putLink(const std::string &path, std::string_view target);
    void putDirectory(const std::string &path);
    // The text of the regular file at `path` (no link followed).
    std::optional<std::string> fileText(const std::string &path) const;
    // The same as a view, good until the file system changes ("" when none).
    std::string_view fileView(const std::string &path) const;
    bool exists(const std::string &path) const { return find(path) >= 0; }
    // The names, in order: 'f' file, 'l' link, 'd' directory.
    std::map<std::string, char> listing() const;
    // The extended attributes of the regular file at `path` (null when none is there).
    std::map<std::string, std::string> *attributesOf(const std::string &path);

    // A power cut: what was written and not synced is lost.
    void loseUnsynced();
    // The process ended: its open files are gone.
    void closeAll();
    // Nothing left: the root directory alone.
    void clear();

    int open(const char *path, int flags, mode_t mode) override;
    int close(int fd) override;
    ssize_t read(int fd, void *buffer, std::size_t size) override;
    ssize_t write(int fd, std::span<const iovec> parts) override;
    int sync(int fd) override;
    int lock(int fd) override;
    int status(int fd, struct stat &out) override;
    int linkStatus(const char *path, struct stat &out) override;
    ssize_t readLink(const char *path, char *buffer, std::size_t size) override;
    int rename(const char *from, const char *to) override;
    int link(const char *from, const char *to) override;
    int unlink(const char *path) override;
    int keepAttributes(int from, int to) override;

  private:
    struct Node {
        mode_t type = S_IFREG;
        mode_t mode = 0644;
        uid_t uid = 0;
        gid_t gid = 0;
        ino_t number = 0;
        int names = 0; // names and open descriptions that hold it; 0: free
        std::string data;   // a file's text, a link's target
        std::string synced; // a file's text as last synced
        std::map<std::string, std::string> attributes;
    };
    struct Name {
        std::string path;
        uint64_t hash = 0; // of the path, to pass over other names quickly
        int node = -1;     // -1: a free record
    };
    struct Description {
        int node = -1; // -1: a free record
        std::size_t offset = 0;
        bool writable = false;
    };

    int makeNode(mode_t type, mode_t mode);
    void hold(int node) { ++nodes_[static_cast<std::size_t>(node)].names; }
    void release(int node) { --nodes_[static_cast<std::size_t>(node)].names; }
    int find(std::string_view path) const; // the name's record, or -1
    int nodeAt(std::string_view path) const;
    void bind(std::string_view path, int node);
    void unbind(int name);
    bool parentIsDirectory(std::string_view path) const;
    Description *description(int fd);
    Node &node(int index) { return nodes_[static_cast<std::size_t>(index)]; }
    const Node &node(int index) const { return nodes_[static_cast<std::size_t>(index)]; }
    static void fill(const Node &node, struct stat &out);

    std::vector<Node> nodes_;
    std::vector<Name> names_;
    std::vector<Description> open_; // the descriptor is the index plus kFirstFd
    ino_t nextNumber_ = 1;
};

} // namespace korvan::fuzz
