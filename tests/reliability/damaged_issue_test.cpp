// The demo issue (BUILD/issue), damaged resource by resource: truncated at a few points, with
// bytes changed in the header, the length words and the payload, with directory lengths that
// point past the end and with huge counts. Each damaged issue is run by kalmir-headless with a
// short walk (a section, an item, two pages, the last page, KONIEC). Every run must end by
// itself with the exit report ("Done." last) and status 0 or 1: no signal, no sanitizer
// report, no hang (a wall-clock limit per run and the backend's frame limit).
//
// KALMIR_DAMAGE_KEEP=DIR keeps the damaged issues of failing runs there for a look.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "storage/archive_directory.h"
#include "storage/archive_writer.h"
#include "storage/spp_header.h"
#include "storage/virtual_file.h"
#include "music/mod_loader.h"
#include "tests/runtime/demo_issue.h"

extern char** environ;

namespace kalmir {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const fs::path kDemo = fs::path(KALMIR_BINARY_DIR) / "issue";
constexpr const char* kArchiveName = "KALMIR#1.SPP";
constexpr const char* kModuleName = "KALMIR#1.MUS";
constexpr const char* kSettingsName = "KALMIR#1.CFG";
constexpr std::uint32_t kSeed = 1994;
constexpr auto kRunLimit = std::chrono::seconds(30);
constexpr int kFrameLimit = 6000;   // the walk takes under 1,100 frames with the close grace

// The walk: title fades, the first section's pop-up, its second item, PgDn twice, End, KONIEC.
constexpr const char* kWalk =
    "wait 200\nmove 16 125\nwait 2\nclick 16 125\nwait 10\nmove 300 240\nwait 3\nclick 300 240\nwait 10\n"
    "move 600 60\nwait 3\ntap 51\nwait 3\ntap 51\nwait 3\ntap 4F\nwait 3\nmove 40 25\nwait 2\nclick 40 25\nwait 100\n";

Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void putLe16(Bytes& b, std::size_t at, std::uint16_t v) {
    if (at + 2 > b.size()) return;
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void putLe32(Bytes& b, std::size_t at, std::uint32_t v) {
    putLe16(b, at, static_cast<std::uint16_t>(v));
    putLe16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}

// The files of one issue as the reader finds them in its folder.
struct IssueFiles {
    Bytes archive;
    Bytes module;
    std::optional<Bytes> settings;
};

struct DamagedIssue {
    std::string name;
    IssueFiles files;
};

// Where the first length word of a resource's payload lies, by its type tag.
std::size_t firstLengthAt(const Bytes& member, bool isMenu) {
    if (isMenu) return 32;
    if (member.size() < 24) return 0;
    const std::string_view tag(reinterpret_cast<const char*>(member.data() + 4), 20);
    if (tag == kTagPalette) return 31;
    if (tag == kTagGraphics) return 801;
    if (tag == kTagSprites) return 35;  // after the first sprite's width and height
    if (tag == kTagFont) return 30;
    if (tag == kTagMagText) return 81;
    return 29;
}

class DamagedIssues {
public:
    explicit DamagedIssues(const fs::path& demo) {
        original.archive = readFile(demo / kArchiveName);
        original.module = readFile(demo / kModuleName);
        const ArchiveListing listing = readArchiveDirectory(original.archive);
        if (!listing.directory) return;
        for (const ArchiveEntry& e : listing.directory->entries) {
            const auto bytes = memberBytes(original.archive, *listing.directory, e);
            if (!bytes) continue;
            members.push_back(ArchiveMember{e.name, Bytes(bytes->begin(), bytes->end()), e.attributes});
        }
    }

    bool valid() const { return !members.empty(); }

    std::vector<DamagedIssue> all() {
        std::vector<DamagedIssue> out;
        for (std::size_t i = 0; i < members.size(); ++i) memberDamages(i, out);
        archiveDamages(out);
        moduleDamages(out);
        settingsDamages(out);
        return out;
    }

private:
    IssueFiles original;
    std::vector<ArchiveMember> members;

    IssueFiles withMember(std::size_t index, Bytes data) const {
        std::vector<ArchiveMember> changed = members;
        changed[index].data = std::move(data);
        IssueFiles files = original;
        files.archive = buildFilesArchive(changed);
        return files;
    }

    // The directory entry of member `index` in the original archive.
    std::size_t entryAt(std::size_t index) const { return kArchiveHeaderBytes + index * kDirectoryEntryBytes; }

    void memberDamages(std::size_t index, std::vector<DamagedIssue>& out) const {
        const Bytes& m = members[index].data;
        const std::string& name = members[index].name;
        const bool isMenu = name == "MENU.SPP";
        std::mt19937 random(kSeed + static_cast<std::uint32_t>(index));
        const auto pick = [&](std::size_t from, std::size_t to) {  // a position in [from, to)
            if (to <= from) return from;
            return std::uniform_int_distribution<std::size_t>(from, to - 1)(random);
        };
        const auto add = [&](const std::string& what, Bytes data) { out.push_back({name + " " + what, withMember(index, std::move(data))}); };
        const auto cut = [&](std::size_t n) { return Bytes(m.begin(), m.begin() + static_cast<std::ptrdiff_t>(std::min(n, m.size()))); };

        // Truncated: in the header, in the first length word, half way, one byte short.
        const std::size_t lengthAt = firstLengthAt(m, isMenu);
        add("cut in the header", cut(17));
        add("cut in the first length", cut(lengthAt + 1));
        add("cut half way", cut(m.size() / 2));
        add("cut one byte short", cut(m.size() - 1));

        // A changed header byte (magic, tag, method or parameters).
        {
            Bytes d = m;
            const std::size_t at = pick(0, std::min<std::size_t>(33, d.size()));
            d[at] = static_cast<std::uint8_t>(d[at] ^ (1u << pick(0, 8)));
            add("header byte " + std::to_string(at) + " changed", d);
        }
        {
            Bytes d = m;
            if (d.size() > kMethodOffset) d[kMethodOffset] = static_cast<std::uint8_t>(pick(3, 256));
            add("unknown method", d);
        }
        // Length words at their limits: all ones, and one past the chunk's bytes.
        {
            Bytes d = m;
            putLe16(d, lengthAt, 0xFFFF);
            putLe16(d, lengthAt + 2, 0xFFFF);
            add("lengths FFFFh", d);
        }
        {
            Bytes d = m;
            putLe16(d, lengthAt, static_cast<std::uint16_t>(std::min<std::size_t>(d.size() - lengthAt + 1, 0xFFFF)));
            add("length past the end", d);
        }
        // Payload bytes changed.
        {
            Bytes d = m;
            for (int k = 0; k < 4 && d.size() > lengthAt + 4; ++k) {
                const std::size_t at = pick(lengthAt + 4, d.size());
                d[at] = static_cast<std::uint8_t>(pick(0, 256));
            }
            add("payload changed", d);
        }
        // Huge counts: entries, sprites, rows, records; an article asks for all memory.
        {
            Bytes d = m;
            putLe16(d, kParam1Offset, 0xFFFF);
            if (isMenu && d.size() > kParam2Offset) d[kParam2Offset] = 0xFF;
            putLe32(d, kRequiredMemoryOffset, 0xFFFFFFFFu);
            add("huge counts", d);
        }

        // The directory entry itself: a size and an offset past the end of the archive.
        {
            IssueFiles f = original;
            putLe32(f.archive, entryAt(index) + kEntrySizeOffset, 0x7FFFFFFFu);
            out.push_back({name + " size past the end", f});
        }
        {
            IssueFiles f = original;
            putLe32(f.archive, entryAt(index) + kEntryDataOffsetOffset, static_cast<std::uint32_t>(f.archive.size()));
            out.push_back({name + " offset past the end", f});
        }
        {
            IssueFiles f = original;
            f.archive[entryAt(index)] = 0xFF;
            out.push_back({name + " name length FFh", f});
        }
    }

    void archiveDamages(std::vector<DamagedIssue>& out) const {
        const auto add = [&](const std::string& what, const std::function<void(Bytes&)>& change) {
            IssueFiles f = original;
            change(f.archive);
            out.push_back({std::string("archive ") + what, f});
        };
        add("empty", [](Bytes& a) { a.clear(); });
        add("cut in the header", [](Bytes& a) { a.resize(20); });
        add("cut in the directory", [](Bytes& a) { a.resize(kArchiveHeaderBytes + kDirectoryEntryBytes * 3 + 5); });
        add("cut half way", [](Bytes& a) { a.resize(a.size() / 2); });
        add("magic changed", [](Bytes& a) { a[3] = 0; });
        add("entry count FFFFh", [](Bytes& a) { putLe16(a, kArchiveEntryCountOffset, 0xFFFF); });
        add("entry count 0", [](Bytes& a) { putLe16(a, kArchiveEntryCountOffset, 0); });
        add("entry count 2850 (directory length wraps)", [](Bytes& a) { putLe16(a, kArchiveEntryCountOffset, 2850); });
    }

    void moduleDamages(std::vector<DamagedIssue>& out) const {
        // The module is read only with a sounding device: the settings choose the PC speaker.
        const auto add = [&](const std::string& what, const std::function<void(Bytes&)>& change) {
            IssueFiles f = original;
            f.settings = Bytes{2, 1};
            change(f.module);
            out.push_back({std::string("module ") + what, f});
        };
        add("intact", [](Bytes&) {});
        add("missing", [](Bytes& m) { m.clear(); });
        add("cut in the sample headers", [](Bytes& m) { m.resize(600); });
        add("cut after the signature", [](Bytes& m) { m.resize(kModHeaderBytes); });
        add("cut in the first pattern", [](Bytes& m) { m.resize(1600); });
        add("cut one byte short", [](Bytes& m) { m.pop_back(); });
        add("signature changed", [](Bytes& m) { m[kModSignatureOffset + 1] = '-'; });
        add("pattern 200 in the order table", [](Bytes& m) { m[kModOrderTableOffset + 5] = 200; });
        add("pattern 60 in the order table", [](Bytes& m) { m[kModOrderTableOffset + 5] = 60; });
        add("sample lengths FFFFh", [](Bytes& m) {
            for (std::size_t k = 1; k <= kSampleSlots; ++k) m[modSampleHeaderAt(k) + kModSampleLengthAt] = m[modSampleHeaderAt(k) + kModSampleLengthAt + 1] = 0xFF;
        });
        add("loops past the samples", [](Bytes& m) {
            for (std::size_t k = 1; k <= kSampleSlots; ++k) {
                m[modSampleHeaderAt(k) + kModSampleLoopStartAt] = 0x7F;
                m[modSampleHeaderAt(k) + kModSampleLoopLengthAt] = 0xFF;
                m[modSampleHeaderAt(k) + kModSampleLoopLengthAt + 1] = 0xFF;
            }
        });
        add("volumes FFh", [](Bytes& m) {
            for (std::size_t k = 1; k <= kSampleSlots; ++k) m[modSampleHeaderAt(k) + kModSampleVolumeAt] = 0xFF;
        });
        add("pattern cells changed", [](Bytes& m) {
            std::mt19937 random(kSeed);
            for (int k = 0; k < 200; ++k) m[kModHeaderBytes + random() % kPatternBytes] = static_cast<std::uint8_t>(random());
        });
    }

    void settingsDamages(std::vector<DamagedIssue>& out) const {
        for (const Bytes& s : {Bytes{}, Bytes{0xFF}, Bytes{0xFF, 0xFF}, Bytes{6, 1}, Bytes{1, 9}, Bytes{5, 2, 7}}) {
            IssueFiles f = original;
            f.settings = s;
            std::string what = "settings";
            for (std::uint8_t b : s) what += " " + std::to_string(b);
            if (s.empty()) what += " empty";
            out.push_back({what, f});
        }
    }
};

struct RunOutcome {
    std::string name;
    fs::path folder;
    pid_t pid = -1;
    std::chrono::steady_clock::time_point started;
    bool timedOut = false;
    int waitStatus = 0;
};

// Starts kalmir-headless in `folder`, its output in out.txt and err.txt there.
pid_t startReader(const fs::path& reader, const fs::path& folder) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> args = {reader.string(), "--script", "walk.script", "--time", "2026-05-05 14:07:09",
                                     "--max-frames", std::to_string(kFrameLimit)};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What is wrong with one finished run, or nothing.
std::string judge(const RunOutcome& run) {
    if (run.timedOut) return "still running after " + std::to_string(kRunLimit.count()) + " s (killed)";
    if (WIFSIGNALED(run.waitStatus)) return "ended by signal " + std::to_string(WTERMSIG(run.waitStatus));
    const int status = WEXITSTATUS(run.waitStatus);
    const std::string out = readText(run.folder / "out.txt");
    const std::string err = readText(run.folder / "err.txt");
    for (const char* mark : {"Sanitizer", "runtime error:"}) {
        if (err.find(mark) != std::string::npos) return "sanitizer report:\n" + err.substr(0, 3000);
    }
    if (status != 0 && status != 1) return "status " + std::to_string(status) + "\n" + out + err;
    if (out.find("Fatal error #255") != std::string::npos) return "stopped at the frame limit (a hang in virtual time)\n" + out;
    const std::string done = "Done.\n";
    if (out.size() < done.size() || out.compare(out.size() - done.size(), done.size(), done) != 0) {
        return "the report does not end with \"Done.\"\n" + out + err;
    }
    return {};
}

// How a run that ended properly ended: the text after "Exit: ", "message: " and the line a
// fatal message wrote (status 1, no exit code), or "orderly end".
std::string ending(const RunOutcome& run) {
    const std::string out = readText(run.folder / "out.txt");
    const std::size_t at = out.find("Exit: ");
    if (at != std::string::npos) return out.substr(at + 6, out.find('\n', at) - at - 6);
    if (WEXITSTATUS(run.waitStatus) == 0) return "orderly end";
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line != "Moment...") return "message: " + line;
    }
    return "status 1 without a message";
}

TEST(DamagedIssue, EveryRunEndsWithTheReportAndNeverCrashesOrHangs) {
    KALMIR_NEED_DEMO_ISSUE(fs::exists(kDemo / kArchiveName) && fs::exists(kDemo / kModuleName), kDemo);
    const char* bin = std::getenv("KALMIR_BIN");
    const fs::path reader = fs::absolute(fs::path(bin && *bin ? bin : KALMIR_BINARY_DIR "/bin") / "kalmir-headless");
    ASSERT_TRUE(fs::exists(reader)) << reader;

    DamagedIssues source(kDemo);
    ASSERT_TRUE(source.valid()) << "the demo archive has no readable directory";
    std::vector<DamagedIssue> issues = source.all();

    const fs::path root = fs::temp_directory_path() / ("kalmir-damaged-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    const char* keepDir = std::getenv("KALMIR_DAMAGE_KEEP");

    const std::size_t parallel = std::max(2u, std::thread::hardware_concurrency());
    std::map<pid_t, RunOutcome> running;
    std::vector<RunOutcome> finished;
    std::size_t next = 0;
    int okRuns = 0;
    while (next < issues.size() || !running.empty()) {
        while (next < issues.size() && running.size() < parallel) {
            const DamagedIssue& issue = issues[next];
            RunOutcome run;
            run.name = issue.name;
            run.folder = root / std::to_string(next);
            fs::create_directories(run.folder);
            if (!issue.files.archive.empty()) writeFile(run.folder / kArchiveName, issue.files.archive);
            if (!issue.files.module.empty()) writeFile(run.folder / kModuleName, issue.files.module);
            if (issue.files.settings) writeFile(run.folder / kSettingsName, *issue.files.settings);
            std::ofstream(run.folder / "walk.script") << kWalk;
            run.pid = startReader(reader, run.folder);
            run.started = std::chrono::steady_clock::now();
            ++next;
            if (run.pid <= 0) {
                ADD_FAILURE() << issue.name << ": cannot start " << reader;
                continue;
            }
            running.emplace(run.pid, run);
        }
        int status = 0;
        const pid_t done = ::waitpid(-1, &status, WNOHANG);
        if (done > 0) {
            auto it = running.find(done);
            if (it == running.end()) continue;
            it->second.waitStatus = status;
            finished.push_back(it->second);
            running.erase(it);
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        for (auto& [pid, run] : running) {
            if (!run.timedOut && now - run.started > kRunLimit) {
                run.timedOut = true;
                ::kill(pid, SIGKILL);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    // How the runs ended: the report's "Exit: " line, a fatal message, or the orderly end.
    std::map<std::string, int> endings;
    for (const RunOutcome& run : finished) {
        const std::string problem = judge(run);
        if (problem.empty()) {
            ++okRuns;
            ++endings[ending(run)];
            continue;
        }
        ADD_FAILURE() << run.name << ": " << problem;
        if (keepDir) {
            const fs::path keep = fs::path(keepDir) / run.folder.filename();
            fs::create_directories(keep);
            fs::copy(run.folder, keep, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
            std::ofstream(keep / "DAMAGE.txt") << run.name << "\n";
        }
    }
    fs::remove_all(root);
    EXPECT_EQ(static_cast<std::size_t>(okRuns), issues.size());
    // The damages reach the readers: the file-format, read-error and missing-file ends all
    // occur, and some damaged issues still open (the damage lies where the walk never reads).
    for (const char* expected : {"orderly end", "Zły format pliku.", "Błąd odczytu z dysku.", "Brak pliku."}) {
        EXPECT_GT(endings[expected], 0) << expected;
    }
    EXPECT_EQ(endings.count("status 1 without a message"), 0u);
    for (const auto& [text, count] : endings) std::cout << "[ damaged ] " << count << " x " << text << "\n";
}

}  // namespace
}  // namespace kalmir
