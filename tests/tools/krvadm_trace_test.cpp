// krvadm --trace: every call the tool makes into the library, on standard
// error with its arguments, its status in words and the time it took; the
// results on standard output stay as they are.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/krvadm.h"
#include "support/process.h"

namespace {

using korvan::test::krvadm;
using korvan::test::Outcome;

// Runs krvadm with --trace and turns its standard error back into names, arguments and results, so
// that the tests can look for single library calls. callsOf() does the parsing and checks the
// lines that are no trace, called() looks for one exact call, and listed() prints what was found
// when a check fails. The environment drops the variables that would choose another world or file
// root, since the expected names and handles belong to the built-in adapters.
constexpr const char *kBuiltIn = "env -u PQD_SIM_WORLD -u KORVAN_ROOT";
constexpr const char *kArrayOfAdapter0 = "50:06:01:61:41:e0:00:10";

// One traced call: "krvadm: trace: Name(arguments) = result [0.012 ms]".
const std::regex kTraceLine(R"(krvadm: trace: ([A-Za-z0-9]+)\((.*?)\)( = (.+))? \[[0-9]+\.[0-9]{3} ms\])");

// The result is empty for a call printed without one, such as CloseAdapter.
struct Call {
    std::string name, arguments, result;
};

std::vector<Call> callsOf(const std::string &err) {
    std::vector<Call> calls;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        // The whole line has to match. Group 3 is the optional part with the equals sign and group
        // 4 the result inside it; a group that took no part gives an empty string. Other lines are
        // allowed only as krvadm's own messages.
        if (std::regex_match(line, m, kTraceLine))
            calls.push_back({m[1], m[2], m[4]});
        else
            EXPECT_EQ(line.rfind("krvadm: ", 0), 0u) << line;
    }
    return calls;
}

// All three texts are compared in full, so an empty result finds only a call that was printed
// without one.
bool called(const std::vector<Call> &calls, const std::string &name, const std::string &arguments,
            const std::string &result) {
    for (const Call &c : calls)
        if (c.name == name && c.arguments == arguments && c.result == result)
            return true;
    return false;
}

std::string listed(const std::vector<Call> &calls) {
    std::string out;
    for (const Call &c : calls)
        out += c.name + "(" + c.arguments + ") = " + c.result + "\n";
    return out;
}

TEST(KrvadmTrace, PrintsEveryCallFromLoadToFree) {
    Outcome traced = krvadm("--trace ports 2", kBuiltIn);
    ASSERT_EQ(traced.exitCode, 0) << traced.err;
    EXPECT_EQ(traced.out, krvadm("ports 2", kBuiltIn).out) << "the results are as without the trace";
    auto calls = callsOf(traced.err);
    // This check is fatal because front() and back() below need a list that is not empty.
    ASSERT_GE(calls.size(), 6u) << traced.err;
    EXPECT_EQ(calls.front().name, "LoadLibrary");
    EXPECT_EQ(calls.front().result, "ok");
    EXPECT_EQ(calls.back().name, "FreeLibrary");
    EXPECT_TRUE(called(calls, "GetAdapterName", R"(2, "Korvan-KV9402-3")", "ok")) << listed(calls);
    // The trace prints handles in decimal, so 0x301 is looked for as 769.
    EXPECT_TRUE(called(calls, "GetAdapterPortAttributes", std::to_string(0x301) + ", 1, buffer", "ok"))
        << listed(calls);
    EXPECT_TRUE(called(calls, "CloseAdapter", std::to_string(0x301), "")) << listed(calls);
    bool opened = false;
    // Only the start of the result is compared here; the handle's number is checked through the
    // calls that use it.
    for (const Call &c : calls)
        opened |= c.name == "OpenAdapter" && c.arguments == "\"Korvan-KV9402-3\"" && c.result.rfind("handle ", 0) == 0;
    EXPECT_TRUE(opened) << listed(calls);
}

TEST(KrvadmTrace, SaysWhichCallFailedAndWithWhatStatus) {
    Outcome run = krvadm(std::string("--trace report-luns 0 ") + kArrayOfAdapter0 + " --v1", kBuiltIn);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    bool answered = false;
    for (const Call &c : callsOf(run.err))
        answered |= c.name == "ReportLUNs" && c.result == "ok";
    EXPECT_TRUE(answered) << run.err;
    // The same WWN is sent through adapter 1, which does not accept it, so one command line yields
    // both a good call and a failed one.
    Outcome wrong = krvadm(std::string("--trace report-luns 1 ") + kArrayOfAdapter0 + " --v1", kBuiltIn);
    EXPECT_EQ(wrong.exitCode, 1);
    auto failed = callsOf(wrong.err);
    bool said = false;
    for (const Call &c : failed)
        said |= c.name == "ReportLUNs" && c.arguments.find("50:06:01:61:41:e0:00:10") != std::string::npos &&
                c.result == "illegal WWN (5)";
    EXPECT_TRUE(said) << listed(failed);
    EXPECT_NE(wrong.err.find("krvadm: REPORT LUNS failed: illegal WWN"), std::string::npos);
}

// The diagnostic and firmware operations, called by adapter index, are
// traced with their failure codes in words.
TEST(KrvadmTrace, CoversTheDiagnosticOperations) {
    Outcome run = krvadm("--trace --json diag 0", kBuiltIn);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(nlohmann::json::accept(run.out)) << run.out;
    auto calls = callsOf(run.err);
    // For the first two calls the result is the value itself, in hexadecimal. GetMaxSramSize
    // returns a status instead, and its values appear among the arguments behind an ampersand.
    EXPECT_TRUE(called(calls, "AdapterFamily", "0", "0xf900")) << listed(calls);
    EXPECT_TRUE(called(calls, "ReadJedecID", "0", "0x26")) << listed(calls);
    EXPECT_TRUE(called(calls, "GetMaxSramSize", "0, &262140, &0", "ok")) << listed(calls);
    EXPECT_TRUE(called(calls, "CheckPostStatus", "0", "ok")) << listed(calls);
    Outcome dump = krvadm("--trace dump 0 0xFFFFFFF0 4", kBuiltIn);
    auto dumped = callsOf(dump.err);
    bool failedInWords = false;
    // A failure reads as a hexadecimal code, a colon and words, so both parts are looked for
    // without fixing the code.
    for (const Call &c : dumped)
        failedInWords |= c.name == "DumpMemory" && c.result.find("0x") == 0 && c.result.find(": ") != std::string::npos;
    EXPECT_EQ(dump.exitCode, 1);
    EXPECT_TRUE(failedInWords) << listed(dumped);
}

TEST(KrvadmTrace, IsQuietWithoutTheOption) {
    Outcome run = krvadm("ports 2", kBuiltIn);
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
}

} // namespace
