// The binding fuzz target's invariants over every broken input of data/bad
// and every golden input (its own seeds run with the other fuzz seeds): each
// file is read and edited by every binding operation, and no binding may
// disappear.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "bindings_check.h"
#include "support/config_root.h"

namespace korvan::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> inputs() {
    std::vector<std::string> files;
    for (fs::path dir : {fs::path(KORVAN_TESTS_DIR) / "bindings" / "data" / "bad",
                         fs::path(KORVAN_TESTS_DIR) / "bindings" / "data"})
        for (const auto &entry : fs::directory_iterator(dir))
            if (entry.is_regular_file() && entry.path().extension() != ".expected")
                files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

class Invariants : public ::testing::TestWithParam<std::string> {
  protected:
    fuzz::CheckerAdapter adapter_;
    ConfigRoot root_;
};

TEST_P(Invariants, HoldForEveryOperation) {
    fuzz::DiskPlace place(root_.path("/"));
    fuzz::Checker checker(place, [](const std::string &what) { ADD_FAILURE() << what; });
    checker.run(readText(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Files, Invariants, ::testing::ValuesIn(inputs()), [](const auto &info) {
    fs::path p(info.param);
    std::string name = p.parent_path().filename().string() + "_" + p.filename().string();
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
});

TEST(InvariantInputs, IncludeTheBrokenInputs) {
    auto files = inputs();
    EXPECT_TRUE(std::any_of(files.begin(), files.end(), [](const auto &f) { return f.find("/data/bad/") != std::string::npos; }));
}

} // namespace
} // namespace korvan::test
