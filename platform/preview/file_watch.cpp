#include "platform/preview/file_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace kalmir::platform::preview {
namespace {

constexpr std::uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE;
constexpr std::size_t kEventBufferBytes = 16 * 1024;

WatchedFile statFile(const std::filesystem::path& path) {
    WatchedFile f{path};
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        f.exists = true;
        f.size = static_cast<std::uint64_t>(st.st_size);
        f.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    }
    return f;
}

bool pollChanged(FileWatch& watch) {
    bool changed = false;
    for (WatchedFile& f : watch.files) {
        const WatchedFile now = statFile(f.path);
        if (now.exists != f.exists || now.size != f.size || now.modified != f.modified) changed = true;
        f = now;
    }
    return changed;
}

// Reads every pending event; true when one names a watched file.
bool drainEvents(FileWatch& watch) {
    bool changed = false;
    alignas(inotify_event) std::array<char, kEventBufferBytes> buffer{};
    for (;;) {
        const ssize_t n = ::read(watch.inotify, buffer.data(), buffer.size());
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            inotify_event event{};
            std::memcpy(&event, buffer.data() + at, sizeof event);
            const std::string name(buffer.data() + at + sizeof event, strnlen(buffer.data() + at + sizeof event, event.len));
            at += static_cast<ssize_t>(sizeof event + event.len);
            if (event.mask & IN_Q_OVERFLOW) {
                changed = true;
                continue;
            }
            const auto d = std::find(watch.descriptors.begin(), watch.descriptors.end(), event.wd);
            if (d == watch.descriptors.end()) continue;
            const std::filesystem::path& folder = watch.folders[static_cast<std::size_t>(d - watch.descriptors.begin())];
            for (const WatchedFile& f : watch.files)
                if (f.path.parent_path() == folder && f.path.filename() == name) changed = true;
        }
    }
    return changed;
}

}  // namespace

void startWatch(FileWatch& watch, const std::vector<std::filesystem::path>& files, WatchMode mode) {
    stopWatch(watch);
    for (const auto& file : files) {
        std::error_code ec;
        std::filesystem::path absolute = std::filesystem::absolute(file, ec).lexically_normal();
        if (ec) absolute = file;
        if (std::none_of(watch.files.begin(), watch.files.end(), [&](const WatchedFile& f) { return f.path == absolute; }))
            watch.files.push_back(statFile(absolute));
    }
    if (mode == WatchMode::Polling) return;
    watch.inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch.inotify < 0) return;
    for (const WatchedFile& f : watch.files) {
        const std::filesystem::path folder = f.path.parent_path();
        if (std::find(watch.folders.begin(), watch.folders.end(), folder) != watch.folders.end()) continue;
        const int wd = ::inotify_add_watch(watch.inotify, folder.c_str(), kFolderEvents);
        if (wd < 0) {
            // A folder that cannot be watched (gone, no permission, the limit reached): every
            // file is compared instead.
            stopWatch(watch);
            for (const auto& file : files) watch.files.push_back(statFile(std::filesystem::absolute(file).lexically_normal()));
            return;
        }
        watch.folders.push_back(folder);
        watch.descriptors.push_back(wd);
    }
}

bool filesChanged(FileWatch& watch, int timeoutMs) {
    if (watch.inotify < 0) {
        if (pollChanged(watch)) return true;
        if (timeoutMs <= 0) return false;
        ::usleep(static_cast<useconds_t>(std::min(timeoutMs, 100)) * 1000u);
        return pollChanged(watch);
    }
    pollfd p{watch.inotify, POLLIN, 0};
    if (::poll(&p, 1, std::max(timeoutMs, 0)) <= 0) return false;
    return drainEvents(watch);
}

bool watchUsesInotify(const FileWatch& watch) { return watch.inotify >= 0; }

void stopWatch(FileWatch& watch) {
    if (watch.inotify >= 0) ::close(watch.inotify);
    watch = FileWatch{};
}

}  // namespace kalmir::platform::preview
