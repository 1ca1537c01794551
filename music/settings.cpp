#include "music/settings.h"

#include <array>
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
    const host::HostError opened = elsewhere.empty() ? host::openIssueFile(kSettingsFile, file) : host::openHostFile(elsewhere, file);
    if (opened != host::HostError::None) {
        soundSettings = SoundSettings{};
        return;
    }
    std::array<std::uint8_t, kSettingsBytes> bytes{};
    host::HostError error = host::HostError::None;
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
    host::HostError error = host::HostError::None;
    if (elsewhere.empty()) {
        error = host::writeFileAtomically(host::issuePath(host::caseFoldedIssueName(kSettingsFile)), bytes);
    } else {
        error = host::createConfigFolder();
        if (error == host::HostError::None) error = host::writeFileAtomically(elsewhere, bytes);
    }
    if (error == host::HostError::None) return;
    exitState.currentFileName = elsewhere.empty() ? std::string(kSettingsFile) : host::printableName(elsewhere.string(), 255);
    // Writing fails with 101 (disk full, an I/O error); making the file with the system's code
    // of the create, e.g. 5 for access denied.
    haltProgram(host::writeExitCode(error));
}

}  // namespace kalmir
