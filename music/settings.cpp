#include "music/settings.h"

#include <array>
#include <cerrno>
#include <filesystem>

#include "runtime/exit.h"
#include "runtime/host_files.h"
#include "storage/virtual_file.h"

namespace kalmir {

SoundSettings soundSettings;

void resetSoundSettings() { soundSettings = SoundSettings{}; }

void readSettings() {
    host::ReadHandle file;
    const std::filesystem::path& elsewhere = host::issueFiles.settingsPath;
    const int opened = elsewhere.empty() ? host::openIssueFile(kSettingsFile, file) : host::openHostFile(elsewhere, file);
    if (opened != 0) {
        soundSettings = SoundSettings{};
        return;
    }
    std::array<std::uint8_t, kSettingsBytes> bytes{};
    int error = 0;
    if (host::readAt(file, 0, bytes, error) == static_cast<std::int64_t>(bytes.size())) {
        soundSettings.deviceChoice = bytes[0];
        soundSettings.musicType = bytes[1];
    } else {
        soundSettings = SoundSettings{};
    }
    host::closeHandle(file);
}

void writeSettings() {
    // The original truncated the file in place, so a failed write left it damaged; here the
    // two bytes go to a new temporary file renamed over it, and a planted link is never followed.
    const std::array<std::uint8_t, kSettingsBytes> bytes = {soundSettings.deviceChoice, soundSettings.musicType};
    // A settings file that arrived in lower case is replaced, not joined by a second one. An
    // issue that cannot keep them (an archive, a read-only folder) has them in its own file in
    // the configuration folder.
    const std::filesystem::path& elsewhere = host::issueFiles.settingsPath;
    int error = 0;
    if (elsewhere.empty()) {
        error = host::writeFileAtomically(host::issuePath(host::caseFoldedIssueName(kSettingsFile)), bytes);
    } else {
        error = host::createFolders(elsewhere.parent_path());
        if (error == 0) error = host::writeFileAtomically(elsewhere, bytes);
    }
    if (error == 0) return;
    exitState.currentFileName = elsewhere.empty() ? std::string(kSettingsFile) : host::printableName(elsewhere.string(), 255);
    // Writing fails with 101 (disk full, an I/O error); making the file with the system's code
    // of the create, e.g. 5 for access denied.
    const bool writeFailed = error == ENOSPC || error == EIO || error == EFBIG || error == EDQUOT;
    haltProgram(writeFailed ? kExitWriteError : openErrorCode(error));
}

}  // namespace kalmir
