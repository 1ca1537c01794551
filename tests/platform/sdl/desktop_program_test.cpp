// The installed reader as a desktop user meets it, on an X server of the test's own with SDL's
// real X11 driver: started with no issue it opens the demo issue installed beside it; a zip
// dropped on the window (the XDnD protocol, as a file manager sends it) opens; under openbox the
// window comes back exactly where its frame was; a one-run --scale leaves kalmir.toml as it
// was; a place remembered off every display comes back on screen. Skipped without Xvfb, and
// the window-manager cases without openbox.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/process_runner.h"
#include "tests/platform/sdl/virtual_display.h"
#include "tests/runtime/demo_issue.h"

namespace kalmir::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kOpenbox = "/usr/bin/openbox";
const fs::path kDemo = fs::path(KALMIR_BINARY_DIR) / "issue";

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A child process with its standard output and error in files.
struct Child {
    pid_t pid = -1;
    fs::path out, err;

    bool start(const std::vector<std::string>& command, const fs::path& folder,
               const std::vector<std::pair<std::string, std::string>>& env) {
        pid = ::fork();
        if (pid == 0) {
            ::chdir(folder.c_str());
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(o, STDOUT_FILENO);
            ::dup2(e, STDERR_FILENO);
            for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
            std::vector<std::string> args = command;
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        return pid > 0;
    }
    static constexpr int kStillRunning = -2;
    // The exit status, minus the signal that ended it, or kStillRunning when it had to be
    // killed after `limit` (the guard against a hang).
    int wait(std::chrono::milliseconds limit = 20s) {
        if (pid <= 0) return kStillRunning;
        const auto end = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
        return kStillRunning;
    }
    ~Child() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

class DesktopProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access(kXvfb, X_OK) != 0) GTEST_SKIP() << "no Xvfb";
        KALMIR_NEED_DEMO_ISSUE(fs::exists(kDemo / "KALMIR#1.SPP"), kDemo);
        const fs::path program = programPath("kalmir");
        if (!fs::exists(program)) GTEST_SKIP() << "built without the SDL reader";
        root = fs::temp_directory_path() / ("kalmir-desktop-" + std::to_string(::getpid()));
        fs::remove_all(root);
        // The installed layout: PREFIX/bin/kalmir beside PREFIX/share/kalmir/demo.
        fs::create_directories(root / "prefix" / "bin");
        fs::create_directories(root / "prefix" / "share" / "kalmir");
        fs::copy_file(program, root / "prefix" / "bin" / "kalmir");
        fs::copy(kDemo, root / "prefix" / "share" / "kalmir" / "demo");
        fs::create_directories(root / "work");
        fs::create_directories(root / "config" / "kalmir");
        ASSERT_TRUE(x.start()) << "Xvfb did not start";
        display = XOpenDisplay(x.name.c_str());
        ASSERT_NE(display, nullptr);
    }
    void TearDown() override {
        if (display) XCloseDisplay(display);
        wm.reset();
        if (!root.empty()) fs::remove_all(root);
    }

    // openbox on the display; false when it is not installed.
    bool startWindowManager() {
        if (::access(kOpenbox, X_OK) != 0) return false;
        wm = std::make_unique<Child>();
        wm->out = root / "openbox.out";
        wm->err = root / "openbox.err";
        if (!wm->start({kOpenbox, "--sm-disable"}, root, {{"DISPLAY", x.name}})) return false;
        const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
        for (int tries = 0; tries < 200; ++tries) {
            Atom type = None;
            int format = 0;
            unsigned long items = 0, left = 0;
            unsigned char* data = nullptr;
            XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType, &type, &format,
                               &items, &left, &data);
            if (data) XFree(data);
            if (items > 0) return true;
            std::this_thread::sleep_for(25ms);
        }
        return false;
    }

    // The reader started in the empty work folder, no ISSUE unless given; `window`: wait for
    // its window (else for any window it shows, such as a message box).
    void startReader(const std::vector<std::string>& args = {}, bool window = true) {
        reader = std::make_unique<Child>();
        reader->out = root / ("reader-" + std::to_string(++runs) + ".out");
        reader->err = root / ("reader-" + std::to_string(runs) + ".err");
        std::vector<std::string> command{(root / "prefix" / "bin" / "kalmir").string()};
        command.insert(command.end(), args.begin(), args.end());
        ASSERT_TRUE(reader->start(command, root / "work",
                                  {{"DISPLAY", x.name},
                                   {"SDL_VIDEODRIVER", "x11"},
                                   {"SDL_AUDIODRIVER", "dummy"},
                                   {"XDG_CONFIG_HOME", (root / "config").string()},
                                   {"XDG_PICTURES_DIR", (root / "pictures").string()}}));
        readerWindow = findWindow(window);
        ASSERT_NE(readerWindow, 0u) << "no window of the reader appeared\n" << readText(reader->err);
    }

    // The reader's mapped top-level window (named "kalmir"; with `named` false any mapped one),
    // searched below the root.
    Window findWindow(bool named, std::chrono::milliseconds limit = 15s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (const Window w = search(DefaultRootWindow(display), named); w != 0) {
                // Settled: the window manager has framed and placed it.
                std::this_thread::sleep_for(300ms);
                return w;
            }
            std::this_thread::sleep_for(50ms);
        }
        return 0;
    }
    Window search(Window parent, bool named) {
        Window rootReturn = 0, parentReturn = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, parent, &rootReturn, &parentReturn, &children, &count)) return 0;
        Window found = 0;
        for (unsigned int i = 0; i < count && !found; ++i) {
            char* name = nullptr;
            XWindowAttributes a{};
            const bool fits = !named || (XFetchName(display, children[i], &name) && name && std::strcmp(name, "kalmir") == 0);
            if (fits && XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable) found = children[i];
            if (name) XFree(name);
            if (!found && named) found = search(children[i], named);
        }
        if (children) XFree(children);
        return found;
    }

    // The top left corner of the window's frame on the screen (the window itself without a
    // window manager), and its size.
    XRectangle frameOf(Window w) {
        Window top = w;
        for (;;) {
            Window rootReturn = 0, parent = 0;
            Window* children = nullptr;
            unsigned int count = 0;
            XQueryTree(display, top, &rootReturn, &parent, &children, &count);
            if (children) XFree(children);
            if (parent == rootReturn || parent == 0) break;
            top = parent;
        }
        XWindowAttributes a{};
        XGetWindowAttributes(display, top, &a);
        return {static_cast<short>(a.x), static_cast<short>(a.y), static_cast<unsigned short>(a.width),
                static_cast<unsigned short>(a.height)};
    }

    // Asks the window to close, as its close button does; the reader ends orderly.
    int closeReader() {
        const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = readerWindow;
        e.xclient.message_type = protocols;
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, readerWindow, False, NoEventMask, &e);
        XFlush(display);
        return reader->wait();
    }

    // Drops `file` on the reader's window the way a file manager does (XDnD version 5): enter,
    // position, the target's status, drop, then the file's URI handed over through the
    // XdndSelection when the target asks for it.
    bool dropFile(const fs::path& file) {
        const Window source = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        const Atom selection = XInternAtom(display, "XdndSelection", False);
        const Atom uriList = XInternAtom(display, "text/uri-list", False);
        const auto atom = [&](const char* name) { return XInternAtom(display, name, False); };
        XSetSelectionOwner(display, selection, source, CurrentTime);
        const auto send = [&](const char* type, long l1, long l2, long l3, long l4) {
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = readerWindow;
            e.xclient.message_type = atom(type);
            e.xclient.format = 32;
            e.xclient.data.l[0] = static_cast<long>(source);
            e.xclient.data.l[1] = l1;
            e.xclient.data.l[2] = l2;
            e.xclient.data.l[3] = l3;
            e.xclient.data.l[4] = l4;
            XSendEvent(display, readerWindow, False, NoEventMask, &e);
            XFlush(display);
        };
        const XRectangle frame = frameOf(readerWindow);
        send("XdndEnter", 5L << 24, static_cast<long>(uriList), 0, 0);
        send("XdndPosition", 0, ((frame.x + 100L) << 16) | (frame.y + 100L), CurrentTime,
             static_cast<long>(atom("XdndActionCopy")));
        const std::string uri = "file://" + file.string() + "\r\n";
        bool dropped = false, finished = false;
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!finished && std::chrono::steady_clock::now() < end) {
            while (XPending(display)) {
                XEvent e{};
                XNextEvent(display, &e);
                if (e.type == ClientMessage && e.xclient.message_type == atom("XdndStatus") && !dropped) {
                    send("XdndDrop", 0, CurrentTime, 0, 0);
                    dropped = true;
                } else if (e.type == SelectionRequest) {
                    const XSelectionRequestEvent& r = e.xselectionrequest;
                    XChangeProperty(display, r.requestor, r.property, r.target, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(uri.data()), static_cast<int>(uri.size()));
                    XEvent notify{};
                    notify.xselection.type = SelectionNotify;
                    notify.xselection.requestor = r.requestor;
                    notify.xselection.selection = r.selection;
                    notify.xselection.target = r.target;
                    notify.xselection.property = r.property;
                    notify.xselection.time = r.time;
                    XSendEvent(display, r.requestor, False, NoEventMask, &notify);
                    XFlush(display);
                } else if (e.type == ClientMessage && e.xclient.message_type == atom("XdndFinished")) {
                    finished = true;
                }
            }
            std::this_thread::sleep_for(10ms);
        }
        XDestroyWindow(display, source);
        return finished;
    }

    fs::path settings() const { return root / "config" / "kalmir" / "kalmir.toml"; }

    VirtualDisplay x;
    Display* display = nullptr;
    fs::path root;
    std::unique_ptr<Child> wm, reader;
    Window readerWindow = 0;
    int runs = 0;
};

TEST_F(DesktopProgram, WithNoIssueTheDemoOpensAndADroppedArchiveOpensInItsPlace) {
    if (std::system("command -v zip >/dev/null 2>&1") != 0) GTEST_SKIP() << "zip not installed";
    fs::create_directories(root / "dropped");
    fs::copy(kDemo, root / "dropped" / "nr7");
    ASSERT_EQ(std::system(("cd '" + (root / "dropped").string() +
                           "' && zip -q -r issue.zip nr7/KALMIR#1.SPP nr7/KALMIR#1.MUS >/dev/null 2>&1")
                              .c_str()),
              0);
    startReader();
    const std::string said = readText(reader->err);
    EXPECT_NE(said.find("opening the demo issue in " + (root / "prefix" / "share" / "kalmir" / "demo").string()),
              std::string::npos)
        << said;

    ASSERT_TRUE(dropFile(root / "dropped" / "issue.zip")) << "the window did not take the drop";
    // The run on the demo ended orderly and the reader started again on the dropped archive,
    // keeping its window.
    for (int tries = 0; tries < 200 && readText(reader->out).find("Done.") == std::string::npos; ++tries) {
        std::this_thread::sleep_for(25ms);
    }
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(closeReader(), 0) << readText(reader->err);
    const std::string out = readText(reader->out);
    EXPECT_EQ(out, "Moment...\n\nDone.\nMoment...\n\nDone.\n") << out;
    // The second run's settings are an archive's: in the configuration folder.
    int archiveSettings = 0;
    for (const auto& e : fs::directory_iterator(root / "config" / "kalmir")) {
        archiveSettings += e.path().filename().string().starts_with("KALMIR#1-") ? 1 : 0;
    }
    EXPECT_EQ(archiveSettings, 1);
}

TEST_F(DesktopProgram, UnderAWindowManagerTheFrameComesBackWhereItWasAndOneRunOptionsAreNotSaved) {
    if (!startWindowManager()) GTEST_SKIP() << "no openbox";
    std::ofstream(settings()) << "[window]\nwidth = 640\nheight = 480\nx = 100\ny = 80\n";
    startReader();
    const XRectangle first = frameOf(readerWindow);
    EXPECT_EQ(first.x, 100);
    EXPECT_EQ(first.y, 80);
    ASSERT_EQ(closeReader(), 0);
    const std::string saved = readText(settings());
    EXPECT_NE(saved.find("x = 100\ny = 80\n"), std::string::npos) << saved;

    // Started again, twice: not a pixel of creep, and the file as it was.
    for (int run = 0; run < 2; ++run) {
        startReader();
        const XRectangle again = frameOf(readerWindow);
        EXPECT_EQ(again.x, first.x) << "run " << run;
        EXPECT_EQ(again.y, first.y) << "run " << run;
        ASSERT_EQ(closeReader(), 0);
        EXPECT_EQ(readText(settings()), saved) << "run " << run;
    }

    // One-run options leave the file as it was.
    startReader({"--scale", "fit"});
    ASSERT_EQ(closeReader(), 0);
    EXPECT_EQ(readText(settings()), saved);
    startReader({"--fullscreen"});
    ASSERT_EQ(closeReader(), 0);
    EXPECT_EQ(readText(settings()), saved);
}

TEST_F(DesktopProgram, APlaceRememberedOffEveryDisplayComesBackOnScreen) {
    const bool managed = startWindowManager();
    std::ofstream(settings()) << "[window]\nwidth = 900\nheight = 700\nx = 5000\ny = -3000\n";
    startReader();
    const XRectangle frame = frameOf(readerWindow);
    EXPECT_GE(frame.x, 0) << (managed ? "openbox" : "no window manager");
    EXPECT_GE(frame.y, 0);
    EXPECT_LE(frame.x + frame.width, x.width);
    EXPECT_LE(frame.y + frame.height, x.height);
    ASSERT_EQ(closeReader(), 0);
    const std::string saved = readText(settings());
    EXPECT_EQ(saved.find("x = 5000"), std::string::npos) << saved;
}

// Started from the desktop (no terminal) on a collection, the reader asks which issue to open
// (a box with a button for each); Return takes the first, and it opens.
TEST_F(DesktopProgram, SeveralIssuesFromTheDesktopAreOfferedToChooseFrom) {
    if (std::system("command -v zip >/dev/null 2>&1") != 0) GTEST_SKIP() << "zip not installed";
    fs::create_directories(root / "c");
    fs::copy(kDemo, root / "c" / "nr1");
    fs::copy(kDemo, root / "c" / "nr2");
    ASSERT_EQ(std::system(("cd '" + (root / "c").string() +
                           "' && zip -q -r ../two.zip nr1/KALMIR#1.SPP nr1/KALMIR#1.MUS nr2/KALMIR#1.SPP "
                           "nr2/KALMIR#1.MUS >/dev/null 2>&1")
                              .c_str()),
              0);
    startReader({(root / "two.zip").string()}, false);
    const Window box = readerWindow;
    const std::string key = "DISPLAY=" + x.name + " xdotool key --window " + std::to_string(box) + " Return";
    ASSERT_EQ(std::system(key.c_str()), 0);
    readerWindow = 0;
    for (int tries = 0; tries < 100 && readerWindow == 0; ++tries) {
        const Window w = findWindow(true, 200ms);
        if (w != 0 && w != box) readerWindow = w;
    }
    ASSERT_NE(readerWindow, 0u) << "the issue chosen did not open\n" << readText(reader->out) << readText(reader->err);
    EXPECT_EQ(closeReader(), 0) << readText(reader->out);
    EXPECT_EQ(readText(reader->out), "Moment...\n\nDone.\n");
}

// Started from the desktop (no terminal) on a damaged archive, the reader shows its failure in a
// box; SIGTERM and SIGINT end the process while the box is up.
TEST_F(DesktopProgram, TheFailureBoxGivesWayToSigtermAndSigint) {
    std::ofstream(root / "work" / "damaged.zip") << "PK\x03\x04 not really a zip";
    for (const int signal : {SIGTERM, SIGINT}) {
        startReader({(root / "work" / "damaged.zip").string()}, false);
        ::kill(reader->pid, signal);
        EXPECT_EQ(reader->wait(10s), -signal) << "signal " << signal;
        const std::string out = readText(reader->out);
        EXPECT_NE(out.find("damaged.zip: cannot be read"), std::string::npos) << out;
    }
}

}  // namespace
}  // namespace kalmir::testing
