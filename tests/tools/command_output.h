#pragma once
// What the export tests ask of other programs: a shell command's standard output, sha256sum's
// checksum of a file, and epubcheck's verdict.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace kalmir::testing_support {

inline std::string commandOutput(const std::string& command) {
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

inline std::string sha256sum(const std::filesystem::path& file) {
    return commandOutput("sha256sum '" + file.string() + "'").substr(0, 64);
}

inline bool haveEpubcheck() { return std::system("command -v epubcheck >/dev/null 2>&1 && command -v java >/dev/null 2>&1") == 0; }

// epubcheck's report on `epub` (Debian's epubcheck is a jar), its status last as "status=N".
inline std::string epubcheck(const std::filesystem::path& epub) {
    return commandOutput("java -jar \"$(readlink -f \"$(command -v epubcheck)\")\" '" + epub.string() + "' 2>&1; echo status=$?");
}

}  // namespace kalmir::testing_support
