// krvadm support FILE: one archive (tar.gz) for the maker's support: every
// listing of the tool as JSON, for the host and for each adapter, each
// adapter's event history (which the listings and this command add what
// they read to), the common library's /etc/hba.conf and view, the driver
// configuration, the versions of the tool and its libraries, what the host
// says of its kernel, driver and FC devices, and a manifest of what was
// collected, what does not apply and what failed, and why. Each listing is
// the tool's own command, run in one of a few worker processes (krvadm
// support-worker) that load the library once, so that one that fails or
// hangs leaves the others' listings.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bindings/config_file.h"
#include "print/clock_text.h"
#include "command.h"
#include "access/library.h"
#include "print/output.h"
#include "platform/regular_file.h"
#include "platform/root_path.h"
#include "access/adapter_access.h"
#include "access/event_recording.h"
#include "host/event_history.h"
#include "host/scratch_directory.h"
#include "host/support_archive.h"
#include "host/support_evidence.h"
#include "host/subprocess.h"
#include "version.h"

namespace krvadm {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr auto kListingTimeout = std::chrono::seconds(120);
constexpr unsigned kParallel = 32; // listings run at once, at most
constexpr std::size_t kLargestFile = 16u << 20; // bytes of a configuration file taken
constexpr const char *kCommonConf = "/etc/hba.conf";
constexpr const char *kOsRelease = "/etc/os-release";
constexpr const char *kDefaultFolder = "korvan-support";
// What a listing says when the adapter's driver generation has no such
// operation: not applicable, not a failure.
constexpr const char *kNotSupported = "not supported";

struct SupportOptions {
    std::string file;
};

// One listing: the command line after "krvadm --json", and where it goes.
struct Listing {
    std::vector<std::string> args;
    std::string file;
};

// The listings of the host, then those of each adapter, each on its own:
// what one empties of the event buffer goes into the adapter's history,
// which the archive holds, so their order does not matter.
std::vector<std::vector<Listing>> listingGroups(uint32_t adapters) {
    std::vector<std::vector<Listing>> out = {{{{"list"}, "adapters.json"}},
                                             {{{"stats"}, "statistics.json"}},
                                             {{{"luns"}, "luns.json"}},
                                             {{{"metrics"}, "metrics.json"}},
                                             {{{"--via-hbaapi", "list"}, "common-library/adapters.json"}}};
    static const std::pair<const char *, const char *> kPerAdapter[] = {
        {"event-buffer", "event-buffer.json"},     {"show", "adapter.json"},   {"ports", "ports.json"},
        {"discovered", "discovered.json"},         {"targets", "targets.json"}, {"bindings", "bindings.json"},
        {"binding-support", "binding-support.json"}, {"diag", "diagnostics.json"}, {"flash", "load-lists.json"},
        {"bootbios", "boot-bios.json"},
    };
    for (uint32_t a = 0; a < adapters; ++a)
        for (const auto &[command, file] : kPerAdapter)
            out.push_back({{{command, std::to_string(a)}, fmt::format("adapter-{}/{}", a, file)}});
    return out;
}

std::string readAll(const fs::path &file) {
    std::string text;
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return text;
}

// Draws the progress on standard error when it is a terminal.
class Progress {
  public:
    Progress(std::size_t steps, bool quiet) : steps_(steps), terminal_(!quiet && isatty(STDERR_FILENO) == 1) {}
    void step(const std::string &what) {
        std::lock_guard lock(mutex_);
        ++done_;
        if (terminal_)
            writeDiagnostics(fmt::format("\rkrvadm: support: {}/{} {:<40.40}", done_, steps_, what));
    }
    ~Progress() {
        if (terminal_ && done_)
            writeDiagnostics(fmt::format("\r{:<80}\r", ""));
    }

  private:
    std::mutex mutex_;
    std::size_t steps_, done_ = 0;
    bool terminal_;
};

class Bundle {
  public:
    explicit Bundle(fs::path top) : top_(std::move(top)) {}

    // Runs the listings, groups side by side (at most kParallel at a time),
    // the listings of a group one after another; their entries in order.
    // Runs the listings in worker processes (krvadm support-worker), at
    // most kParallel, each loading the library once and running its share
    // of the listings one after another, each listing's output in files of
    // its own; a worker that fails or hangs leaves the listings of the
    // others, and its listings not run are said so. Their entries in order.
    void listings(const std::string &self, const std::vector<std::vector<Listing>> &groups, Progress &progress) {
        std::vector<const Listing *> all;
        for (const auto &group : groups)
            for (const Listing &l : group)
                all.push_back(&l);
        unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, kParallel);
        std::vector<std::vector<std::size_t>> shares(workers);
        std::vector<std::size_t> alone; // with options of krvadm itself (--via-hbaapi)
        for (std::size_t i = 0; i < all.size(); ++i)
            (all[i]->args.front().starts_with("-") ? alone : shares[i % workers]).push_back(i);
        std::vector<Finished> runs(all.size());
        std::vector<std::thread> threads;
        threads.emplace_back([&] {
            for (std::size_t i : alone) {
                fs::path out = top_ / all[i]->file;
                std::error_code ignored;
                fs::create_directories(out.parent_path(), ignored);
                std::vector<std::string> argv{self, "--json"};
                argv.insert(argv.end(), all[i]->args.begin(), all[i]->args.end());
                progress.step(all[i]->file);
                runs[i] = runToFiles(argv, out.string(), out.string() + ".stderr", kListingTimeout);
            }
        });
        for (unsigned w = 0; w < workers; ++w)
            threads.emplace_back([&, w] { runWorker(self, w, all, shares[w], runs, progress); });
        for (auto &t : threads)
            t.join();
        for (std::size_t i = 0; i < all.size(); ++i) {
            Entry e = entryOf(*all[i], runs[i]);
            add(std::move(e.entry), e.collected, e.message, e.notApplicable);
        }
    }

    // A file of the system, copied as it is when it is a regular file.
    void file(const std::string &source, const std::string &name) {
        Json entry = {{"file", name}, {"source", source}, {"exit_status", nullptr}};
        std::error_code error;
        fs::path real = fs::canonical(source, error);
        if (!error && real != fs::path(source))
            entry["source"] = source + " -> " + real.string();
        std::string why;
        bool cut = false;
        std::string text = readRegular(source, why, cut);
        if (why.empty()) {
            fs::create_directories((top_ / name).parent_path());
            writeFile(top_ / name, text);
        }
        if (cut)
            entry["truncated"] = fmt::format("cut at {} bytes", kLargestFile);
        add(std::move(entry), why.empty(), why);
    }

    void json(const std::string &name, const Json &value, const std::string &source) {
        text(name, value.dump(2) + "\n", source);
    }

    // Text the command made or read itself; `missing` when the host has
    // none of it (`why` says so): not applicable.
    void text(const std::string &name, const std::string &text, const std::string &source,
              const std::string &why = "", bool missing = false) {
        if (why.empty()) {
            fs::create_directories((top_ / name).parent_path());
            writeFile(top_ / name, text);
        }
        add({{"file", name}, {"source", source}, {"exit_status", nullptr}}, why.empty(), why, missing);
    }

    std::size_t failures() const { return failures_; }
    std::size_t notApplicable() const { return notApplicable_; }
    const Json &entries() const { return entries_; }

  private:
    struct Entry {
        Json entry;
        bool collected = false;
        std::string message; // why not, or what the listing said beside its result
        bool notApplicable = false;
    };

    // Runs on a worker thread: nothing here throws but for want of memory.
    // One worker: its jobs file, then the exit status of each listing it
    // ran from its status file.
    void runWorker(const std::string &self, unsigned w, const std::vector<const Listing *> &all,
                   const std::vector<std::size_t> &share, std::vector<Finished> &runs, Progress &progress) const {
        fs::path jobs = top_.parent_path() / fmt::format("worker-{}.jobs", w);
        fs::path status = top_.parent_path() / fmt::format("worker-{}.status", w);
        std::string text;
        for (std::size_t i : share) {
            fs::path out = top_ / all[i]->file;
            std::error_code ignored;
            fs::create_directories(out.parent_path(), ignored);
            text += fmt::format("{}\t{}\t{}.stderr", i, out.string(), out.string());
            for (const auto &a : all[i]->args)
                text += "\t" + a;
            text += "\n";
            progress.step(all[i]->file);
        }
        writeFile(jobs, text);
        auto timeout = kListingTimeout * static_cast<int>(std::max<std::size_t>(share.size(), 1));
        Finished worker = runToFiles({self, "support-worker", jobs.string(), status.string()}, "/dev/null",
                                     (top_.parent_path() / fmt::format("worker-{}.log", w)).string(),
                                     std::chrono::duration_cast<std::chrono::milliseconds>(timeout));
        std::string why = !worker.failure.empty() ? worker.failure
                                                  : fmt::format("the worker that ran it ended with {}", worker.exitStatus);
        for (std::size_t i : share)
            runs[i].failure = "not run: " + why;
        std::istringstream lines(readAll(status));
        for (std::size_t i, code; lines >> i >> code;)
            if (i < runs.size())
                runs[i] = Finished{static_cast<int>(code), ""};
    }

    // The entry of a listing that ended so.
    Entry entryOf(const Listing &l, const Finished &run) const {
        fs::path out = top_ / l.file;
        std::error_code ignored;
        fs::path err = out.string() + ".stderr";
        std::string diagnostics = readAll(err);
        fs::remove(err, ignored);
        std::string command = "krvadm --json";
        for (const auto &a : l.args)
            command += " " + a;
        Entry e{{{"file", l.file}, {"source", command}, {"exit_status", nullptr}}, false, ""};
        if (run.failure.empty())
            e.entry["exit_status"] = run.exitStatus;
        e.collected = run.failure.empty() && run.exitStatus == kExitOk;
        e.message = !run.failure.empty() ? run.failure : diagnostics;
        e.notApplicable = run.failure.empty() && run.exitStatus == kExitFailed &&
                          diagnostics.find(kNotSupported) != std::string::npos;
        if (!e.collected && fs::file_size(out, ignored) == 0)
            fs::remove(out, ignored);
        return e;
    }

    void add(Json entry, bool collected, const std::string &message, bool notApplicable = false) {
        entry["collected"] = collected;
        entry["not_applicable"] = !collected && notApplicable;
        entry["error"] = collected ? Json() : Json(message.empty() ? "no output" : trimmed(message));
        if (collected && !message.empty())
            entry["diagnostics"] = trimmed(message);
        if (!collected)
            ++(notApplicable ? notApplicable_ : failures_);
        entries_.push_back(std::move(entry));
    }
    static std::string trimmed(std::string text) {
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }
    // The file's text: opened so that it cannot block (a FIFO in its place),
    // read only when it is a regular file, and no further than kLargestFile.
    static std::string readRegular(const std::string &path, std::string &why, bool &cut) {
        korvan::Descriptor fd = korvan::openRegularFile(path.c_str(), O_RDONLY);
        if (!fd) {
            why = errno == ENXIO || errno == EISDIR ? "not a regular file" : std::strerror(errno);
            return {};
        }
        std::string text;
        char buffer[4096];
        ssize_t n = 0;
        while (text.size() < kLargestFile && (n = read(fd.get(), buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        if (n < 0)
            why = std::strerror(errno);
        cut = text.size() >= kLargestFile && n > 0;
        if (cut)
            text.resize(kLargestFile);
        return text;
    }
    static void writeFile(const fs::path &file, const std::string &text) {
        int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            throw std::runtime_error(fmt::format("cannot write {}: {}", file.string(), std::strerror(errno)));
        bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        close(fd);
        if (!ok)
            throw std::runtime_error(fmt::format("cannot write {}", file.string()));
    }

    fs::path top_;
    Json entries_ = Json::array();
    std::size_t failures_ = 0, notApplicable_ = 0;
};

Json textOrNull(const std::string &text) { return text.empty() ? Json() : Json(text); }

Json loadedJson(const LoadedLibrary &l) { return {{"file", textOrNull(l.file)}, {"version", textOrNull(l.version)}}; }

// The archive's name without its extension: the folder it unpacks to;
// korvan-support for a name that leaves none (".tar.gz") or would leave
// the staging folder ("..").
std::string folderName(const fs::path &archive) {
    std::string name = archive.filename().string();
    for (const char *suffix : {".tar.gz", ".tgz"})
        if (name.ends_with(suffix)) {
            name.resize(name.size() - std::strlen(suffix));
            break;
        }
    return name.empty() || name == "." || name == ".." ? kDefaultFolder : name;
}

// The event history of every adapter, with what this command reads of the
// event buffers added.
void histories(Context &context, Bundle &bundle) {
    Library &library = context.library();
    for (uint32_t a = 0; a < library.adapterCount(); ++a) {
        std::string why, name = fmt::format("adapter-{}/event-history.json", a);
        auto open = openAdapter(library, a, std::to_string(a), why);
        if (!open) {
            bundle.text(name, "", "krvadm", why);
            continue;
        }
        RecordedRead read = readAndRecord(library, *open, "support");
        bundle.text(name, historyJson(read.history), "krvadm", read.history.empty() && read.failure ? *read.failure : "");
    }
}

// What the host says of its kernel, the driver and the FC devices.
void hostEvidence(Bundle &bundle) {
    bundle.file(kOsRelease, "etc/os-release");
    bundle.json("host/kernel.json", kernelRelease(), "uname");
    Evidence version = driverModuleVersion();
    bundle.text("host/driver-module-version.txt", version.text + "\n", "sysfs", version.why, version.missing);
    Evidence log = driverKernelLog();
    bundle.text("host/kernel-log.txt", log.text, "kernel log", log.why, log.missing);
    bundle.json("host/fc-sysfs.json", fcSysfs(), "sysfs");
}

void supportSetup(CLI::App &command, SupportOptions &o) {
    command.add_option("FILE", o.file, "The archive to write (tar.gz), such as korvan-support.tar.gz")->required();
}

int collectSupport(Context &context, const SupportOptions &o) {
    if (o.file.empty())
        return usage("FILE is empty");
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return fail("cannot find krvadm itself to run its listings: " + error.message());
    fs::path archive = o.file;
    std::string folder = folderName(archive);
    ScratchDirectory staging("krvadm-support", "for the files of the support archive");
    fs::path top = staging.path() / folder;
    fs::create_directory(top);

    auto groups = listingGroups(context.library().adapterCount());
    std::size_t steps = 5;
    for (const auto &g : groups)
        steps += g.size();
    Progress progress(steps, context.flags().quiet);
    Bundle bundle(top);
    bundle.listings(self.string(), groups, progress);
    progress.step(kCommonConf);
    bundle.file(kCommonConf, "etc/hba.conf");
    progress.step("driver configuration");
    bundle.file(korvan::rootedPath(korvan::cfg::kConfigFile), "etc/ravn.conf");
    progress.step("event histories");
    histories(context, bundle);
    progress.step("host");
    hostEvidence(bundle);
    progress.step("versions");
    Versions v = versions();
    Json adapterAccess = loadedJson(v.adapterAccess);
    adapterAccess["simulator"] = v.simulator;
    bundle.json("versions.json",
                {{"krvadm", v.tool}, {"library", loadedJson(v.library)}, {"adapter_access_library", adapterAccess}},
                "krvadm");
    Json manifest = {{"created", utcTimestamp(std::chrono::system_clock::now())},
                     {"krvadm_version", v.tool},
                     {"file_root", textOrNull(korvan::fileRoot())},
                     {"failed", bundle.failures()},
                     {"not_applicable", bundle.notApplicable()},
                     {"entries", bundle.entries()}};
    std::size_t entries = bundle.entries().size();
    bundle.json("manifest.json", manifest, "krvadm");
    if (auto why = writeSupportArchive(staging.path(), folder, archive))
        return fail(*why);
    if (bundle.failures())
        context.note(fmt::format("support: {} of {} entries could not be collected; manifest.json says why",
                                 bundle.failures(), entries));
    Record summary{{"file", "Archive", archive.string()},
                   {"folder", "Folder", folder},
                   {"entries", "Entries", uint64_t{entries}},
                   {"failed", "Not collected", uint64_t{bundle.failures()}},
                   {"not_applicable", "Not applicable", uint64_t{bundle.notApplicable()}}};
    context.show(Report().record("support", "Support archive", std::move(summary)));
    return kExitOk;
}

} // namespace

struct WorkerOptions {
    std::string jobs, status;
};

void workerSetup(CLI::App &command, WorkerOptions &o) {
    command.add_option("JOBS", o.jobs, "The listings to run")->required();
    command.add_option("STATUS", o.status, "Where their exit statuses go")->required();
}

// krvadm support-worker JOBS STATUS, run by support: each line of JOBS
// (index, output file, error file, the command line, tab-separated) run in
// this process, its results and diagnostics in its files, its exit status
// appended to STATUS as it ends.
int runListings(Context &context, const WorkerOptions &o) {
    std::istringstream lines(readAll(o.jobs));
    int status = open(o.status.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    int savedOut = dup(STDOUT_FILENO), savedErr = dup(STDERR_FILENO);
    if (status < 0 || savedOut < 0 || savedErr < 0)
        return fail("support worker: " + std::string(std::strerror(errno)));
    context.setFormat(Format::Json);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> words;
        for (std::size_t at = 0, tab; at <= line.size(); at = tab + 1) {
            tab = std::min(line.find('\t', at), line.size());
            words.push_back(line.substr(at, tab - at));
        }
        if (words.size() < 4)
            continue;
        int out = open(words[1].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int err = open(words[2].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int code = kExitFailed;
        if (out >= 0 && err >= 0 && dup2(out, STDOUT_FILENO) >= 0 && dup2(err, STDERR_FILENO) >= 0) {
            try {
                code = runCommandLine(context, {words.begin() + 3, words.end()});
            } catch (const std::exception &e) {
                code = fail(e.what());
            }
            if (!flushResults() && code == kExitOk)
                code = kExitFailed;
        }
        dup2(savedOut, STDOUT_FILENO);
        dup2(savedErr, STDERR_FILENO);
        for (int fd : {out, err})
            if (fd >= 0)
                close(fd);
        std::string done = words[0] + " " + std::to_string(code) + "\n";
        if (write(status, done.data(), done.size()) != static_cast<ssize_t>(done.size()))
            return fail("support worker: cannot write " + o.status);
    }
    return kExitOk;
}

void addSupportCommands(CommandSet &commands) {
    commands.add<WorkerOptions>("support-worker", "Run listings for support (krvadm support runs it)", workerSetup,
                                runListings)
        .app()
        ->group("");
    commands.add<SupportOptions>("support", "Collect every listing and configuration into one archive for support",
                                 supportSetup, collectSupport)
        .verbosity();
}

} // namespace krvadm
