#pragma once
// The preview's web server (cpp-httplib): the web reader's page from a folder, the issue from
// memory, and a stream of Server-Sent Events that tells the page of every rebuild. It listens
// on the loopback address unless told otherwise.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kalmir::platform::preview {

inline constexpr const char* kLoopbackAddress = "127.0.0.1";

// One build as the page gets it.
struct PublishedIssue {
    std::uint64_t version = 0;               // 1 for the first build, one more for each after
    std::vector<std::uint8_t> archive;       // the last good build
    std::vector<std::uint8_t> music;
    std::uint64_t musicVersion = 0;          // the version the module last changed in
    std::vector<std::uint8_t> title;         // the title picture's member, to tell when it changed
    std::uint64_t titleVersion = 0;          // the version the title picture last changed in
    std::string error;                       // the last build's error, empty when it was good
};

struct ServerState;

struct PreviewServer {
    std::shared_ptr<ServerState> state;
    std::thread thread;
    int port = 0;
};

// Binds `address`:`port` (port 0: one the system picks) and serves `webRoot` with the issue of
// `publishIssue`. False with the reason in `error` when it cannot listen or `webRoot` has no
// index.html.
bool startServer(PreviewServer& server, const std::string& address, int port, const std::filesystem::path& webRoot,
                 std::string& error);

// A new build (or a failed one: `archive` and `music` empty, `error` set) for the page.
void publishIssue(PreviewServer& server, const std::vector<std::uint8_t>& archive, const std::vector<std::uint8_t>& music,
                  const std::vector<std::uint8_t>& title, const std::string& error);

void stopServer(PreviewServer& server);

}  // namespace kalmir::platform::preview
