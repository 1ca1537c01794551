#pragma once
// The one error of the authoring tools: a bad input, with the place it was found.
#include <stdexcept>
#include <string>

namespace kalmir::tools {

// `what()` is a whole message for the user, such as "issue.toml:12: title longer than 20
// characters". Thrown for every bad input; spptool prints it and ends with status 1.
struct IssueError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// "file:line: text", "file: text" without a line.
inline std::string placeText(const std::string& file, long line, const std::string& text) {
    if (line > 0) return file + ":" + std::to_string(line) + ": " + text;
    return file + ": " + text;
}

}  // namespace kalmir::tools
