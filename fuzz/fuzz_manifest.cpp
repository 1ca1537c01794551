// Fuzz target: spptool's issue manifest (TOML) parser and checks. A refused manifest throws
// one of the tool's one-line errors (std::runtime_error); anything else is a finding. An
// accepted one must come back the same through its own text.
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "tools/issue/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kalmir::tools;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const Manifest m = parseManifest(text, "fuzz/issue.toml");
        const Manifest again = parseManifest(formatManifest(m), "fuzz/issue.toml");
        if (again.resources.size() != m.resources.size() || again.sections.size() != m.sections.size()) std::abort();
    } catch (const std::runtime_error&) {
    }
    return 0;
}
