// A private directory tree that stands for the file system root while a
// test runs: KORVAN_ROOT names it, and it is removed afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvan::test {

class FileTree {
  public:
    FileTree();
    // Under `base` instead of the temporary directory (a memory file system
    // for trees of many thousand entries, say).
    explicit FileTree(const std::filesystem::path &base);
    ~FileTree();
    FileTree(const FileTree &) = delete;
    FileTree &operator=(const FileTree &) = delete;

    const std::filesystem::path &root() const { return root_; }
    // `path` is absolute as the library names it ("/dev/sdb").
    std::filesystem::path at(std::string_view path) const;
    void file(std::string_view path, std::string_view text = "");
    void directory(std::string_view path);
    void link(std::string_view path, std::string_view target);
    // A FIFO (named pipe).
    void fifo(std::string_view path);
    // A block or character node; false when the process may not make one.
    bool node(std::string_view path, bool block, uint32_t major, uint32_t minor);
    // The entry names of a directory in the order the file system lists them.
    std::vector<std::string> listing(std::string_view path) const;

  private:
    std::filesystem::path root_;
    std::string previousRoot_;
    bool hadRoot_ = false;
};

// A tree in a memory file system (/dev/shm), as /sys and /dev are, where the
// system has one; else in the temporary directory. For trees of many
// thousand entries, which a disk makes slow to lay out and remove.
std::unique_ptr<FileTree> memoryFileTree();

// Skips the running test, with the reason, when device nodes cannot be made.
#define KORVAN_REQUIRE_NODE(tree, ...)                                                                 \
    do {                                                                                               \
        if (!(tree).node(__VA_ARGS__))                                                                 \
            GTEST_SKIP() << "device nodes cannot be created here (needs the right to create device " \
                            "nodes, as root has)";                                                     \
    } while (0)

} // namespace korvan::test
