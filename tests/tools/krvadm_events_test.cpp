// krvadm events and krvadm sim link: a link change made by one process
// reaches the event listener of another.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/process.h"

namespace {

namespace fs = std::filesystem;

using korvan::test::Outcome;
using korvan::test::runCommand;
using korvan::test::shellQuoted;

class KrvadmEvents : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/krvadm-events-wire-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        wire_ = pattern;
    }
    void TearDown() override { fs::remove_all(wire_); }

    // krvadm in the built-in world, on this test's own event wire.
    Outcome krvadm(const std::string &args) {
        return runCommand(shellQuoted(KRVADM_PATH) + " " + args, environment());
    }

    std::string environment() const {
        return "env -u PQD_SIM_WORLD PQD_SIM_WIRE=" + shellQuoted(wire_.string());
    }

    fs::path wire_;
};

// krvadm events running beside the test: its standard error is read as it
// comes, its standard output kept in a file.
class Listener {
  public:
    Listener(const std::string &environment, const std::string &args, const fs::path &out) : out_(out) {
        std::string line = environment + " " + shellQuoted(KRVADM_PATH) + " " + args + " 2>&1 >" +
                           shellQuoted(out.string());
        pipe_ = popen(line.c_str(), "r");
    }
    ~Listener() { (void)finish(); }

    // Reads standard error until krvadm says it listens; false if it ended.
    bool listening() {
        char line[512];
        while (pipe_ && std::fgets(line, sizeof line, pipe_)) {
            err_ += line;
            if (err_.find("listening for port events") != std::string::npos)
                return true;
        }
        return false;
    }

    Outcome finish() {
        Outcome o;
        if (!pipe_)
            return o;
        char line[512];
        while (std::fgets(line, sizeof line, pipe_))
            err_ += line;
        int status = pclose(pipe_);
        pipe_ = nullptr;
        o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        o.err = err_;
        std::ifstream in(out_);
        std::ostringstream text;
        text << in.rdbuf();
        o.out = text.str();
        return o;
    }

  private:
    fs::path out_;
    FILE *pipe_ = nullptr;
    std::string err_;
};

TEST_F(KrvadmEvents, ALinkChangeFromOneProcessIsShownByAnother) {
    Listener listener(environment(), "--json events Korvan-KV8200-2 --count 2 --timeout 30", wire_ / "events.out");
    ASSERT_TRUE(listener.listening()) << listener.finish().err;
    Outcome down = krvadm("--json sim link 1 0 down");
    Outcome up = krvadm("sim link 1 0 up");
    Outcome events = listener.finish();

    ASSERT_EQ(down.exitCode, 0) << down.err;
    EXPECT_EQ(nlohmann::json::parse(down.out)["processes_reached"], 1);
    ASSERT_EQ(up.exitCode, 0) << up.err;

    ASSERT_EQ(events.exitCode, 0) << events.err;
    std::istringstream lines(events.out);
    std::vector<nlohmann::json> shown;
    for (std::string line; std::getline(lines, line);)
        shown.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(shown.size(), 2u) << events.out;
    EXPECT_EQ(shown[0]["event"], "port_offline");
    EXPECT_EQ(shown[1]["event"], "port_online");
    for (const auto &event : shown) {
        EXPECT_EQ(event["port_wwn"], "100000e08b200002");
        EXPECT_TRUE(event["time"].get<std::string>().ends_with("Z")) << event;
    }
    EXPECT_NE(events.err.find("listening for port events on Korvan-KV8200-2"), std::string::npos) << events.err;
}

TEST_F(KrvadmEvents, ALinkChangeNobodyHearsSaysSo) {
    Outcome run = krvadm("--json sim link 1 0 down");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(nlohmann::json::parse(run.out)["processes_reached"], 0);
    EXPECT_NE(run.err.find("no process listens"), std::string::npos) << run.err;
}

TEST_F(KrvadmEvents, TooFewEventsBeforeTheTimeoutIsAFailure) {
    Outcome run = krvadm("events 1 --count 1 --timeout 0.05");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("0 of 1 port events before the timeout"), std::string::npos) << run.err;
}

struct BadEventsLine {
    const char *args;
    int exitCode;
    const char *message;
};

class KrvadmEventsRefuses : public KrvadmEvents, public ::testing::WithParamInterface<BadEventsLine> {};

TEST_P(KrvadmEventsRefuses, WithAMessageOnStandardError) {
    Outcome run = krvadm(GetParam().args);
    EXPECT_EQ(run.exitCode, GetParam().exitCode);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, KrvadmEventsRefuses,
    ::testing::Values(BadEventsLine{"events 0 --timeout 5", 1, "a driver of generation 8 or later is needed"},
                      BadEventsLine{"events 9", 1, "no adapter 9"},
                      BadEventsLine{"events 1 --count 0", 2, "--count"},
                      BadEventsLine{"events 1 --timeout -1", 2, "--timeout"},
                      BadEventsLine{"sim link 1 5 down", 1, "no adapter 1 port 5"},
                      BadEventsLine{"sim link 7 0 down", 1, "no adapter 7"},
                      BadEventsLine{"sim link 1 0 sideways", 2, "sideways"},
                      BadEventsLine{"sim link 1", 2, "PORT"}));

} // namespace
