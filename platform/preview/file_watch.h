#pragma once
// Watching the files of an issue's sources for the authoring tool's preview: inotify on the
// folders that hold them (so a save that writes a new file and renames it over the old one
// is seen too), or, where inotify is missing or refused, a comparison of each file's size and
// modification time every time it is asked.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kalmir::platform::preview {

enum class WatchMode { Auto, Polling };

struct WatchedFile {
    std::filesystem::path path;
    bool exists = false;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // nanoseconds
};

struct FileWatch {
    int inotify = -1;                         // -1: polling
    std::vector<std::filesystem::path> folders;  // watched folder of each watch descriptor
    std::vector<int> descriptors;
    std::vector<WatchedFile> files;
};

// Starts watching `files` (replacing what `watch` watched). Polling when `mode` asks for it or
// inotify cannot be had; never fails.
void startWatch(FileWatch& watch, const std::vector<std::filesystem::path>& files, WatchMode mode = WatchMode::Auto);

// True when a watched file was written, replaced, created or removed since the last call.
// Waits up to `timeoutMs` for it (0: looks and returns at once).
bool filesChanged(FileWatch& watch, int timeoutMs);

// True while inotify does the watching.
bool watchUsesInotify(const FileWatch& watch);

void stopWatch(FileWatch& watch);

}  // namespace kalmir::platform::preview
