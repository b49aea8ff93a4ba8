// A process of its own on the simulated adapters, for the tests of the
// state they share: it runs the actions named on its command line one
// after another, each a word and its numbers, and prints what each reading
// action reads, one line each.
//
//   link A P up|down        the port's link (pqdsim_set_link)
//   add-target A P WWN      a target port joins the port's fabric
//   traffic A P N           N exchanges on the port, one call each
//   stats A P               the port's frames sent
//   reset-stats A           the first port's counters reset (mailbox 0x0E)
//   write A ADDRESS VALUE   a word of adapter memory
//   read A ADDRESS          it
//   steps N A ADDRESS       writes 1, 2, ... N over the 8 KB from ADDRESS,
//                           printing each number once it is written
//   region A R              configuration region R in hexadecimal
//   set-rnid A UNIT         the adapter's RNID unit type
//   rnid A                  it
//   post-event A CODE       an event into the adapter's event buffer
//   events A                the events taken out of the buffer
//   environment A E         SetBrdEnv
//   board A                 the board environment
//   kill-at N               dies at the nth coming write of the state
//
// Exit status 0, or 2 for a line it does not understand, 1 for a call that
// failed. The library is opened (InitDiagEnv) before the first action that
// is not kill-at.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pqd/pqd.h"
#include "pqdsim/control.h"

namespace {

using Args = std::vector<unsigned long long>;

struct Action {
    std::size_t numbers; // how many numbers follow the word
    std::size_t words;   // and how many words after them
    std::function<bool(const Args &, const std::vector<std::string> &)> run;
};

constexpr uint32_t kMailboxSize = 480;
constexpr std::size_t kStepWords = 2048; // each step writes 8 KB, several pages of memory
constexpr uint8_t kReadStatus = 0x0E;
constexpr uint32_t kClearCounters = 0x80000000u;

uint32_t u32(unsigned long long v) { return static_cast<uint32_t>(v); }

bool print(unsigned long long value) { return std::printf("%llu\n", value) > 0 && std::fflush(stdout) == 0; }

bool resetStatistics(uint32_t adapter) {
    uint8_t record[kMailboxSize] = {};
    record[2] = kReadStatus;
    record[4] = static_cast<uint8_t>(kClearCounters >> 24);
    return IssueMbox(adapter, record, 8, 92) == 0;
}

const std::map<std::string, Action> &actions() {
    static const std::map<std::string, Action> table = {
        {"link", {2, 1, [](const Args &a, const auto &words) {
             return pqdsim_set_link(u32(a[0]), u32(a[1]), words.at(0) == "up") >= 0;
         }}},
        {"add-target", {2, 1, [](const Args &a, const auto &words) {
             return pqdsim_add_target(u32(a[0]), u32(a[1]), words.at(0).c_str(), words.at(0).c_str(), 0x010900) > 0;
         }}},
        {"traffic", {3, 0, [](const Args &a, const auto &) {
             for (unsigned long long i = 0; i < a[2]; ++i)
                 if (pqdsim_add_traffic(u32(a[0]), u32(a[1]), 1, 64) != 0)
                     return false;
             return true;
         }}},
        {"stats", {2, 0, [](const Args &a, const auto &) {
             HBA_PORTSTATISTICS s{};
             return GetPortStatistics(u32(a[0]), u32(a[1]), &s) == HBA_STATUS_OK &&
                    print(static_cast<unsigned long long>(s.TxFrames));
         }}},
        {"reset-stats", {1, 0, [](const Args &a, const auto &) { return resetStatistics(u32(a[0])); }}},
        {"write", {3, 0, [](const Args &a, const auto &) {
             uint32_t value = u32(a[2]);
             return pqdsim_write_memory(u32(a[0]), u32(a[1]), &value, sizeof value) == 0;
         }}},
        {"read", {2, 0, [](const Args &a, const auto &) {
             uint32_t value = 0;
             return pqdsim_read_memory(u32(a[0]), u32(a[1]), &value, sizeof value) == 0 && print(value);
         }}},
        {"steps", {3, 0, [](const Args &a, const auto &) {
             std::vector<uint32_t> block(kStepWords);
             for (uint32_t i = 1; i <= a[0]; ++i) {
                 std::fill(block.begin(), block.end(), i);
                 if (pqdsim_write_memory(u32(a[1]), u32(a[2]), block.data(), block.size() * 4) != 0 || !print(i))
                     return false;
             }
             return true;
         }}},
        {"region", {2, 0, [](const Args &a, const auto &) {
             uint8_t bytes[128] = {};
             long size = pqdsim_config_region(u32(a[0]), u32(a[1]), bytes, sizeof bytes);
             for (long i = 0; i < size; ++i)
                 std::printf("%02x", bytes[i]);
             return size > 0 && std::printf("\n") > 0;
         }}},
        {"set-rnid", {2, 0, [](const Args &a, const auto &) {
             HBA_MGMTINFO info{};
             info.unittype = u32(a[1]);
             return SetRNIDMgmtInfo(u32(a[0]), &info) == HBA_STATUS_OK;
         }}},
        {"rnid", {1, 0, [](const Args &a, const auto &) {
             HBA_MGMTINFO info{};
             return GetRNIDMgmtInfo(u32(a[0]), &info) == HBA_STATUS_OK && print(info.unittype);
         }}},
        {"post-event", {2, 0, [](const Args &a, const auto &) {
             return pqdsim_post_event(u32(a[0]), u32(a[1]), nullptr) == 0;
         }}},
        {"events", {1, 0, [](const Args &a, const auto &) {
             HBA_EVENTINFO events[64];
             HBA_UINT32 count = 64;
             return GetEventBuffer(u32(a[0]), events, &count) == HBA_STATUS_OK && print(count);
         }}},
        {"environment", {2, 0, [](const Args &a, const auto &) {
             SetBrdEnv(u32(a[0]), u32(a[1]));
             return true;
         }}},
        {"board", {1, 0, [](const Args &a, const auto &) {
             pqdsim_board board{};
             return pqdsim_board_state(u32(a[0]), &board) == 0 && print(board.environment);
         }}},
        {"kill-at", {1, 0, [](const Args &a, const auto &) {
             pqdsim_kill_at_state_write(u32(a[0]));
             return true;
         }}},
    };
    return table;
}

} // namespace

int main(int argc, char **argv) {
    bool opened = false;
    for (int i = 1; i < argc;) {
        auto found = actions().find(argv[i++]);
        if (found == actions().end())
            return 2;
        const Action &action = found->second;
        // A fault armed first falls on the writes of the state's beginning too.
        if (!opened && found->first != "kill-at")
            opened = (InitDiagEnv(nullptr), true);
        if (static_cast<std::size_t>(argc - i) < action.numbers + action.words)
            return 2;
        Args numbers;
        for (std::size_t n = 0; n < action.numbers; ++n)
            numbers.push_back(std::strtoull(argv[i++], nullptr, 0));
        std::vector<std::string> words(argv + i, argv + i + action.words);
        i += static_cast<int>(action.words);
        if (!action.run(numbers, words))
            return 1;
    }
    FreeDiagEnv();
    return 0;
}
