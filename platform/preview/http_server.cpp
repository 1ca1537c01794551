#include "platform/preview/http_server.h"

#include <httplib.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace kalmir::platform::preview {

namespace {

constexpr const char* kArchiveName = "KALMIR#1.SPP";
constexpr const char* kMusicName = "KALMIR#1.MUS";
constexpr const char* kPreviewScript = "<script src=\"kalmir-preview.js\"></script>";
constexpr auto kEventWait = std::chrono::seconds(10);

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace

struct ServerState {
    httplib::Server http;
    std::mutex lock;
    std::condition_variable changed;
    PublishedIssue issue;
    bool stopping = false;
    std::string page;  // index.html with the preview's script
};

namespace {

std::string eventOf(const PublishedIssue& issue) {
    return "event: issue\ndata: {\"version\":" + std::to_string(issue.version) +
           ",\"musicVersion\":" + std::to_string(issue.musicVersion) + ",\"titleVersion\":" + std::to_string(issue.titleVersion) +
           ",\"error\":" + jsonString(issue.error) + "}\n\n";
}

void serveIssueFile(ServerState& s, const char* name, httplib::Response& response) {
    std::lock_guard guard(s.lock);
    const std::vector<std::uint8_t>& bytes = std::string_view(name) == kArchiveName ? s.issue.archive : s.issue.music;
    response.set_header("Cache-Control", "no-store");
    response.set_content(std::string(bytes.begin(), bytes.end()), "application/octet-stream");
}

}  // namespace

bool startServer(PreviewServer& server, const std::string& address, int port, const std::filesystem::path& webRoot,
                 std::string& error) {
    auto state = std::make_shared<ServerState>();
    std::ifstream index(webRoot / "index.html", std::ios::binary);
    if (!index) {
        error = (webRoot / "index.html").string() + ": the web reader is not there (make web builds it)";
        return false;
    }
    std::stringstream text;
    text << index.rdbuf();
    state->page = text.str();
    const std::size_t body = state->page.rfind("</body>");
    state->page.insert(body == std::string::npos ? state->page.size() : body, std::string(kPreviewScript) + "\n");

    ServerState& s = *state;
    // The page with the preview's script and the issue from memory, before the web root's own
    // files (its index.html, the demo issue bundled with it) are looked at.
    s.http.set_pre_routing_handler([&s](const httplib::Request& request, httplib::Response& response) {
        if (request.method != "GET") return httplib::Server::HandlerResponse::Unhandled;
        const std::string& path = request.path;
        response.set_header("Cache-Control", "no-store");
        if (path == "/" || path == "/index.html") {
            response.set_content(s.page, "text/html; charset=utf-8");
        } else if (path == "/issue/manifest.json") {
            std::lock_guard guard(s.lock);
            std::string files = std::string("[\"") + kArchiveName + "\"";
            if (!s.issue.music.empty()) files += std::string(",\"") + kMusicName + "\"";
            response.set_content("{\"files\":" + files + "]}", "application/json");
        } else if (path == std::string("/issue/") + kArchiveName) {
            serveIssueFile(s, kArchiveName, response);
        } else if (path == std::string("/issue/") + kMusicName) {
            serveIssueFile(s, kMusicName, response);
        } else if (path.starts_with("/issue/")) {
            response.status = 404;  // only the issue being previewed
        } else {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        return httplib::Server::HandlerResponse::Handled;
    });
    s.http.Get("/preview/events", [&s](const httplib::Request&, httplib::Response& response) {
        response.set_header("Cache-Control", "no-store");
        auto sent = std::make_shared<std::uint64_t>(0);
        response.set_chunked_content_provider("text/event-stream", [&s, sent](std::size_t, httplib::DataSink& sink) {
            std::unique_lock guard(s.lock);
            s.changed.wait_for(guard, kEventWait, [&] { return s.stopping || s.issue.version != *sent; });
            if (s.stopping) return false;
            std::string event = ": waiting\n\n";
            if (s.issue.version != *sent) {
                event = eventOf(s.issue);
                *sent = s.issue.version;
            }
            guard.unlock();
            return sink.write(event.data(), event.size());
        });
    });
    s.http.set_mount_point("/", webRoot.string());

    const int bound = port == 0 ? s.http.bind_to_any_port(address) : (s.http.bind_to_port(address, port) ? port : -1);
    if (bound < 0) {
        error = "cannot listen on " + address + ":" + std::to_string(port);
        return false;
    }
    server.state = state;
    server.port = bound;
    server.thread = std::thread([state] { state->http.listen_after_bind(); });
    return true;
}

void publishIssue(PreviewServer& server, const std::vector<std::uint8_t>& archive, const std::vector<std::uint8_t>& music,
                  const std::vector<std::uint8_t>& title, const std::string& error) {
    ServerState& s = *server.state;
    {
        std::lock_guard guard(s.lock);
        ++s.issue.version;
        s.issue.error = error;
        if (error.empty()) {
            if (music != s.issue.music || s.issue.musicVersion == 0) s.issue.musicVersion = s.issue.version;
            if (title != s.issue.title || s.issue.titleVersion == 0) s.issue.titleVersion = s.issue.version;
            s.issue.title = title;
            s.issue.archive = archive;
            s.issue.music = music;
        }
    }
    s.changed.notify_all();
}

void stopServer(PreviewServer& server) {
    if (!server.state) return;
    {
        std::lock_guard guard(server.state->lock);
        server.state->stopping = true;
    }
    server.state->changed.notify_all();
    server.state->http.stop();
    if (server.thread.joinable()) server.thread.join();
    server.state.reset();
}

}  // namespace kalmir::platform::preview
