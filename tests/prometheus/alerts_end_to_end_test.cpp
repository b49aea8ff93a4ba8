// The shipped alerting rules end to end: the simulated adapters, krvadm
// metrics writing the textfile, a real prometheus-node-exporter serving it
// and a real Prometheus server scraping it every second with the rules
// (their "for:" shortened to a second), all on loopback. A link taken down
// with a loss of sync makes KorvanFcPortLinkDown and KorvanFcLinkErrorsRising
// fire in the server's API; the link coming back clears the first.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <filesystem>
#include <iostream>
#include <regex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/krvadm.h"
#include "support/loopback_server.h"
#include "support/process.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

using korvan::test::freeLoopbackPort;
using korvan::test::krvadm;
using korvan::test::LoopbackServer;
using korvan::test::Outcome;
using korvan::test::readText;
using korvan::test::runCommand;
using korvan::test::ScratchDir;
using korvan::test::shellQuoted;
using korvan::test::writeText;
using Clock = std::chrono::steady_clock;

const fs::path kRules = fs::path(KORVAN_SOURCE_DIR) / "packaging" / "prometheus" / "korvan-fc-alerts.yml";
// Also bounds the wait for the first scrape. One change passes through a rewrite (0.3 s), a scrape
// (1 s), an evaluation (1 s) and the shortened "for:" (1 s), so about 3.3 s of the 12 go to those
// delays alone.
constexpr auto kStepWait = std::chrono::seconds(12); // for each alert to fire or clear
constexpr auto kRewrite = std::chrono::milliseconds(300);

// The name goes into the shell command unquoted, so pass plain program names only.
bool have(const std::string &program) { return runCommand("command -v " + program).exitCode == 0; }

// The shipped rules with every "for:" a second, for a test that cannot wait
// minutes.
std::string quickRules() {
    // The pattern takes one number and one unit: "for: 5m" becomes "for: 1s". Expressions and
    // labels stay as shipped, so the test still judges the real conditions.
    return std::regex_replace(readText(kRules), std::regex(R"(for: [0-9]+[smhd])"), "for: 1s");
}

// Holds one simulated adapter with one port, and the steps that carry its state to Prometheus:
// writeMetrics() refreshes the textfile, alerts() reads what the server made of it, and until()
// repeats the two. The servers themselves belong to the test body.
class AlertsEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!have("prometheus") || !have("prometheus-node-exporter"))
            GTEST_SKIP() << "prometheus and prometheus-node-exporter are not installed (Debian packages of those names)";
        fs::create_directories(dir_ / "textfiles");
        fs::create_directories(dir_ / "state");
        // One port under steady load is enough: alerts() keys by name alone, so more ports could
        // hide behind each other there.
        writeText(dir_ / "world.json", R"({"adapters": [{"model": "KV8200", "serial_number": "KV82E0001",
            "node_wwn": "20:00:00:e0:8b:00:00:01", "driver_version": "8.1.2", "pci_id": "0xF7001AC7",
            "ports": [{"port_wwn": "10:00:00:e0:8b:00:00:01", "load": {"tx_frames": 500, "tx_bytes": 1000000,
            "rx_frames": 500, "rx_bytes": 1000000}}]}]})");
        // Shell assignments put before each krvadm command. All the calls must share them, since
        // the state directory is how a "sim link" command reaches the next metrics run. The paths
        // are quoted because a shell reads this string.
        env_ = "PQD_SIM_WORLD=" + shellQuoted((dir_ / "world.json").string()) +
               " PQD_SIM_STATE=" + shellQuoted((dir_ / "state").string());
        writeText(dir_ / "rules.yml", quickRules());
    }

    void writeMetrics() {
        // A failed assertion here leaves only this function, not the caller; until() would go on
        // with its next round, and the test still ends as failed.
        Outcome run = krvadm("metrics --output " + shellQuoted((dir_ / "textfiles" / "korvan.prom").string()), env_);
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }

    // The names and states of the alerts the server holds now.
    std::map<std::string, std::string> alerts(int port) {
        std::map<std::string, std::string> out;
        auto body = korvan::test::httpGet(port, "/api/v1/alerts");
        // No answer and no alerts both come out as an empty map.
        if (!body)
            return out;
        // A body that is not JSON, or lacks data.alerts, throws and so fails the test.
        const auto answer = nlohmann::json::parse(*body);
        // Pending alerts are listed as well as firing ones. Alerts of the same name with different
        // labels share one entry, and the last in the answer stays.
        for (const auto &a : answer.at("data").at("alerts"))
            out[a["labels"]["alertname"].get<std::string>()] = a["state"].get<std::string>();
        return out;
    }

    // Rewrites the metrics until `done` holds of the server's alerts; how
    // long it took, nothing when it never held.
    template <typename Done> std::optional<double> until(int port, Done done) {
        auto start = Clock::now();
        // The limit is checked only between rounds, so a round begun just before it still finishes
        // and may succeed.
        while (Clock::now() - start < kStepWait) {
            // The textfile is a snapshot: without a new one each round, Prometheus would keep
            // scraping the old link state and counters.
            writeMetrics();
            auto now = alerts(port);
            if (done(now))
                return std::chrono::duration<double>(Clock::now() - start).count();
            std::this_thread::sleep_for(kRewrite);
        }
        return std::nullopt;
    }

    ScratchDir dir_;
    std::string env_;
};

TEST_F(AlertsEndToEnd, ALinkDownFiresInPrometheusAndClearsWhenItComesBack) {
    int exporterPort = freeLoopbackPort(), serverPort = freeLoopbackPort();
    ASSERT_GT(exporterPort, 0);
    // Written before the exporter starts, so that its first answer can already hold the port.
    writeMetrics();
    // With the default collectors off, the exporter serves the textfile and not this machine's own
    // metrics.
    LoopbackServer exporter({"prometheus-node-exporter", "--web.listen-address=127.0.0.1:" + std::to_string(exporterPort),
                             "--collector.disable-defaults", "--collector.textfile",
                             "--collector.textfile.directory=" + (dir_ / "textfiles").string()},
                            dir_ / "exporter.log");
    if (!exporter.get(exporterPort, "/metrics"))
        GTEST_SKIP() << "prometheus-node-exporter did not start here: " << readText(dir_ / "exporter.log");
    writeText(dir_ / "prometheus.yml", "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                                       "rule_files:\n  - " + (dir_ / "rules.yml").string() + "\n"
                                       "scrape_configs:\n  - job_name: node\n    static_configs:\n"
                                       "      - targets: ['127.0.0.1:" + std::to_string(exporterPort) + "']\n");
    LoopbackServer server({"prometheus", "--config.file=" + (dir_ / "prometheus.yml").string(),
                           "--storage.tsdb.path=" + (dir_ / "data").string(),
                           "--web.listen-address=127.0.0.1:" + std::to_string(serverPort)},
                          dir_ / "prometheus.log");
    if (!server.get(serverPort, "/-/ready", 15))
        GTEST_SKIP() << "prometheus did not start here: " << readText(dir_ / "prometheus.log");

    // A sample reads like "value":[1700000000.1,"1"]. The timestamp varies, so the text on either
    // side of it is looked for separately; an empty result has no "value" at all.
    auto portUp = [&] {
        auto body = korvan::test::httpGet(serverPort, "/api/v1/query?query=korvan_fc_port_up");
        return body && body->find(R"("value":[)") != std::string::npos && body->find(R"(,"1"])") != std::string::npos;
    };
    // A ready server may not have scraped yet. Seeing the port up first gives a baseline, so that
    // what fires later comes from the link command.
    auto start = Clock::now();
    while (!portUp() && Clock::now() - start < kStepWait) {
        writeMetrics();
        std::this_thread::sleep_for(kRewrite);
    }
    ASSERT_TRUE(portUp()) << "Prometheus never scraped the port online: " << readText(dir_ / "prometheus.log");
    // An empty map rules out pending alerts too.
    EXPECT_TRUE(alerts(serverPort).empty()) << "nothing fires while all is well";

    ASSERT_EQ(krvadm("sim link 0 0 down --cause loss-of-sync", env_).exitCode, 0);
    // Both must be firing in the same answer; pending is not enough. count() comes first because
    // at() throws on a missing name.
    auto fired = until(serverPort, [](const auto &a) {
        return a.count("KorvanFcPortLinkDown") && a.at("KorvanFcPortLinkDown") == "firing" &&
               a.count("KorvanFcLinkErrorsRising") && a.at("KorvanFcLinkErrorsRising") == "firing";
    });
    ASSERT_TRUE(fired) << "the link down and the errors did not fire: "
                       << korvan::test::httpGet(serverPort, "/api/v1/alerts").value_or("(no answer)") << "\n"
                       << korvan::test::httpGet(serverPort, "/api/v1/rules").value_or("(no answer)");
    // Asks afresh, and a pending alert would count as held here too: a link down must not look
    // like a sick adapter or stale metrics.
    auto held = alerts(serverPort);
    EXPECT_FALSE(held.count("KorvanFcAdapterNotHealthy"));
    EXPECT_FALSE(held.count("KorvanFcMetricsStale"));

    ASSERT_EQ(krvadm("sim link 0 0 up", env_).exitCode, 0);
    // The alert must be gone from the list, not merely back to pending. KorvanFcLinkErrorsRising
    // is not waited for.
    auto cleared = until(serverPort, [](const auto &a) { return !a.count("KorvanFcPortLinkDown"); });
    ASSERT_TRUE(cleared) << "KorvanFcPortLinkDown did not clear when the link came back";
    // Both optionals hold a value here because the assertions above end the test otherwise. The
    // times start after the krvadm command has returned.
    std::cout << "link down: both alerts firing after " << *fired << " s; link up: cleared after " << *cleared
              << " s\n";
}

} // namespace
