// The writers on outputs that are not regular files, and after crashes: a device, FIFO or socket
// named as an output is written into and stays what it is; a replacement of several files killed
// half way (a real SIGKILL of a child process) is rolled back by the next writer in the folder,
// which also removes what dead writers left; a file-size limit is an ordinary write error.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "runtime/host_files.h"
#include "tests/runtime/file_bytes.h"
#include "tests/runtime/host_error_print.h"

namespace kalmir {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using host::HostError;

using testing_support::bytesOf;

std::string contents(const fs::path& path) { return testing_support::readText(path); }

void put(const fs::path& path, const std::string& text) { testing_support::writeText(path, text); }

// The names in `dir` a writer made for its work (".kalmir-..."), sorted.
std::vector<std::string> workNamesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with(".kalmir-")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class HostOutputs : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root = fs::temp_directory_path() / ("kalmir-host-outputs-" + std::to_string(::getpid()) + "-" + info->name());
        fs::remove_all(root);
        fs::create_directories(root / "out");
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
};

// ---- special outputs ----------------------------------------------------------------------

using testing_support::FifoReader;

TEST_F(HostOutputs, ADeviceFifoOrSocketNamedAsAnOutputIsWrittenIntoAndStaysSpecial) {
    const fs::path fifo = root / "out" / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path linkToFifo = root / "out" / "link-to-pipe";
    fs::create_symlink(fifo, linkToFifo);
    // A device node made here (only the super-user may); /dev/null through a link otherwise.
    fs::path device = root / "out" / "null";
    if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
        device = root / "out" / "link-to-null";
        fs::create_symlink("/dev/null", device);
    }

    struct Writer {
        const char* name;
        std::function<HostError(const fs::path&, const Bytes&)> write;
    };
    const Writer writers[] = {
        {"writeFileAtomically",
         [](const fs::path& p, const Bytes& b) { return host::writeFileAtomically(p, b, host::SpecialTarget::WriteInto); }},
        {"writeFilesAtomically",
         [this](const fs::path& p, const Bytes& b) {
             const host::PendingFile files[] = {{root / "out" / "REGULAR.BIN", bytesOf("regular")}, {p, b}};
             return host::writeFilesAtomically(files, nullptr, host::SpecialTarget::WriteInto);
         }},
        {"writeStream",
         [](const fs::path& p, const Bytes& b) {
             host::WriteStream stream;
             if (const HostError e = host::openWriteStream(p, stream, host::SpecialTarget::WriteInto); e != HostError::None) return e;
             HostError e = host::writeStreamAt(stream, 0, b);
             // A header written again at the start cannot reach a FIFO; it is left out.
             if (e == HostError::None) e = host::writeStreamAt(stream, 0, bytesOf("HEAD"));
             const HostError closed = host::closeWriteStream(stream);
             return e != HostError::None ? e : closed;
         }},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        for (const fs::path& target : {fifo, linkToFifo}) {
            FifoReader reader(fifo);
            EXPECT_EQ(w.write(target, bytesOf("through the pipe")), HostError::None);
            EXPECT_EQ(reader.finish(), "through the pipe");
            EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
        }
        EXPECT_TRUE(fs::is_symlink(linkToFifo));
        EXPECT_EQ(w.write(device, bytesOf("gone")), HostError::None);
        EXPECT_TRUE(fs::is_character_file(fs::status(device)));
        EXPECT_TRUE(workNamesIn(root / "out").empty());
    }

    // A socket that listens gets the bytes over a connection.
    const fs::path socketPath = root / "out" / "sock";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    std::string received;
    std::thread server([&] {
        const int peer = ::accept(listener, nullptr, nullptr);
        char buffer[256];
        ssize_t n = 0;
        while ((n = ::read(peer, buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<std::size_t>(n));
        ::close(peer);
    });
    EXPECT_EQ(host::writeFileAtomically(socketPath, bytesOf("over the socket"), host::SpecialTarget::WriteInto), HostError::None);
    server.join();
    ::close(listener);
    EXPECT_EQ(received, "over the socket");
    EXPECT_TRUE(fs::is_socket(fs::symlink_status(socketPath)));

    // A file kept under the program's own name is replaced, a FIFO there included: it never waits.
    EXPECT_EQ(host::writeFileAtomically(fifo, bytesOf("settings")), HostError::None);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(fifo)));
    EXPECT_EQ(contents(fifo), "settings");
}

TEST_F(HostOutputs, AFullDeviceAndAFileSizeLimitAreWriteErrors) {
    if (fs::exists("/dev/full")) {
        EXPECT_EQ(host::writeFileAtomically("/dev/full", bytesOf("x"), host::SpecialTarget::WriteInto), HostError::NoSpace);
        host::WriteStream stream;
        ASSERT_EQ(host::openWriteStream("/dev/full", stream, host::SpecialTarget::WriteInto), HostError::None);
        EXPECT_EQ(host::writeStreamAt(stream, 0, bytesOf("x")), HostError::NoSpace);
        host::closeWriteStream(stream);
    }
    // In a child: past the limit the write fails (the signal would end the process otherwise).
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const HostError e = host::writeFileAtomically(root / "out" / "BIG.BIN", Bytes(8192, 1));
        ::_exit(e == HostError::TooLarge ? 0 : 10 + static_cast<int>(e));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(fs::exists(root / "out" / "BIG.BIN"));
    EXPECT_TRUE(workNamesIn(root / "out").empty());
    EXPECT_EQ(host::writeExitCode(HostError::TooLarge), 101);
    EXPECT_EQ(host::writeExitCode(HostError::NoSpace), 101);
}

// ---- crashes ------------------------------------------------------------------------------

// Runs `work` in a child process that kills itself with SIGKILL after `renames` renames of a
// replacement of several files; returns whether it died so.
bool killedAfterRenames(int renames, const std::function<void()>& work) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("KALMIR_TEST_KILL_AFTER_RENAMES", std::to_string(renames).c_str(), 1);
        work();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

TEST_F(HostOutputs, AReplacementKilledBetweenItsRenamesIsRolledBackByTheNextWriter) {
    const fs::path spp = root / "out" / "KALMIR#1.SPP";
    const fs::path mus = root / "out" / "KALMIR#1.MUS";
    for (const bool hadModule : {true, false}) {
        SCOPED_TRACE(hadModule ? "both old files there" : "no old module");
        put(spp, "old archive");
        if (hadModule) put(mus, "old module");
        else fs::remove(mus);
        ASSERT_TRUE(killedAfterRenames(1, [&] {
            const host::PendingFile files[] = {{spp, bytesOf("new archive")}, {mus, bytesOf("new module")}};
            host::writeFilesAtomically(files);
        }));
        // Half done: the new archive beside the old module (or none), and the journal.
        EXPECT_EQ(contents(spp), "new archive");
        EXPECT_FALSE(workNamesIn(root / "out").empty());
        host::removeStaleWork(root / "out");
        EXPECT_EQ(contents(spp), "old archive");
        if (hadModule) EXPECT_EQ(contents(mus), "old module");
        else EXPECT_FALSE(fs::exists(mus));
        EXPECT_TRUE(workNamesIn(root / "out").empty()) << workNamesIn(root / "out").front();
    }
}

TEST_F(HostOutputs, AnExportIntoAnEmptyFolderKilledHalfWayLeavesTheFolderEmptyAgain) {
    const fs::path site = root / "out" / "site";
    fs::create_directory(site);
    ASSERT_TRUE(killedAfterRenames(2, [&] {
        host::StagedFolder staged;
        host::beginStagedFolder(site, staged);
        for (const char* name : {"index.html", "a/page.html", "b.css"}) host::writeStagedFile(staged, name, bytesOf(name));
        host::commitStagedFolder(staged);
    }));
    EXPECT_FALSE(fs::is_empty(site));
    host::StagedFolder again;
    ASSERT_EQ(host::beginStagedFolder(site, again), HostError::None);  // the next run finds it empty
    host::abandonStagedFolder(again);
    EXPECT_TRUE(fs::is_empty(site));
}

TEST_F(HostOutputs, KilledAtRandomMomentsTheFilesAreNeverHalfReplacedOnceTheNextWriterRan) {
    // Pairs of files written again and again by a child killed at a random moment: after the
    // next writer's clean-up both hold the same generation and no work file is left.
    const fs::path a = root / "out" / "A.SPP";
    const fs::path b = root / "out" / "A.MUS";
    put(a, "0");
    put(b, "0");
    std::mt19937 random(1994);
    constexpr int kRuns = 40;
    int killedMidWay = 0;
    for (int run = 0; run < kRuns; ++run) {
        const pid_t child = ::fork();
        if (child == 0) {
            for (int generation = 1;; ++generation) {
                const Bytes text = bytesOf(std::to_string(generation) + std::string(4096, '.'));
                const host::PendingFile files[] = {{a, text}, {b, text}};
                host::writeFilesAtomically(files);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(200, 5000)(random)));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        for (const std::string& name : workNamesIn(root / "out")) {
            if (name.ends_with(".journal")) ++killedMidWay;
        }
        host::removeStaleWork(root / "out");
        ASSERT_EQ(contents(a), contents(b)) << "run " << run;
        ASSERT_TRUE(workNamesIn(root / "out").empty()) << "run " << run << ": " << workNamesIn(root / "out").front();
    }
    std::printf("[  NOTICE  ] %d of %d kills left a journal to roll back\n", killedMidWay, kRuns);
}

TEST_F(HostOutputs, StaleWorkOfOthersAndOfLiveProcessesIsLeftAlone) {
    // A work name of this process (alive) and one of a process that is gone.
    const fs::path mine = root / "out" / (".kalmir-" + std::to_string(::getpid()) + "-0000000000000000-X.tmp");
    put(mine, "mine");
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    const fs::path gone = root / "out" / (".kalmir-" + std::to_string(child) + "-0000000000000000-X.tmp");
    const fs::path goneStage = root / "out" / (".kalmir-" + std::to_string(child) + "-0000000000000000-site.stage");
    put(gone, "gone");
    fs::create_directories(goneStage / "deep");
    put(root / "out" / ".kalmir-notes.txt", "a user's file");  // no process id: not a work name
    put(root / "out" / "X.tmp", "a user's file");
    host::removeStaleWork(root / "out");
    EXPECT_TRUE(fs::exists(mine));
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_FALSE(fs::exists(goneStage));
    EXPECT_TRUE(fs::exists(root / "out" / ".kalmir-notes.txt"));
    EXPECT_TRUE(fs::exists(root / "out" / "X.tmp"));
}

// A journal as the writers write it: target, new file, old file's second name, the new and the
// old file's identities, each as LENGTH:TEXT.
std::string journalLine(const std::vector<std::string>& fields) {
    std::string line;
    for (const std::string& f : fields) line += std::to_string(f.size()) + ":" + f;
    return line + "\n";
}

TEST_F(HostOutputs, APlantedJournalMovesOrRemovesNothingButTheReplacementsOwnFiles) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    fs::create_directories(root / "outside");
    put(root / "outside" / "KEEP", "outside");
    const std::string prefix = ".kalmir-" + std::to_string(child) + "-0000000000000000";
    const std::string evil = prefix + "-KALMIR#1.SPP.old";
    const std::string head = "kalmir journal 1\n";
    const std::string journals[] = {
        // Found by fuzzing: a NUL cut a name short to the folder itself, which the clean-up then
        // removed as a new entry of the replacement.
        head + journalLine({"KALMIR#1.SPP", std::string("\0\0\0x", 4), "", "1.2", ""}),
        head + journalLine({"../outside/KEEP", "gone", "", "1.2", ""}),
        head + journalLine({"KALMIR#1.SPP", "../outside/KEEP", "", "1.2", ""}),
        head + journalLine({"KALMIR#1.SPP", ".", "", "1.2", ""}),
        // Names inside the folder, but files the replacement never made: a user's file as a target
        // "already placed", and a planted "old file" to put over it.
        head + journalLine({"KALMIR#1.SPP", prefix + "-gone.tmp", "", "1.2", ""}),
        head + journalLine({"KALMIR#1.SPP", prefix + "-gone.tmp", evil, "1.2", "3.4"}),
    };
    for (const std::string& text : journals) {
        put(root / "out" / "KALMIR#1.SPP", "the user's");
        put(root / "out" / evil, "planted");
        put(root / "out" / (prefix + ".journal"), text);
        host::removeStaleWork(root / "out");
        EXPECT_TRUE(fs::is_directory(root / "out"));
        EXPECT_EQ(contents(root / "outside" / "KEEP"), "outside");
        EXPECT_EQ(contents(root / "out" / "KALMIR#1.SPP"), "the user's");
        EXPECT_TRUE(workNamesIn(root / "out").empty());
    }
}

TEST_F(HostOutputs, TheConfigurationFolderIsMadePrivate) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    const std::string keep = saved ? saved : "";
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    EXPECT_EQ(host::configFolder(), root / "config" / "kalmir");
    EXPECT_EQ(host::createConfigFolder(), HostError::None);
    EXPECT_EQ(host::createConfigFolder(), HostError::None);
    struct stat st {};
    ASSERT_EQ(::stat(host::configFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    if (saved) ::setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace kalmir
