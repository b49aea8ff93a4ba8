// `cmake --install` of this build into a staging directory (DESTDIR), and a
// management tool built against the staged headers and pkg-config file; and a
// tree configured for the maker's libpqd.so.4, which builds no simulator.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/process.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

using korvan::test::Outcome;
using korvan::test::readText;
using korvan::test::runCommand;
using korvan::test::ScratchDir;
using korvan::test::shellQuoted;
using korvan::test::writeText;

// One staged install per test: ctest runs the tests in parallel processes.
class StagedInstall : public ::testing::Test {
  protected:
    // DESTDIR is put in front of the absolute install paths. A fatal failure here keeps the test
    // body from running on a half-filled stage.
    void SetUp() override {
        Outcome install = runCommand("cmake --install " + shellQuoted(KORVAN_BINARY_DIR),
                                     "DESTDIR=" + shellQuoted(stage_.path().string()));
        ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
    }
    // relative_path() drops the leading slash: joining an absolute path with / would replace the
    // stage and point at the real system. With /usr, a stage /tmp/s gives /tmp/s/usr.
    fs::path prefix() const { return stage_.path() / fs::path(KORVAN_INSTALL_PREFIX).relative_path(); }
    fs::path at(const fs::path &relative) const { return prefix() / relative; }
    // KORVAN_INSTALL_LIBDIR has to be relative to the prefix, for the same reason.
    fs::path libdir() const { return at(KORVAN_INSTALL_LIBDIR); }

    ScratchDir stage_;
};

TEST_F(StagedInstall, PutsEverythingUnderTheStagingDirectory) {
    std::string soname = KORVAN_LIBRARY_SONAME;
    ASSERT_TRUE(fs::is_symlink(libdir() / soname)) << soname;
    // read_symlink gives the link's text unresolved, so it is joined to the directory. The chain
    // is libkorvanhbaapi.so to the soname to the real file.
    fs::path real = libdir() / fs::read_symlink(libdir() / soname);
    // is_regular_file follows links, so the second check is needed to rule out one more link.
    EXPECT_TRUE(fs::is_regular_file(real) && !fs::is_symlink(real)) << real;
    EXPECT_EQ(fs::read_symlink(libdir() / "libkorvanhbaapi.so"), soname);

    // The mask keeps the nine permission bits, which must be exactly 0644.
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read)
        << "a shared library is read, never run";

    EXPECT_TRUE(fs::is_symlink(libdir() / "libpqd.so.4"));
    EXPECT_TRUE(fs::is_regular_file(libdir() / fs::read_symlink(libdir() / "libpqd.so.4")));
    EXPECT_FALSE(fs::exists(libdir() / "libpqd.so")) << "the simulator installs no link for building against it";

    for (const char *tool : {"bin/krvadm", "sbin/korvan-hbaconf"})
        EXPECT_EQ(fs::status(at(tool)).permissions() & fs::perms::others_exec, fs::perms::others_exec) << tool;
    EXPECT_TRUE(fs::is_regular_file(libdir() / "pkgconfig" / "korvanhbaapi.pc"));
    // bash-completion looks a script up by the command's name, so the one script is installed
    // under both names.
    for (const char *tool : {"krvadm", "korvan-hbaconf"})
        EXPECT_EQ(readText(at(KORVAN_BASH_COMPLETION_DIR) / tool), readText(KORVAN_COMPLETION_SCRIPT)) << tool;
#ifdef KORVAN_MAN_DIR
    for (const auto &page : fs::directory_iterator(KORVAN_MAN_DIR))
        EXPECT_TRUE(fs::is_regular_file(at("share/man/man8") / page.path().filename())) << page.path().filename();
#endif
}

TEST_F(StagedInstall, PutsEveryPublicHeaderUnderTheIncludeSubdirectory) {
    // Sets make the comparison independent of the order in which directories are listed, and
    // equality finds surplus headers as well as absent ones. The family stays in the name so that
    // equal file names don't merge.
    std::set<std::string> source, staged;
    for (const char *family : {"korvan", "pqd"}) {
        for (const auto &h : fs::directory_iterator(fs::path(KORVAN_SOURCE_DIR) / "include" / family))
            source.insert(std::string(family) + "/" + h.path().filename().string());
        for (const auto &h : fs::directory_iterator(at("include/korvanhbaapi") / family))
            staged.insert(std::string(family) + "/" + h.path().filename().string());
    }
    EXPECT_EQ(staged, source);
    EXPECT_FALSE(fs::exists(at("include/korvan"))) << "headers belong in the subdirectory";
}

// The pkg-config file names the install prefix; a staged tree is used by
// giving pkg-config the staged prefix instead.
TEST_F(StagedInstall, AToolBuildsAgainstItWithPkgConfig) {
    std::string pc = readText(libdir() / "pkgconfig" / "korvanhbaapi.pc");
    // rfind with position 0 matches at the start only, so the prefix line must come first in the
    // file.
    EXPECT_EQ(pc.rfind("prefix=" + std::string(KORVAN_INSTALL_PREFIX) + "\n", 0), 0u) << pc;
    // These must be written in terms of prefix; otherwise redefining prefix for the staged tree
    // would leave them pointing at the real install.
    for (const char *variable : {"\nexec_prefix=${prefix}\n", "\nlibdir=${exec_prefix}/", "\nincludedir=${prefix}/"})
        EXPECT_NE(pc.find(variable), std::string::npos) << variable << " in " << pc;
    ScratchDir work;
    // A C source, built below as C99 with -Werror, so the public header has to compile as plain C
    // without warnings. Its include path works only if the -I flag ends at the korvanhbaapi
    // subdirectory.
    writeText(work / "tool.c", "#include <stdio.h>\n#include \"korvan/frame.h\"\n"
                               "int main(void) { printf(\"%u\\n\", (unsigned)KORVAN_GetVersion()); return 0; }\n");
    std::string env = "PKG_CONFIG_PATH=" + shellQuoted((libdir() / "pkgconfig").string());
    std::string pkgConfig = "pkg-config --define-variable=prefix=" + shellQuoted(prefix().string()) + " korvanhbaapi";
    Outcome flags = runCommand(pkgConfig + " --cflags --libs", env);
    ASSERT_EQ(flags.exitCode, 0) << flags.err;
    EXPECT_NE(flags.out.find("-I" + at("include/korvanhbaapi").string()), std::string::npos) << flags.out;
    EXPECT_NE(flags.out.find("-L" + libdir().string()), std::string::npos) << flags.out;
    // The export is needed because $(pkg-config ...) is expanded by the shell itself: an
    // assignment placed before cc would reach cc alone. -rpath-link helps the linker find
    // libraries that the linked library needs in turn, and records no path in the tool.
    std::string build = "export " + env + "; cc -std=c99 -Wall -Werror -o " + shellQuoted((work / "tool").string()) + " " +
                        shellQuoted((work / "tool.c").string()) + " $(" + pkgConfig + " --cflags --libs)" +
                        " -Wl,-rpath-link," + shellQuoted(libdir().string());
    Outcome built = runCommand(build);
    ASSERT_EQ(built.exitCode, 0) << built.out << built.err;
    // No run path was recorded, so the loader has to be told where the staged libraries are.
    std::string runEnv = "LD_LIBRARY_PATH=" + shellQuoted(libdir().string());
#ifdef KORVAN_CLIENT_PRELOAD
    // Leak detection is off because a leak report would change the tool's exit code, which is
    // checked below.
    runEnv += " LD_PRELOAD=" + shellQuoted(KORVAN_CLIENT_PRELOAD) + " ASAN_OPTIONS=detect_leaks=0";
#endif
    Outcome ran = runCommand(shellQuoted((work / "tool").string()), runEnv);
    EXPECT_EQ(ran.exitCode, 0) << ran.err;
    EXPECT_EQ(ran.out, "1\n");
}

// Configured for the maker's library (here the simulator's file stands in for
// it): no simulator target, no test suite, nothing of the simulator installed
// or packaged.
TEST(SystemAdapterLibrary, BuildsNoSimulator) {
    ScratchDir tree;
    // Ninja is named because the target list is read with ninja -t below. The tree is only
    // configured, not built, so the checks read what configuring generates.
    std::string configure = "cmake -S " + shellQuoted(KORVAN_SOURCE_DIR) + " -B " + shellQuoted(tree.path().string()) +
                            " -G Ninja -DKORVAN_WITH_SIMULATOR=OFF -DKORVAN_MAN_PAGES=OFF -DKORVAN_PQD_LIBRARY=" +
                            shellQuoted(KORVAN_PQD_PATH);
    Outcome configured = runCommand(configure);
    ASSERT_EQ(configured.exitCode, 0) << configured.out << configured.err;
    EXPECT_NE(configured.out.find("the simulator is not built"), std::string::npos) << configured.out;
    Outcome targets = runCommand("ninja -C " + shellQuoted(tree.path().string()) + " -t targets all");
    ASSERT_EQ(targets.exitCode, 0) << targets.err;
    EXPECT_NE(targets.out.find("\nkorvanhbaapi: phony"), std::string::npos);
    EXPECT_NE(targets.out.find("\nkrvadm: phony"), std::string::npos);
    // The leading newline ties the match to the start of a line; without it a longer target name
    // ending in pqd would match too.
    EXPECT_EQ(targets.out.find("\npqd: phony"), std::string::npos) << targets.out;
    EXPECT_EQ(targets.out.find("korvan_tests"), std::string::npos);
    std::string packages = readText(tree / "packaging" / "packages");
    EXPECT_NE(packages.find("libkorvanhbaapi1\n"), std::string::npos) << packages;
    EXPECT_EQ(packages.find("libpqd4-sim"), std::string::npos) << packages;
    // A shlibs.local line names library, version and package, so packages linked against
    // libpqd.so.4 will depend on libpqd4.
    EXPECT_NE(readText(tree / "packaging" / "debian" / "shlibs.local").find("\nlibpqd 4 libpqd4\n"), std::string::npos);
    for (const auto &entry : fs::recursive_directory_iterator(tree.path())) {
        // CMake writes one such install script per directory, so each is read; a mention of libpqd
        // in any of them would mean that it gets installed.
        if (entry.path().filename() == "cmake_install.cmake") {
            EXPECT_EQ(readText(entry.path()).find("libpqd"), std::string::npos) << entry.path();
        }
    }

    // Runs after the walk above, as its build directory lies inside the same tree. A library path
    // that doesn't exist must stop the configuring, with the reason on stderr.
    Outcome missing = runCommand("cmake -S " + shellQuoted(KORVAN_SOURCE_DIR) + " -B " +
                                 shellQuoted((tree / "missing").string()) +
                                 " -G Ninja -DKORVAN_WITH_SIMULATOR=OFF -DKORVAN_PQD_LIBRARY=/nonexistent/libpqd.so.4");
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_NE(missing.err.find("needs the maker's libpqd.so.4"), std::string::npos) << missing.err;
}

} // namespace
