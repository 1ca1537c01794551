/*
 * Forks and execs a program, then drains both of its output pipes through one poll loop, so that
 * neither stream can fill up and block the child while the other is being read. The child is
 * reaped only after the loop has ended. A test usually takes the path from programPath and the
 * folder from a TempFolder, and looks at ProcessResult::started before the other fields.
 */
#pragma once
// Runs one of the built programs as a child process in a given folder, with extra environment
// variables, collecting its standard output and error; a run that outlives the time limit is
// killed and reported as such (the guard against a hang, not a timing test).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kalmir::testing {

// When a pipe or the fork fails, started stays false and the rest keeps its defaults. A child that
// cannot enter the folder or be executed still counts as started, with status 126 or 127. After
// death by a signal, status stays -1.
struct ProcessResult {
    bool started = false;
    bool timedOut = false;
    bool signalled = false;
    int status = -1;  // exit status when it exited normally
    std::string out;
    std::string err;
};

// An empty KALMIR_BIN counts as unset, and the build's own bin folder is used.
inline std::filesystem::path programPath(const char* name) {
    const char* bin = std::getenv("KALMIR_BIN");
    return std::filesystem::path(bin && *bin ? bin : KALMIR_BINARY_DIR "/bin") / name;
}

inline ProcessResult runProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                                const std::filesystem::path& folder,
                                const std::vector<std::pair<std::string, std::string>>& env,
                                std::chrono::seconds limit = std::chrono::seconds(60)) {
    ProcessResult result;
    int outPipe[2], errPipe[2];
    if (::pipe(outPipe) != 0) return result;
    if (::pipe(errPipe) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return result;
    }
    // The strings must all be in place before their pointers are taken, since a growing vector
    // would move them.
    std::vector<std::string> argvStrings{program.string()};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argvStrings) argv.push_back(arg.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        ::close(outPipe[1]);
        ::close(errPipe[1]);
        // Reading standard input gives end of file at once instead of waiting on the test's
        // terminal.
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0) ::dup2(devNull, STDIN_FILENO);
        for (const auto& [key, value] : env) ::setenv(key.c_str(), value.c_str(), 1);
        // A relative program path is looked up from this folder, as the change comes before execv.
        // _exit keeps the child from running the test program's exit handlers or flushing its
        // copied buffers.
        if (::chdir(folder.c_str()) != 0) ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (pid < 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        return result;
    }
    result.started = true;

    const auto deadline = std::chrono::steady_clock::now() + limit;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Less than a whole millisecond rounds to 0 and counts as expired. A negative timeout
        // would make poll wait without limit.
        if (left.count() <= 0) {
            result.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        if (::poll(fds, 2, static_cast<int>(left.count())) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                // poll ignores negative descriptors, so the other stream can go on alone.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd& fd : fds) {
        if (fd.fd >= 0) ::close(fd.fd);
    }
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) result.signalled = true;
    return result;
}

// An empty folder under the system's temporary folder, removed with the object.
struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        // mkdtemp writes the real name over the X's in place. If it fails, path stays empty and
        // the destructor removes nothing.
        std::string pattern = (std::filesystem::temp_directory_path() / "kalmir-platform-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    // A copy would remove the same folder a second time, perhaps while the other object still uses
    // it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
};

}  // namespace kalmir::testing
