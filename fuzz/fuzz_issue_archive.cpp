// Fuzz target: an archive file named as the ISSUE on the command line. The input is written as
// the file and opened as the program opens it (streamed entry by entry, the member names
// checked, the issue's folder chosen and only it unpacked under the cap); when that succeeds,
// the issue's archive and settings are read from the in-memory folder as start-up reads them.
// Then a folder inside it is named (`ISSUE.ZIP/Nr1`). Nothing may be written.
#include <cstdlib>
#include <filesystem>

#include "app/issue_location.h"
#include "fuzz/fuzz_support.h"
#include "magazine/device_menu.h"
#include "runtime/host_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kalmir;
    static const bool configured = [] {
        // Settings of an archive would go to the configuration folder: keep it in the work folder.
        ::setenv("XDG_CONFIG_HOME", (fuzz::workDirectory() / "config").c_str(), 1);
        return true;
    }();
    (void)configured;
    fuzz::resetMachine();
    const std::string path = fuzz::writeInput({data, size}, "ISSUE.ZIP");
    fuzz::runGuarded([&] {
        openIssue(path);
        readSettings();
        openArchive("KALMIR#1.SPP");
    });
    host::resetIssueFiles();
    // A folder inside the archive named past it, as for a collection.
    fuzz::resetMachine();
    fuzz::runGuarded([&] { openIssue(path + "/Nr1"); });
    host::resetIssueFiles();
    return 0;
}
