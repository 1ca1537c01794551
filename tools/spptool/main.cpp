// spptool: makes, inspects and unpacks the files of a magazine issue.
#include <cstdio>
#include <exception>
#include <string>

#include "runtime/codepage.h"
#include "runtime/exit.h"
#include "runtime/version.h"
#include "tools/spptool/commands.h"
#include "tools/spptool/export_command.h"
#include "tools/tool_files.h"

int main(int argc, char** argv) {
    CLI::App app{"spptool: make, inspect and unpack the files of a kalmir magazine issue"};
    app.require_subcommand(1);
    app.set_version_flag("--version", "spptool " + std::string(kalmir::kVersion));
    kalmir::tools::addArchiveCommands(app);
    kalmir::tools::addImageCommands(app);
    kalmir::tools::addModCommands(app);
    kalmir::tools::addIssueCommands(app);
    kalmir::tools::addExportCommand(app);
    // A first word that names no command is said so, not taken for a missing one.
    if (argc > 1 && argv[1][0] != '-') {
        const std::string word = argv[1];
        bool known = false;
        for (const CLI::App* command : app.get_subcommands({})) known = known || command->check_name(word);
        if (!known) {
            kalmir::tools::printLine(stderr, "spptool: unknown command '" + word + "' (see spptool --help)");
            return kalmir::kStatusWrongUsage;
        }
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help prints the usage; any other usage error (an unknown option, a missing or
        // malformed value, a named input that does not exist) is one line and status 2.
        if (e.get_exit_code() == 0) return app.exit(e);
        kalmir::tools::printLine(stderr, std::string("spptool: ") + e.what() + " (see spptool --help)");
        return kalmir::kStatusWrongUsage;
    } catch (const kalmir::ProgramHalt& halt) {
        // A reader routine ended the program: say why, and which file, as the reader would.
        std::string text = kalmir::cp852ToUtf8(kalmir::exitCodeText(halt.code));
        if (!kalmir::exitState.currentFileName.empty()) text += " (" + kalmir::cp852ToUtf8(kalmir::shownFileName(kalmir::exitState.currentFileName)) + ")";
        kalmir::tools::printLine(stderr, "spptool: " + text);
        return kalmir::kStatusFailure;
    } catch (const std::exception& e) {
        kalmir::tools::printLine(stderr, std::string("spptool: ") + e.what());
        return kalmir::kStatusFailure;
    }
    return kalmir::kStatusOrderly;
}
