// A driver configuration file of 100,000 binding lines, edited through the
// entry points: a binding added, one removed, all of one adapter removed;
// every other line stays as it was, in its place.
#include <sstream>
#include <string>
#include <vector>

#include "bindings/binding_fixture.h"
#include "support/scale_worlds.h"

namespace korvan::test {
namespace {

constexpr std::size_t kLines = 100000;
constexpr uint32_t kInstance = 1;

std::vector<std::string> linesOf(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The lines of `text` without those that hold `word`.
std::vector<std::string> without(const std::string &text, const std::string &word) {
    std::vector<std::string> kept;
    for (auto &line : linesOf(text))
        if (line.find(word) == std::string::npos)
            kept.push_back(std::move(line));
    return kept;
}

class LargeConfig : public BindingTest {
  protected:
    void SetUp() override {
        BindingTest::SetUp();
        root_.writeConfig(before_);
        startAdapter(kInstance);
    }
    const std::string before_ = bindingConfig(kLines);
};

TEST_F(LargeConfig, ABindingIsAddedAndNothingElseMoves) {
    Request r(1);
    setEntry(r[0], HBA_BIND_TO_WWPN, "5a00000000000001", 254);
    ASSERT_EQ(setBindings(r), HBA_STATUS_OK);
    EXPECT_EQ(r[0].status, HBA_STATUS_OK);
    std::string after = text();
    EXPECT_EQ(linesOf(after).size(), linesOf(before_).size() + 1);
    EXPECT_EQ(without(after, "5a00000000000001:ravn1t254"), linesOf(before_));
}

TEST_F(LargeConfig, OneBindingIsRemovedAndNothingElseMoves) {
    Request r(1);
    setEntry(r[0], HBA_BIND_TO_WWPN, "2000000000000001", 1);
    ASSERT_EQ(removeBindings(r), HBA_STATUS_OK);
    EXPECT_EQ(r[0].status, HBA_STATUS_OK);
    std::string after = text();
    EXPECT_EQ(linesOf(after).size(), linesOf(before_).size() - 1);
    EXPECT_EQ(linesOf(after), without(before_, "2000000000000001:ravn1t1\""));
}

TEST_F(LargeConfig, AllBindingsOfTheAdapterGoAndTheOthersStay) {
    ASSERT_EQ(removeAll(), HBA_STATUS_OK);
    std::string after = text();
    EXPECT_EQ(linesOf(after).size(), linesOf(before_).size() - kLines / 10);
    EXPECT_EQ(linesOf(after), without(before_, ":ravn1t"));
}

} // namespace
} // namespace korvan::test
