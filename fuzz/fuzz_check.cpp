// Fuzz target: spptool check on an issue whose archive is the input (the module is left out).
// Whatever the bytes, the check ends with its findings: no crash, no read outside the input.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include "tools/issue/issue_check.h"
#include "tools/issue_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kalmir::tools;
    const std::vector<std::uint8_t> archive(data, data + size);
    const IssueFileReader read = [&](std::string_view name) -> std::optional<std::vector<std::uint8_t>> {
        if (name == "KALMIR#1.SPP") return archive;
        return std::nullopt;
    };
    try {
        const CheckReport report = checkIssue(read);
        for (const auto& line : report.lines())
            if (line.empty()) __builtin_trap();
    } catch (const IssueError&) {
    }
    return 0;
}
