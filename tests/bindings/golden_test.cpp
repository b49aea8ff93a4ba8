// The exact text of the file after each editing operation: every case is an
// input file, one operation on it, and the expected file beside it in
// data/ (NAME.conf, NAME.expected).
#include <vector>

#include "bindings/binding_fixture.h"

namespace korvan::test {
namespace {

// Compares the whole configuration file with an expected text after one binding operation. Each
// case gives the name of its two data files, the driver instance, the operation and the statuses
// it should leave. The single test body writes the input, starts an adapter of that instance, runs
// the operation through the fixture, then checks the returned status, the entries' statuses and
// the file. The class is declared ahead because GoldenCase takes a reference to it, while its own
// base needs GoldenCase complete.
class Golden;

// The operation is a plain function pointer, so the lambdas in the table can capture nothing and
// reach the adapter only through the fixture they are handed.
struct GoldenCase {
    const char *name;
    uint32_t instance;
    // Runs the operation; returns its status and leaves the entries' statuses in `statuses`.
    HBA_STATUS (*run)(Golden &t, std::vector<HBA_STATUS> &statuses);
    // Expected statuses, one per request entry in request order; empty for operations that take no
    // request.
    std::vector<HBA_STATUS> statuses;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// GoldenCase. Failures then show the case name rather than raw bytes.
void PrintTo(const GoldenCase &c, std::ostream *os) { *os << c.name; }

// BindingTest keeps its operations protected, so these public methods are what lets the case
// functions, which are not members, call them.
class Golden : public BindingTest, public ::testing::WithParamInterface<GoldenCase> {
  public:
    // Runs the request through an operation and collects its statuses.
    template <typename Op> HBA_STATUS through(Request &r, std::vector<HBA_STATUS> &statuses, Op op) {
        // The operation must run first, since the statuses are read back from the same request's
        // entries. They are collected even when the operation as a whole fails, so a mismatch
        // shows both.
        HBA_STATUS s = op(r);
        for (std::size_t i = 0; i < r.size(); ++i)
            statuses.push_back(r[i].status);
        return s;
    }
    HBA_STATUS add(Request &r, std::vector<HBA_STATUS> &s) {
        return through(r, s, [this](Request &q) { return setBindings(q); });
    }
    HBA_STATUS remove(Request &r, std::vector<HBA_STATUS> &s) {
        return through(r, s, [this](Request &q) { return removeBindings(q); });
    }
    HBA_STATUS all() { return removeAll(); }
    HBA_STATUS support(HBA_BIND_CAPABILITY flags) { return setSupport(flags); }
};

std::string dataFile(const std::string &name) { return readText(std::string(KORVAN_TESTS_DIR) + "/bindings/data/" + name); }

TEST_P(Golden, WritesTheExpectedText) {
    const GoldenCase &c = GetParam();
    // The input is in place before the adapter starts, so the library cannot meet the file in
    // another state.
    root_.writeConfig(dataFile(std::string(c.name) + ".conf"));
    startAdapter(c.instance);
    std::vector<HBA_STATUS> statuses;
    EXPECT_EQ(c.run(*this, statuses), HBA_STATUS_OK);
    EXPECT_EQ(statuses, c.statuses);
    EXPECT_EQ(text(), dataFile(std::string(c.name) + ".expected"));
}

// Sends a request of one entry, so exactly one status is appended and the case expects a list of
// one.
HBA_STATUS addOne(Golden &t, std::vector<HBA_STATUS> &s, HBA_BIND_TYPE type, const char *value, uint32_t target) {
    Request r(1);
    setEntry(r[0], type, value, target);
    return t.add(r, s);
}

// Identifies the entry by WWPN and target together; a case that removes by another type has to
// build its own request.
HBA_STATUS removeOne(Golden &t, std::vector<HBA_STATUS> &s, const char *wwpn, uint32_t target) {
    Request r(1);
    setEntry(r[0], HBA_BIND_TO_WWPN, wwpn, target);
    return t.remove(r, s);
}

// A new case needs an element here and its .conf and .expected files in data/.
const GoldenCase kCases[] = {
    {"add_empty_wwpn", 0,
     [](Golden &t, std::vector<HBA_STATUS> &s) { return addOne(t, s, HBA_BIND_TO_WWPN, "20000000C9A1B2C3", 1); },
     {HBA_STATUS_OK}},
    {"add_new_table_two", 2,
     [](Golden &t, std::vector<HBA_STATUS> &s) {
         Request r(2);
         // Two entries in one request, at targets 1 and 7, must give two statuses.
         setEntry(r[0], HBA_BIND_TO_WWPN, "20000000c9a1b2c3", 1);
         setEntry(r[1], HBA_BIND_TO_WWPN, "21000000c9a1b2c3", 7);
         return t.add(r, s);
     },
     {HBA_STATUS_OK, HBA_STATUS_OK}},
    {"add_after_entries", 0,
     [](Golden &t, std::vector<HBA_STATUS> &s) {
         Request r(2);
         setEntry(r[0], HBA_BIND_TO_WWPN, "20000000c9a1b2c3", 3);
         // The value is parsed as hexadecimal, so "ef" is the same D_ID, 239, as the "0000ef" of a
         // later case. This request also mixes a WWPN entry with a D_ID entry.
         setEntry(r[1], HBA_BIND_TO_D_ID, "ef", 4);
         return t.add(r, s);
     },
     {HBA_STATUS_OK, HBA_STATUS_OK}},
    {"remove_head_entry", 0,
     [](Golden &t, std::vector<HBA_STATUS> &s) { return removeOne(t, s, "2000000000000001", 1); },
     {HBA_STATUS_OK}},
    {"remove_only", 0,
     [](Golden &t, std::vector<HBA_STATUS> &s) { return removeOne(t, s, "2000000000000001", 1); },
     {HBA_STATUS_OK}},
    {"remove_all_instance1", 1, [](Golden &t, std::vector<HBA_STATUS> &) { return t.all(); },
     {}},
    {"remove_all_none", 3, [](Golden &t, std::vector<HBA_STATUS> &) { return t.all(); },
     {}},
    {"support_wwnn_automap", 0,
     [](Golden &t, std::vector<HBA_STATUS> &) {
         // Both flags go in one mask, and no request is involved, so the expected statuses are
         // empty.
         return t.support(HBA_CAN_BIND_TO_WWNN | HBA_CAN_BIND_AUTOMAP);
     },
     {}},
    {"odd_head_alone_add", 0,
     [](Golden &t, std::vector<HBA_STATUS> &s) { return addOne(t, s, HBA_BIND_TO_WWPN, "20000000c9a1b2c3", 1); },
     {HBA_STATUS_OK}},
    {"odd_entry_on_closing_add", 0,
     [](Golden &t, std::vector<HBA_STATUS> &s) { return addOne(t, s, HBA_BIND_TO_WWPN, "20000000c9a1b2c3", 1); },
     {HBA_STATUS_OK}},
    {"odd_one_line_remove_all", 0,
     [](Golden &t, std::vector<HBA_STATUS> &) { return t.all(); }, {}},
    {"odd_two_on_a_line_remove", 0,
     [](Golden &t, std::vector<HBA_STATUS> &s) { return removeOne(t, s, "2000000000000002", 2); },
     {HBA_STATUS_OK}},
    {"odd_long_lines_remove_all", 0,
     [](Golden &t, std::vector<HBA_STATUS> &) { return t.all(); }, {}},
    {"odd_unterminated_add", 0,
     [](Golden &t, std::vector<HBA_STATUS> &s) { return addOne(t, s, HBA_BIND_TO_WWPN, "20000000c9a1b2c3", 1); },
     {HBA_STATUS_OK}},
    {"odd_missing_table_add", 0,
     [](Golden &t, std::vector<HBA_STATUS> &s) { return addOne(t, s, HBA_BIND_TO_D_ID, "0000ef", 4); },
     {HBA_STATUS_OK}},
    {"odd_comment_closing_remove", 0,
     [](Golden &t, std::vector<HBA_STATUS> &s) { return removeOne(t, s, "2000000000000001", 1); },
     {HBA_STATUS_OK}},
};

// The case name becomes the end of the test's name, so it must be unique and hold only letters,
// digits and underscores. Without this function GoogleTest would number the cases.
INSTANTIATE_TEST_SUITE_P(Files, Golden, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace korvan::test
