/*
 * Makes a fresh directory, points KORVAN_ROOT at it, and fills it with files, links, FIFOs and
 * device nodes. The methods that take a path resolve it with at(), and those that create an entry
 * make its parent directories too. The destructor puts back the previous KORVAN_ROOT before it
 * removes the tree, so trees that nest must end in reverse order of their creation.
 */
#include "support/file_tree.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace korvan::test {

namespace fs = std::filesystem;

FileTree::FileTree() : FileTree(fs::temp_directory_path()) {}

FileTree::FileTree(const fs::path &base) {
    std::string pattern = (base / "korvan-root-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary directory");
    root_ = pattern;
    // The old value is copied because setenv below may invalidate the pointer from getenv;
    // hadRoot_ tells an unset variable from an empty one.
    if (const char *previous = std::getenv("KORVAN_ROOT")) {
        hadRoot_ = true;
        previousRoot_ = previous;
    }
    setenv("KORVAN_ROOT", root_.c_str(), 1);
}

std::unique_ptr<FileTree> memoryFileTree() {
    const fs::path memory = "/dev/shm";
    return access(memory.c_str(), W_OK) == 0 ? std::make_unique<FileTree>(memory) : std::make_unique<FileTree>();
}

FileTree::~FileTree() {
    if (hadRoot_)
        setenv("KORVAN_ROOT", previousRoot_.c_str(), 1);
    else
        unsetenv("KORVAN_ROOT");
    // A destructor must not throw, so a failed removal goes unreported.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

fs::path FileTree::at(std::string_view path) const {
    // Joining an absolute path would discard root_, so leading slashes go: /dev/sdb becomes
    // dev/sdb.
    while (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    return root_ / path;
}

void FileTree::file(std::string_view path, std::string_view text) {
    fs::path p = at(path);
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

void FileTree::directory(std::string_view path) { fs::create_directories(at(path)); }

void FileTree::link(std::string_view path, std::string_view target) {
    fs::path p = at(path);
    fs::create_directories(p.parent_path());
    // The target is stored as given, not mapped under the root, and need not exist.
    fs::create_symlink(target, p);
}

void FileTree::fifo(std::string_view path) {
    fs::path p = at(path);
    fs::create_directories(p.parent_path());
    if (mkfifo(p.c_str(), 0600) != 0)
        throw std::runtime_error("cannot make a FIFO at " + p.string());
}

bool FileTree::node(std::string_view path, bool block, uint32_t major, uint32_t minor) {
    fs::path p = at(path);
    fs::create_directories(p.parent_path());
    mode_t type = block ? S_IFBLK : S_IFCHR;
    return mknod(p.c_str(), type | 0600, makedev(major, minor)) == 0;
}

std::vector<std::string> FileTree::listing(std::string_view path) const {
    std::vector<std::string> names;
    DIR *d = opendir(at(path).c_str());
    if (!d)
        return names;
    while (const dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(d);
    return names;
}

} // namespace korvan::test
