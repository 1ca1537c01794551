// The layout of the sources: a ladder of folders, each including only the folders its row of
// the table names, and system headers only from its row's allow-list. Only the backends and
// runtime/host_files touch the machine (OS headers, the environment, file streams, pipes);
// every other folder, web/compat/ and the tools included, is plain C++.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace kalmir {
namespace {

// One row of the ladder.
struct FolderRule {
    std::string_view folder;                  // a folder, or a file without its extension (a seam)
    std::vector<std::string_view> uses;       // the folders it may include besides its own
    std::vector<std::string_view> headers;    // system headers beyond the plain standard library
    bool touchesMachine = false;              // may read the environment, open file streams, pipes
};

// The standard library headers every folder may use: none of them reaches the machine.
const std::set<std::string_view> kPlainHeaders = {
    "algorithm", "array", "atomic", "bit", "bitset", "charconv", "chrono", "cmath", "cstddef", "cstdint", "cstring",
    "deque", "exception", "functional", "initializer_list", "limits", "map", "memory", "new", "numbers", "optional", "random", "set",
    "span", "sstream", "stdexcept", "string", "string_view", "system_error", "tuple", "type_traits", "utility",
    "variant", "vector"};

// Bottom to top. The contract (platform.h and its pure helpers) is at the bottom; the reader's
// folders stand on it; the backends are the top layer beside app/ (neither includes the
// other); the tools stand on everything, the export on the headless backend it drives.
const std::vector<FolderRule> kLadder = {
    {"platform", {}, {"cstdlib", "spng.h"}},
    {"runtime", {"platform"}, {"cstdio", "filesystem"}},
    // The one place the system's errors are read (errno) and translated into HostError.
    {"runtime/host_files", {"platform"},
     {"cerrno", "cstdio", "cstdlib", "dirent.h", "fcntl.h", "filesystem", "mutex", "signal.h", "sys/socket.h",
      "sys/stat.h", "sys/un.h", "unistd.h"},
     true},
    {"storage", {"runtime", "platform"}, {"archive.h", "archive_entry.h", "emmintrin.h"}},
    {"web/compat", {"storage", "runtime", "platform"}, {}},
    {"graphics", {"storage", "runtime", "platform"}, {"cstdio", "cstdlib"}},
    {"music", {"storage", "runtime", "platform"}, {"filesystem"}},
    {"magazine", {"music", "graphics", "storage", "runtime", "platform"}, {}},
    {"app", {"magazine", "music", "graphics", "storage", "runtime", "platform"}, {"cstdio", "filesystem"}},
    {"platform/host", {"runtime", "platform"}, {"filesystem", "signal.h", "unistd.h"}, true},
    {"platform/headless", {"platform/host", "runtime", "platform"},
     {"CLI/CLI.hpp", "cstdio", "cstdlib", "ctime", "filesystem"}, true},
    {"platform/sdl", {"platform/host", "runtime", "platform"},
     {"CLI/CLI.hpp", "SDL.h", "SDL_scancode.h", "SDL_syswm.h", "csignal", "cstdio", "cstdlib", "ctime", "filesystem",
      "fstream", "poll.h", "thread", "toml++/toml.h", "unistd.h"},
     true},
    {"platform/web", {"platform/host", "runtime", "platform"}, {"ctime", "emscripten.h"}, true},
    // The preview's host side (file watch, web server, handing over to kalmir-preview), linked
    // only by the preview programs.
    {"platform/preview", {"runtime", "platform"},
     {"cerrno", "condition_variable", "cstdio", "filesystem", "fstream", "httplib.h", "mutex", "poll.h", "sys/inotify.h",
      "sys/stat.h", "thread", "unistd.h"},
     true},
    // The web program's glue for the preview's page, beside app/main.cpp: it calls the reader's
    // reload (app), which the backend below it may not.
    {"web/preview_calls", {"app", "magazine", "music", "graphics", "storage", "runtime", "platform"},
     {"emscripten.h", "fstream"}, true},
    {"tools", {"music", "runtime", "platform"}, {"cstdio", "cstdlib", "filesystem", "libimagequant.h", "spng.h", "turbojpeg.h"}},
    {"tools/kinds", {"tools", "magazine", "music", "graphics", "storage", "runtime", "platform"},
     {"cstdio", "filesystem", "zlib.h"}},
    {"tools/issue",
     {"tools/kinds", "tools", "app", "magazine", "music", "graphics", "storage", "runtime", "platform"},
     {"cstdio", "filesystem", "toml++/toml.h"}},
    {"tools/export",
     {"tools/issue", "tools/kinds", "tools", "platform/headless", "platform/host", "app", "magazine", "music", "graphics",
      "storage", "runtime", "platform"},
     {"filesystem", "nlohmann/json.hpp"}},
    {"tools/spptool",
     {"tools/export", "tools/issue", "tools/kinds", "tools", "platform/headless", "platform/preview", "app", "magazine",
      "music", "graphics", "storage", "runtime", "platform"},
     {"CLI/CLI.hpp", "cstdio", "cstdlib", "filesystem", "regex"}},
    {"tools/generators", {"tools", "music", "graphics", "storage", "runtime", "platform"}, {"cstdio", "filesystem", "spng.h"}},
};

// The folders whose sources the ladder covers; tests/, bench/ and fuzz/ drive the programs
// (child processes, FIFOs, descriptors) and stand outside it.
const std::vector<std::string_view> kSourceRoots = {"app", "graphics", "magazine", "music", "platform",
                                                     "runtime", "storage", "tools", "web"};
const std::set<std::string> kSourceExtensions = {".h", ".hh", ".hpp", ".hxx", ".inl", ".ipp",
                                                 ".c", ".cc", ".cpp", ".cxx"};

const FolderRule* ruleOf(std::string_view name) {
    for (const FolderRule& rule : kLadder)
        if (rule.folder == name) return &rule;
    return nullptr;
}

bool contains(const std::vector<std::string_view>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The row for a file: its own (a seam such as runtime/host_files), else its folder's.
const FolderRule* ruleForFile(const std::filesystem::path& relative) {
    if (const FolderRule* own = ruleOf((relative.parent_path() / relative.stem()).generic_string())) return own;
    return ruleOf(relative.parent_path().generic_string());
}

// The project folder an include names ("graphics/display.h" → "graphics"), quoted or not;
// empty for a system header. The project's includes always name their folder.
std::string projectFolderOf(const std::string& target) {
    const std::filesystem::path path(target);
    const std::string first = path.begin()->string();
    const bool project = std::find(kSourceRoots.begin(), kSourceRoots.end(), first) != kSourceRoots.end() ||
                         first == "tests" || first == "fuzz" || first == "bench";
    return project && path.has_parent_path() ? path.parent_path().generic_string() : std::string();
}

// The text without its comments and string and character literals, lines kept.
std::string codeOnly(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n') ++i;
            out += '\n';
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            i += 2;
            while (i + 1 < text.size() && !(text[i] == '*' && text[i + 1] == '/')) {
                if (text[i] == '\n') out += '\n';
                ++i;
            }
            ++i;
        } else if (c == '"' || c == '\'') {
            out += ' ';
            for (++i; i < text.size() && text[i] != c && text[i] != '\n'; ++i)
                if (text[i] == '\\') ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// The calls and types that reach the machine.
const std::regex kMachineCall(
    R"(\b(std::)?(getenv|secure_getenv|setenv|putenv|popen|pclose|fopen|freopen|system)\s*\(|\b(std::)?(i|o)?fstream\b)");
const std::regex kInclude(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");

// What is wrong with one source file (`relative` to the root, generic form), one line each.
std::vector<std::string> breachesOf(const std::filesystem::path& relative, std::string_view text) {
    std::vector<std::string> out;
    const std::string name = relative.generic_string();
    const std::string folder = relative.parent_path().generic_string();
    const FolderRule* rule = ruleForFile(relative);
    if (!rule) return {name + ": the folder " + folder + " has no row in the ladder"};
    std::istringstream lines{std::string(text)};
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        std::smatch m;
        if (!std::regex_search(line, m, kInclude)) continue;
        const std::string target = m[2].str();
        const std::string used = projectFolderOf(target);
        const std::string where = name + ":" + std::to_string(number) + ": ";
        if (used.empty()) {
            if (!kPlainHeaders.contains(target) && !contains(rule->headers, target))
                out.push_back(where + "<" + target + "> is not on " + std::string(rule->folder) + "'s list of system headers");
        } else if (used != folder && !contains(rule->uses, used)) {
            out.push_back(where + std::string(rule->folder) + " may not include " + used + " (" + target + ")");
        }
    }
    if (!rule->touchesMachine) {
        std::istringstream code{codeOnly(text)};
        for (int number = 1; std::getline(code, line); ++number) {
            std::smatch m;
            if (std::regex_search(line, m, kMachineCall))
                out.push_back(name + ":" + std::to_string(number) + ": " + m.str() +
                              " touches the machine (use runtime/host_files or a platform.h function)");
        }
    }
    return out;
}

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every source file under the root's source folders, relative to the root.
std::vector<std::filesystem::path> sourcesUnder(const std::filesystem::path& root) {
    std::vector<std::filesystem::path> files;
    for (std::string_view top : kSourceRoots) {
        if (!std::filesystem::is_directory(root / top)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / top))
            if (entry.is_regular_file() && kSourceExtensions.contains(entry.path().extension().string()))
                files.push_back(std::filesystem::relative(entry.path(), root));
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> breachesUnder(const std::filesystem::path& root) {
    std::vector<std::string> out;
    for (const auto& file : sourcesUnder(root)) {
        const auto found = breachesOf(file, readText(root / file));
        out.insert(out.end(), found.begin(), found.end());
    }
    return out;
}

// A cycle of the graph as "a -> b -> a", empty when there is none.
std::string cycleOf(const std::map<std::string, std::set<std::string>>& graph) {
    std::map<std::string, int> mark;   // 1 on the path, 2 done
    std::vector<std::string> path;
    std::string found;
    std::function<void(const std::string&)> visit = [&](const std::string& node) {
        mark[node] = 1;
        path.push_back(node);
        if (const auto it = graph.find(node); it != graph.end())
            for (const std::string& next : it->second) {
                if (!found.empty()) break;
                if (mark[next] == 1) {
                    for (auto p = std::find(path.begin(), path.end(), next); p != path.end(); ++p) found += *p + " -> ";
                    found += next;
                } else if (mark[next] == 0) {
                    visit(next);
                }
            }
        path.pop_back();
        mark[node] = 2;
    };
    for (const auto& [node, edges] : graph)
        if (found.empty() && mark[node] == 0) visit(node);
    return found;
}

const std::filesystem::path kRoot{KALMIR_SOURCE_DIR};

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

TEST(Layout, EveryIncludeFollowsTheLadderAndOnlyTheSeamTouchesTheMachine) {
    ASSERT_GT(sourcesUnder(kRoot).size(), 100u);
    const auto breaches = breachesUnder(kRoot);
    EXPECT_TRUE(breaches.empty()) << joined(breaches);
}

TEST(Layout, TheLadderNamesOnlyFoldersBelowEachRow) {
    std::map<std::string, std::set<std::string>> graph;
    for (const FolderRule& rule : kLadder)
        for (std::string_view used : rule.uses) {
            EXPECT_NE(ruleOf(used), nullptr) << rule.folder << " uses " << used << ", which has no row";
            graph[std::string(rule.folder)].insert(std::string(used));
        }
    EXPECT_EQ(cycleOf(graph), "");
    // The backends and app/ stand beside each other; the contract stands on nothing.
    for (std::string_view backend : {"platform/sdl", "platform/headless", "platform/web"}) {
        EXPECT_FALSE(contains(ruleOf(backend)->uses, "app")) << backend;
        EXPECT_FALSE(contains(ruleOf("app")->uses, backend)) << backend;
    }
    EXPECT_TRUE(ruleOf("platform")->uses.empty());
    EXPECT_FALSE(contains(ruleOf("music")->uses, "magazine"));
    EXPECT_FALSE(contains(ruleOf("tools/kinds")->uses, "tools/issue"));
    EXPECT_FALSE(contains(ruleOf("tools/export")->uses, "tools/spptool"));
}

TEST(Layout, TheFoldersIncludeOneAnotherWithoutACycle) {
    std::map<std::string, std::set<std::string>> graph;
    for (const auto& file : sourcesUnder(kRoot)) {
        const std::string folder = file.parent_path().generic_string();
        std::istringstream lines{readText(kRoot / file)};
        for (std::string line; std::getline(lines, line);) {
            std::smatch m;
            if (!std::regex_search(line, m, kInclude)) continue;
            const std::string used = projectFolderOf(m[2].str());
            if (!used.empty() && used != folder) graph[folder].insert(used);
        }
    }
    ASSERT_TRUE(graph.contains("app"));
    EXPECT_EQ(cycleOf(graph), "");
}

TEST(Layout, ACycleIsFound) {
    EXPECT_EQ(cycleOf({{"a", {"b"}}, {"b", {"c"}}, {"c", {"a"}}}), "a -> b -> c -> a");
    EXPECT_EQ(cycleOf({{"a", {"b", "c"}}, {"b", {"c"}}}), "");
}

// A line planted in a file of a folder, and whether the ladder lets it through.
struct Planted {
    const char* file;
    const char* line;
    bool allowed;
};

void PrintTo(const Planted& p, std::ostream* os) { *os << p.file << ": " << p.line; }

class PlantedLine : public testing::TestWithParam<Planted> {};

TEST_P(PlantedLine, IsJudgedByItsFoldersRow) {
    const Planted& p = GetParam();
    const auto breaches = breachesOf(p.file, std::string("#pragma once\n") + p.line + "\n");
    EXPECT_EQ(breaches.empty(), p.allowed) << p.file << ": " << p.line << "\n" << joined(breaches);
}

INSTANTIATE_TEST_SUITE_P(
    Layout, PlantedLine,
    testing::Values(
        // Down the ladder, and within a folder.
        Planted{"graphics/planted.cpp", "#include \"storage/unpack.h\"", true},
        Planted{"magazine/planted.cpp", "#include \"music/settings.h\"", true},
        Planted{"magazine/planted.cpp", "#include \"magazine/menu.h\"", true},
        Planted{"platform/headless/planted.cpp", "#include \"runtime/exit.h\"", true},
        Planted{"platform/sdl/planted.cpp", "#include \"platform/host/event_delivery.h\"", true},
        Planted{"tools/spptool/planted.cpp", "#include \"tools/export/export.h\"", true},
        // Up the ladder.
        Planted{"storage/planted.cpp", "#include \"graphics/display.h\"", false},
        Planted{"runtime/planted.h", "#include \"app/startup.h\"", false},
        Planted{"music/planted.cpp", "#include \"magazine/ui.h\"", false},
        Planted{"platform/planted.h", "#include \"runtime/exit.h\"", false},
        Planted{"platform/planted.h", "#include <platform/host/screenshot.h>", false},
        Planted{"platform/host/planted.h", "#include \"platform/sdl/sdl_state.h\"", false},
        Planted{"web/compat/planted.cpp", "#include \"magazine/menu.h\"", false},
        Planted{"tools/export/planted.cpp", "#include \"tools/spptool/commands.h\"", false},
        Planted{"tools/kinds/planted.cpp", "#include \"tools/issue/manifest.h\"", false},
        Planted{"tools/planted.cpp", "#include \"tools/kinds/kinds.h\"", false},
        Planted{"tools/issue/planted.cpp", "#include \"tools/kinds/kinds.h\"", true},
        // Across: the backends and app/ beside each other, and one backend beside another.
        Planted{"app/planted.cpp", "#include \"platform/headless/headless.h\"", false},
        Planted{"platform/headless/planted.cpp", "#include \"app/startup.h\"", false},
        Planted{"platform/web/planted.cpp", "#include \"music/settings.h\"", false},
        Planted{"platform/sdl/planted.cpp", "#include \"platform/headless/headless.h\"", false},
        // System headers, by each folder's list, in every kind of source file.
        Planted{"platform/sdl/planted.cpp", "#include <SDL.h>", true},
        Planted{"runtime/host_files.cpp", "#include <unistd.h>", true},
        Planted{"graphics/planted.cpp", "#include <vector>", true},
        Planted{"runtime/text.cpp", "#include <unistd.h>", false},
        Planted{"graphics/planted.cpp", "#include <SDL.h>", false},
        Planted{"graphics/planted.cpp", "#include \"SDL.h\"", false},
        Planted{"app/planted.cpp", "#include <X11/Xlib.h>", false},
        Planted{"magazine/planted.hpp", "#include <windows.h>", false},
        Planted{"tools/planted.cc", "#include <pwd.h>", false},
        Planted{"web/compat/planted.cpp", "#include <emscripten.h>", false},
        Planted{"storage/planted.cpp", "#include <fstream>", false},
        Planted{"platform/planted.h", "#include <SDL.h>", false},
        // The system's errors: read in runtime/host_files only, as HostError everywhere else.
        Planted{"runtime/host_files.cpp", "#include <cerrno>", true},
        Planted{"music/planted.cpp", "#include <cerrno>", false},
        Planted{"platform/sdl/planted.cpp", "#include <errno.h>", false},
        Planted{"tools/issue/planted.cpp", "#include <cerrno>", false},
        // Calls that reach the machine: only in the seam.
        Planted{"platform/sdl/planted.cpp", "const char* home = std::getenv(\"HOME\");", true},
        Planted{"runtime/host_files.cpp", "const char* home = std::getenv(\"HOME\");", true},
        Planted{"app/planted.cpp", "// std::getenv(\"HOME\") is not asked here", true},
        Planted{"app/planted.cpp", "const char* text = \"popen(x)\";", true},
        Planted{"app/planted.cpp", "const char* home = std::getenv(\"HOME\");", false},
        Planted{"tools/kinds/planted.cpp", "const char* home = getenv(\"HOME\");", false},
        Planted{"storage/planted.cpp", "std::ifstream in(path, std::ios::binary);", false},
        Planted{"tools/issue/planted.cpp", "std::ofstream out(path);", false},
        Planted{"music/planted.cpp", "std::FILE* pipe = ::popen(\"ls\", \"r\");", false},
        Planted{"web/compat/planted.cpp", "std::FILE* f = std::fopen(\"x\", \"rb\");", false},
        // A folder the ladder does not know.
        Planted{"newfolder/planted.cpp", "#include <vector>", false}));

// The walk over a tree finds a planted file wherever it is, whatever its extension.
TEST(Layout, APlantedFileIsFoundInTheTree) {
    const std::filesystem::path root = std::filesystem::path(testing::TempDir()) / "layout-planted";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "storage");
    std::filesystem::create_directories(root / "web/compat");
    std::ofstream(root / "storage/fine.cpp") << "#include \"runtime/exit.h\"\n#include <vector>\n";
    EXPECT_TRUE(breachesUnder(root).empty()) << joined(breachesUnder(root));
    std::ofstream(root / "web/compat/planted.hpp") << "#pragma once\n#include <windows.h>\n";
    std::ofstream(root / "storage/planted.inl") << "#include \"magazine/menu.h\"\n";
    const auto breaches = breachesUnder(root);
    ASSERT_EQ(breaches.size(), 2u) << joined(breaches);
    EXPECT_NE(breaches[0].find("storage/planted.inl:1: storage may not include magazine"), std::string::npos) << breaches[0];
    EXPECT_NE(breaches[1].find("web/compat/planted.hpp:2: <windows.h>"), std::string::npos) << breaches[1];
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace kalmir
