#pragma once
// An Xvfb of a test's own on a free display number.
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace kalmir::testing {

inline constexpr const char* kXvfb = "/usr/bin/Xvfb";

// An Xvfb of the test's own on a free display number; stopped when the test ends.
struct VirtualDisplay {
    pid_t pid = -1;
    std::string name;
    int width = 1024, height = 768;

    // The server picks a free display number itself (-displayfd) and writes it when it is
    // ready, so tests that run at the same time never share one.
    bool start() {
        int ready[2];
        if (::pipe(ready) != 0) return false;
        pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            ::freopen("/dev/null", "w", stdout);
            ::freopen("/dev/null", "w", stderr);
            const std::string fd = std::to_string(ready[1]);
            const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
            // -noreset: the server would otherwise reset when the readiness probe below
            // disconnects, and refuse the backend's connection while it does (seen under load).
            ::execl(kXvfb, "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
                    nullptr);
            ::_exit(127);
        }
        ::close(ready[1]);
        if (pid < 0) {
            ::close(ready[0]);
            return false;
        }
        std::string number;
        char c = 0;
        while (::read(ready[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(ready[0]);
        if (number.empty()) return false;
        name = ":" + number;
        for (int tries = 0; tries < 100; ++tries) {
            if (Display* d = XOpenDisplay(name.c_str())) {
                XCloseDisplay(d);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    ~VirtualDisplay() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};


}  // namespace kalmir::testing
