// The shared object exports exactly what our public headers declare: every
// declared function and data object is a defined dynamic symbol, and every
// plain (unmangled) symbol it defines is declared in a header.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, which then declares no names.
std::string readFile(const fs::path &p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string withoutComments(std::string text) {
    // The lazy match ends at the first closing mark, so code between two comments survives, and
    // [\s\S] lets a comment span lines. A space takes its place so that the words on either side
    // do not run together.
    text = std::regex_replace(text, std::regex(R"(/\*[\s\S]*?\*/)"), " ");
    return std::regex_replace(text, std::regex(R"(//[^\n]*)"), " ");
}

// Names of functions and data objects the library's own headers declare.
std::set<std::string> declaredNames() {
    std::set<std::string> names;
    // Matches a name, a parameter list and a semicolon, so functions with a body are not taken.
    // The inner group allows one level of nested parentheses: in "int f(void (*cb)(int));" it
    // passes over (*cb) and (int) and captures f.
    const std::regex function(R"((?:^|[;}{\s\*])([A-Za-z_][A-Za-z0-9_]*)\s*\([^()]*(?:\([^()]*\)[^()]*)*\)\s*;)");
    // Captures the last name before the semicolon, with array bounds skipped, so "extern int
    // a[4];" gives a. Quotes, braces and parentheses are excluded, which keeps out extern "C"
    // blocks and functions.
    const std::regex data(R"(\bextern\s+[^;(){}"]*?\b([A-Za-z_][A-Za-z0-9_]*)\s*(?:\[[^\]]*\])*\s*;)");
    for (const auto &entry : fs::directory_iterator(fs::path(KORVAN_SOURCE_DIR) / "include" / "korvan")) {
        std::string text = withoutComments(readFile(entry.path()));
        // Drop preprocessor lines and typedefs (function pointer types).
        text = std::regex_replace(text, std::regex(R"(#[^\n]*)"), " ");
        text = std::regex_replace(text, std::regex(R"(typedef[^;]*;)"), " ");
        for (std::sregex_iterator it(text.begin(), text.end(), function), end; it != end; ++it)
            names.insert((*it)[1]);
        for (std::sregex_iterator it(text.begin(), text.end(), data), end; it != end; ++it)
            names.insert((*it)[1]);
    }
    return names;
}

std::set<std::string> definedSymbols() {
    std::set<std::string> symbols;
    // Lists the dynamic symbol table without undefined entries, so names the library merely
    // imports do not count as exports.
    std::string command = std::string("nm -D --defined-only ") + KORVAN_LIBRARY_PATH;
    // The pipe is closed by pclose when the function returns. If popen fails the pointer is null,
    // the loop does not run and the result is empty.
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
    std::array<char, 1024> line;
    while (pipe && fgets(line.data(), line.size(), pipe.get())) {
        std::istringstream fields(line.data());
        std::string address, type, name;
        // Lines without three fields are skipped. A version suffix is cut off, so "name@@V1"
        // becomes "name", and without an @ the whole name is kept.
        if (fields >> address >> type >> name)
            symbols.insert(name.substr(0, name.find('@')));
    }
    return symbols;
}

TEST(ExportedNames, EveryDeclaredNameIsExported) {
    auto declared = declaredNames();
    auto defined = definedSymbols();
    ASSERT_FALSE(defined.empty()) << "nm found no symbols in " << KORVAN_LIBRARY_PATH;
    // Known functions and data objects guard the scan itself. If the patterns stopped matching,
    // the loop below would have few names to check and would pass without proving anything.
    for (const char *known : {"HBA_RegisterLibraryV2", "AdapterNum", "sniaAdapters", "gErrorData"})
        ASSERT_TRUE(declared.count(known)) << "header scan missed " << known;
    for (const auto &name : declared)
        EXPECT_TRUE(defined.count(name)) << name << " is declared but not exported";
}

// The reverse of the test above: a symbol that slips out of the library without a declaration in a
// header fails here.
TEST(ExportedNames, EveryPlainSymbolIsDeclared) {
    auto declared = declaredNames();
    // The linker and the C runtime define these names, and they have no place in a header.
    const std::set<std::string> runtime = {"_init", "_fini", "_edata", "_end", "__bss_start"};
    for (const auto &name : definedSymbols()) {
        if (name.rfind("_Z", 0) == 0 || name.rfind("__", 0) == 0 || runtime.count(name))
            continue; // C++ internals, linker and sanitizer symbols
        EXPECT_TRUE(declared.count(name)) << name << " is exported but declared in no header";
    }
}

} // namespace
