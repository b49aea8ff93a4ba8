// Runs every reading and editing binding operation on one configuration
// text and checks what must hold whatever the text is:
// - every operation answers with one of its documented codes;
// - a failed edit leaves the file as it was;
// - after an edit, every binding of another driver instance is still read
//   from the file (and a support edit changes no binding at all);
// - an add followed by a read returns what was added;
// - a removal of what was read, or of everything, leaves no binding of the
//   adapter (except ones the file spells in another way, which the removal
//   reports not found);
// - a setting written is the setting read.
// Both the fuzzer (on the file system in memory) and the test over the seed
// files (on disk) use it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "bindings/config_tables.h"
#include "memory_file_system.h"
#include "platform/root_path.h"
#include "korvan/bindings.h"
#include "korvan/frame.h"

namespace korvan::fuzz {

inline constexpr uint32_t kInstance = 1;
inline constexpr const char *kDriverVersion = "7.3.2";

// A binding as the reader sees it.
struct Seen {
    uint32_t type = 0;
    std::array<uint8_t, 8> wwn{};
    uint32_t did = 0;
    int64_t instance = 0;
    uint32_t target = 0;
    std::string_view text; // the entry text it was read from (not compared)
    auto key() const { return std::tie(type, wwn, did, instance, target); }
    bool operator<(const Seen &o) const { return key() < o.key(); }
    bool operator==(const Seen &o) const { return key() == o.key(); }
};

// Every binding of every instance that the tables of `text` hold, in order
// (their texts point into `text`), into `out`; `scratch` holds each table.
inline void allBindings(std::string_view text, std::vector<Seen> &out, cfg::Table &scratch) {
    out.clear();
    cfg::walkTables(
        text, scratch, [](std::string_view, const cfg::LineFacts &) {},
        [&](const cfg::Table &t) {
            t.forEachEntry([&](std::string_view entry) {
                auto b = cfg::parseEntry(t.type, entry);
                if (!b)
                    return;
                Seen s{b->type, {}, b->did, b->instance, b->target, entry};
                std::memcpy(s.wwn.data(), b->wwn, 8);
                out.push_back(s);
            });
        });
}

inline std::vector<Seen> allBindings(std::string_view text) {
    std::vector<Seen> out;
    cfg::Table scratch;
    allBindings(text, out, scratch);
    return out;
}

// The bindings of `all` of the adapter's instance (own) or of the others.
inline const std::vector<Seen> &ofInstance(const std::vector<Seen> &all, bool own, std::vector<Seen> &out) {
    out.clear();
    for (const auto &s : all)
        if ((s.instance == kInstance) == own)
            out.push_back(s);
    return out;
}

inline Seen seenOf(const HBA_FCPBINDINGENTRY2 &e) {
    Seen s{e.type, {}, e.type == HBA_BIND_TO_D_ID ? e.FcpId.FcId : 0, kInstance, e.ScsiId.ScsiTargetNumber, {}};
    const HBA_WWN *wwn = e.type == HBA_BIND_TO_WWPN ? &e.FcpId.PortWWN : e.type == HBA_BIND_TO_WWNN ? &e.FcpId.NodeWWN : nullptr;
    if (wwn)
        std::memcpy(s.wwn.data(), wwn->wwn, 8);
    return s;
}

// The entry text the library writes for a binding of the adapter.
inline std::string canonicalText(const Seen &s) {
    HBA_FCPBINDINGENTRY2 e{};
    e.type = s.type;
    e.ScsiId.ScsiTargetNumber = s.target;
    e.FcpId.FcId = s.did;
    std::memcpy(e.FcpId.PortWWN.wwn, s.wwn.data(), 8);
    std::memcpy(e.FcpId.NodeWWN.wwn, s.wwn.data(), 8);
    return cfg::quotedEntry(e, kInstance, true);
}

// Whether every binding of `part` is in `whole`, counting repeats; the two
// scratch lists take sorted copies.
inline bool within(const std::vector<Seen> &part, const std::vector<Seen> &whole, std::vector<Seen> &sortedPart,
                   std::vector<Seen> &sortedWhole) {
    sortedPart.assign(part.begin(), part.end());
    sortedWhole.assign(whole.begin(), whole.end());
    std::sort(sortedPart.begin(), sortedPart.end());
    std::sort(sortedWhole.begin(), sortedWhole.end());
    return std::includes(sortedWhole.begin(), sortedWhole.end(), sortedPart.begin(), sortedPart.end());
}

// A binding record with room for n entries, zeroed.
class Request {
  public:
    // The storage is cleared byte by byte: a max_align_t made as a value
    // need not have its padding cleared (that of its long double).
    explicit Request(std::size_t n) : storage_(units(n)) {
        std::memset(storage_.data(), 0, storage_.size() * sizeof(std::max_align_t));
        get()->NumberOfEntries = static_cast<HBA_UINT32>(n);
    }
    HBA_FCPBINDING2 *get() { return reinterpret_cast<HBA_FCPBINDING2 *>(storage_.data()); }
    HBA_FCPBINDINGENTRY2 &operator[](std::size_t i) {
        HBA_FCPBINDINGENTRY2 *entries = get()->entry;
        return entries[i];
    }
    // NumberOfEntries, which a read sets to the number of bindings found.
    std::size_t size() { return get()->NumberOfEntries; }

  private:
    static std::size_t units(std::size_t n) {
        std::size_t bytes = sizeof(HBA_FCPBINDING2) + (n ? n - 1 : 0) * sizeof(HBA_FCPBINDINGENTRY2);
        return (bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
    }
    std::vector<std::max_align_t> storage_;
};

// Where the checker puts the text before each operation and reads it back
// after: the link's target F (/etc/ravn.d/ravn.conf) with the link
// /etc/ravn.conf to it.
class ConfigPlace {
  public:
    static constexpr const char *kLink = "/etc/ravn.conf";
    static constexpr const char *kTarget = "/etc/ravn.d/ravn.conf";
    static constexpr const char *kLinkText = "ravn.d/ravn.conf";
    // The same with short names, which keep every path of an edit within a
    // string's own room (no allocation): where thousands of texts a second
    // are edited.
    static constexpr const char *kShortTarget = "/etc/d/f";
    static constexpr const char *kShortLinkText = "d/f";

    virtual ~ConfigPlace() = default;
    virtual void reset(std::string_view text) = 0;
    // The file's text, good until the next reset or current.
    virtual std::string_view current() = 0;
};

// The place on disk, under the file root `root`.
class DiskPlace final : public ConfigPlace {
  public:
    explicit DiskPlace(std::filesystem::path root) : root_(std::move(root)) {}
    void reset(std::string_view text) override {
        std::filesystem::create_directories(target().parent_path());
        {
            std::ofstream out(target(), std::ios::binary | std::ios::trunc);
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
        }
        std::filesystem::path link = root_ / std::filesystem::path(kLink).relative_path();
        if (!std::filesystem::is_symlink(link)) {
            std::error_code ignored;
            std::filesystem::remove(link, ignored);
            std::filesystem::create_symlink(kLinkText, link);
        }
    }
    std::string_view current() override {
        std::ifstream in(target(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        text_ = s.str();
        return text_;
    }

  private:
    std::filesystem::path target() const { return root_ / std::filesystem::path(kTarget).relative_path(); }
    std::filesystem::path root_;
    std::string text_;
};

// The place in a file system in memory (the one in force while it is used),
// which each reset empties: nothing of an earlier text stays.
class MemoryPlace final : public ConfigPlace {
  public:
    explicit MemoryPlace(MemoryFileSystem &fs)
        : fs_(fs), target_(rootedPath(kShortTarget)), link_(rootedPath(kLink)) {}
    void reset(std::string_view text) override {
        fs_.clear();
        fs_.putFile(target_, text);
        fs_.putLink(link_, kShortLinkText);
    }
    std::string_view current() override { return fs_.fileView(target_); }

  private:
    MemoryFileSystem &fs_;
    std::string target_, link_;
};

class Checker;

// Adapter 0 (an older-generation adapter of driver instance 1) and the
// adapter count are the checker's while this lives, and as they were after.
class CheckerAdapter {
  public:
    CheckerAdapter();
    ~CheckerAdapter() {
        AdapterNum = count_;
        adapters[0] = adapter_;
    }
    CheckerAdapter(const CheckerAdapter &) = delete;
    CheckerAdapter &operator=(const CheckerAdapter &) = delete;

  private:
    uint32_t count_;
    AdapterInfo adapter_;
};

class Checker {
  public:
    using Fail = std::function<void(const std::string &)>;

    // The library reaches the file at `place` (KORVAN_ROOT or the file
    // system in force point it there).
    Checker(ConfigPlace &place, Fail fail) : place_(place), fail_(std::move(fail)) {}

    // Makes adapter 0 an older-generation adapter of driver instance 1.
    static void prepareAdapter() {
        AdapterNum = 1;
        std::memset(&adapters[0], 0, sizeof adapters[0]);
        adapters[0].driverInstance = kInstance;
        std::strcpy(adapters[0].driverVersion, kDriverVersion);
    }

    void run(std::string_view text) {
        input_ = text;
        allBindings(text, before_, table_);
        checkReading(text);
        checkSupport(text);
        checkAdd(text);
        checkRemoveRead(text);
        checkRemoveMissing(text);
        checkRemoveAll(text);
    }

  private:
    void reset(std::string_view text) { place_.reset(text); }
    // The file's text now, and every binding it holds (those of the text
    // the run was given when it is that text still).
    std::string_view current() { return place_.current(); }
    const std::vector<Seen> &bindingsNow() {
        std::string_view now = current();
        if (now == input_)
            return before_;
        allBindings(now, after_, table_);
        return after_;
    }

    void expect(bool ok, std::string_view what) {
        if (!ok)
            fail_(std::string(what));
    }
    void expect(bool ok, const char *operation, std::string_view what) {
        if (!ok)
            fail_(std::string(operation) + " " + std::string(what));
    }
    bool within(const std::vector<Seen> &part, const std::vector<Seen> &whole) {
        return fuzz::within(part, whole, sortedPart_, sortedWhole_);
    }

    // The edit failed: the file must be as it was.
    void expectUnchanged(std::string_view before, const char *operation) {
        expect(current() == before, operation, "failed and changed the file");
    }

    void expectOthersKept(const char *operation) {
        ofInstance(before_, false, part_);
        expect(within(part_, ofInstance(bindingsNow(), false, whole_)), operation, "lost a binding of another instance");
    }

    // Reads the adapter's bindings, keeping what was read for the removal.
    void checkReading(std::string_view text) {
        reset(text);
        read_.clear();
        readOk_ = false;
        const auto &own = ofInstance(before_, true, part_);
        Request probe(0);
        HBA_STATUS status = GetPersistentBindingV2(0, HBA_WWN{}, probe.get());
        if (text.empty()) {
            expect(status == HBA_STATUS_ERROR, "reading an empty file did not fail");
            return;
        }
        expect(status == (own.empty() ? HBA_STATUS_OK : HBA_STATUS_ERROR_MORE_DATA), "reading with no room");
        expect(probe.size() == own.size(), "reading with no room counted wrongly");
        Request all(own.size());
        bool read = GetPersistentBindingV2(0, HBA_WWN{}, all.get()) == HBA_STATUS_OK;
        expect(read, "reading failed");
        for (std::size_t i = 0; i < own.size() && i < all.size(); ++i)
            expect(seenOf(all[i]) == own[i], "reading returned another binding");
        readOk_ = read;
        if (read)
            read_.assign(&all[0], &all[0] + all.size());
    }

    void checkSupport(std::string_view text) {
        static constexpr HBA_BIND_CAPABILITY kChoices[] = {HBA_CAN_BIND_TO_WWPN | HBA_CAN_BIND_AUTOMAP,
                                                           HBA_CAN_BIND_TO_WWNN, HBA_CAN_BIND_TO_D_ID, 0};
        HBA_BIND_CAPABILITY flags = kChoices[text.size() % std::size(kChoices)];
        reset(text);
        HBA_BIND_CAPABILITY before = 0;
        HBA_STATUS read = GetBindingSupport(0, HBA_WWN{}, &before);
        expect(read == HBA_STATUS_OK || read == HBA_STATUS_ERROR, "reading support gave another code");
        HBA_STATUS status = SetBindingSupport(0, HBA_WWN{}, flags);
        expect(status == HBA_STATUS_OK || status == HBA_STATUS_ERROR, "setting support gave another code");
        expect(bindingsNow() == before_, "setting support changed a binding");
        HBA_BIND_CAPABILITY after = 0;
        if (status != HBA_STATUS_OK || GetBindingSupport(0, HBA_WWN{}, &after) != HBA_STATUS_OK)
            return;
        HBA_BIND_CAPABILITY method = flags & ~HBA_BIND_CAPABILITY{HBA_CAN_BIND_AUTOMAP};
        expect((after & HBA_CAN_BIND_AUTOMAP) == (flags & HBA_CAN_BIND_AUTOMAP), "automapping not as set");
        if (method)
            expect((after & ~HBA_BIND_CAPABILITY{HBA_CAN_BIND_AUTOMAP}) == method, "binding method not as set");
    }

    static void fill(HBA_FCPBINDINGENTRY2 &e, HBA_BIND_TYPE type, uint32_t target, uint8_t seed) {
        std::memset(&e, 0, sizeof e);
        e.type = type;
        e.ScsiId.ScsiTargetNumber = target;
        HBA_WWN wwn{{0x5a, 0x5a, 0x00, 0x11, 0x22, 0x33, 0x44, seed}};
        e.FcpId.PortWWN = e.FcpId.NodeWWN = wwn;
        e.FcpId.FcId = 0xa50000u | seed;
    }

    void checkAdd(std::string_view text) {
        reset(text);
        Request add(3);
        fill(add[0], HBA_BIND_TO_WWPN, 254, 1);
        fill(add[1], HBA_BIND_TO_WWNN, 253, 2);
        fill(add[2], HBA_BIND_TO_D_ID, 252, 3);
        HBA_STATUS status = SetPersistentBindingV2(0, HBA_WWN{}, add.get());
        if (status != HBA_STATUS_OK) {
            expect(status == HBA_STATUS_ERROR, "adding gave another code");
            expectUnchanged(text, "adding");
            return;
        }
        const auto &before = before_;
        const auto &after = bindingsNow();
        expect(within(before, after), "adding lost a binding");
        for (std::size_t i = 0; i < add.size(); ++i) {
            HBA_STATUS s = add[i].status;
            expect(s == HBA_STATUS_OK || s == HBA_STATUS_ERROR || s == HBA_STATUS_ERROR_LOCAL_SCSIID_BOUND,
                   "an added entry got another status");
            if (s == HBA_STATUS_OK)
                expect(std::count(after.begin(), after.end(), seenOf(add[i])) >
                           std::count(before.begin(), before.end(), seenOf(add[i])),
                       "an added binding is not read back");
        }
    }

    // Removes what the reading read.
    void checkRemoveRead(std::string_view text) {
        if (!readOk_)
            return; // nothing was read
        reset(text);
        Request read(read_.size());
        std::copy(read_.begin(), read_.end(), &read[0]);
        HBA_STATUS status = RemovePersistentBinding(0, HBA_WWN{}, read.get());
        if (status != HBA_STATUS_OK) {
            expect(status == HBA_STATUS_ERROR, "removing gave another code");
            expectUnchanged(text, "removing");
            return;
        }
        expectOthersKept("removing");
        auto &notFound = part_;
        notFound.clear();
        for (std::size_t i = 0; i < read.size(); ++i) {
            expect(read[i].status == HBA_STATUS_OK || read[i].status == HBA_STATUS_ERROR_NO_SUCH_BINDING,
                   "a removed entry got another status");
            if (read[i].status != HBA_STATUS_OK)
                notFound.push_back(seenOf(read[i]));
        }
        // What is still read was not found, or is spelled in the file
        // otherwise than the library writes it (which a removal never finds).
        for (const auto &left : ofInstance(bindingsNow(), true, whole_)) {
            bool spelledOtherwise = left.text.find(canonicalText(left)) == std::string_view::npos;
            bool reportedMissing = std::find(notFound.begin(), notFound.end(), left) != notFound.end();
            expect(spelledOtherwise || reportedMissing, "a binding reported removed is still read");
        }
    }

    void checkRemoveMissing(std::string_view text) {
        reset(text);
        Request missing(1);
        fill(missing[0], HBA_BIND_TO_WWPN, 251, 9);
        HBA_STATUS status = RemovePersistentBinding(0, HBA_WWN{}, missing.get());
        if (status != HBA_STATUS_OK) {
            expectUnchanged(text, "removing");
            return;
        }
        if (missing[0].status == HBA_STATUS_ERROR_NO_SUCH_BINDING)
            expect(within(before_, bindingsNow()), "removing nothing lost a binding");
    }

    void checkRemoveAll(std::string_view text) {
        reset(text);
        HBA_STATUS status = RemoveAllPersistentBindings(0, HBA_WWN{});
        if (status != HBA_STATUS_OK) {
            expectUnchanged(text, "removing all");
            return;
        }
        expectOthersKept("removing all");
        expect(ofInstance(bindingsNow(), true, whole_).empty(), "removing all left a binding of the adapter");
    }

    ConfigPlace &place_;
    Fail fail_;
    std::string_view input_; // the text the run is given
    cfg::Table table_;       // each table of a text the checks read
    // Every binding of the text the run is given, of the text after an
    // operation, and lists to work in (kept from one run to the next).
    std::vector<Seen> before_, after_, part_, whole_, sortedPart_, sortedWhole_;
    std::vector<HBA_FCPBINDINGENTRY2> read_; // the adapter's bindings as read
    bool readOk_ = false;
};

inline CheckerAdapter::CheckerAdapter() : count_(AdapterNum), adapter_(adapters[0]) { Checker::prepareAdapter(); }

} // namespace korvan::fuzz
