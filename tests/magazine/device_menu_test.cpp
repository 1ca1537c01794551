#include "magazine/device_menu.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "music/mod_loader.h"
#include "tests/magazine/music_screen_fixture.h"
#include "tests/music/mod_builder.h"
#include "tests/runtime/halt_code.h"

namespace kalmir {
namespace {

using test::kDialogColour;
using test::kLcdColour;
using test::readText;
using test::snapshots;
using test::at;
using test::kSnapshotMove;

// The points the scripts use: a device's mark, a music type's mark, OK and Cancel.
std::string onDevice(std::uint8_t i) { return at(kMarkX + 4, deviceMarkY(i) + 8); }
std::string onMusicType(std::uint8_t t) { return at(kMarkX + 4, musicTypeMarkY(t) + 8); }
constexpr int kOkX = kDeviceMenuOkX + 30, kOkY = kDeviceMenuOkY + 13;
constexpr int kCancelX = kDeviceMenuCancelX + 30, kCancelY = kDeviceMenuCancelY + 13;
const std::string kOnOk = at(kOkX, kOkY);
const std::string kOnCancel = at(kCancelX, kCancelY);

class Settings : public test::MusicScreen {};

// Leaves no temporary file of the writer behind in the current folder.
void expectNoTemporaryFiles() {
    for (const auto& e : std::filesystem::directory_iterator(".")) {
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }
}

TEST_F(Settings, ReadTakesTwoBytesOrFallsBackToOne) {
    struct Case {
        std::vector<std::uint8_t> file;   // empty vector with `none`: no file at all
        bool none;
        std::uint8_t device, type;
    };
    const Case cases[] = {
        {{}, true, 1, 1},
        {{5}, false, 1, 1},              // one byte is treated as missing
        {{}, false, 1, 1},
        {{5, 2}, false, 5, 2},
        {{4, 1, 9}, false, 4, 1},
        {{200, 7}, false, 200, 7},       // taken as they are
    };
    for (const Case& c : cases) {
        std::filesystem::remove(kSettingsFile);
        if (!c.none) writeFile(kSettingsFile, c.file);
        soundSettings = {9, 9};
        readSettings();
        EXPECT_EQ(soundSettings.deviceChoice, c.device) << c.file.size();
        EXPECT_EQ(soundSettings.musicType, c.type) << c.file.size();
    }
}

TEST_F(Settings, WriteReplacesTheFileWhole) {
    writeFile(kSettingsFile, {1, 1, 1, 1});
    soundSettings = {5, 2};
    writeSettings();
    EXPECT_EQ(readFileBytes(kSettingsFile), (std::vector<std::uint8_t>{5, 2}));
    expectNoTemporaryFiles();
    soundSettings = {};
    readSettings();
    EXPECT_EQ(soundSettings.deviceChoice, 5);
    EXPECT_EQ(soundSettings.musicType, 2);
}

TEST_F(Settings, FileCopiedInLowerCaseIsReadAndReplacedInPlace) {
    std::filesystem::remove(kSettingsFile);
    writeFile("kalmir#1.cfg", {5, 2});
    readSettings();
    EXPECT_EQ(soundSettings.deviceChoice, 5);
    EXPECT_EQ(soundSettings.musicType, 2);
    soundSettings = {3, 1};
    writeSettings();
    EXPECT_EQ(readFileBytes("kalmir#1.cfg"), (std::vector<std::uint8_t>{3, 1}));
    EXPECT_FALSE(std::filesystem::exists(kSettingsFile));
}

TEST_F(Settings, WriteFailureIsFatalWithCode101AndLeavesTheOldFile) {
    // The two bytes cannot be written: the file size limit is one byte.
    writeFile(kSettingsFile, {4, 2});
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = old;
    tiny.rlim_cur = 1;
    ::setrlimit(RLIMIT_FSIZE, &tiny);
    soundSettings = {3, 1};
    const int code = testing_support::haltCode([] { writeSettings(); });
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);
    EXPECT_EQ(code, kExitWriteError);
    EXPECT_EQ(exitState.currentFileName, kSettingsFile);
    EXPECT_EQ(readFileBytes(kSettingsFile), (std::vector<std::uint8_t>{4, 2}));
    expectNoTemporaryFiles();
}

TEST_F(Settings, PlantedLinksAreReplacedNeverFollowed) {
    // A link at the old fixed temporary name and one at the settings file itself: an issue
    // folder unpacked from a hostile archive can carry both.
    writeFile("victim", {7, 7, 7});
    std::filesystem::create_symlink("victim", "KALMIR#1.CF$");
    std::filesystem::create_symlink("victim", kSettingsFile);
    soundSettings = {3, 1};
    writeSettings();
    EXPECT_EQ(readFileBytes("victim"), (std::vector<std::uint8_t>{7, 7, 7}));
    EXPECT_FALSE(std::filesystem::is_symlink(kSettingsFile));
    EXPECT_EQ(readFileBytes(kSettingsFile), (std::vector<std::uint8_t>{3, 1}));
    EXPECT_TRUE(std::filesystem::is_symlink("KALMIR#1.CF$"));
}

TEST_F(Settings, FileThatCannotBeMadeIsFatalWithAccessDenied) {
    // A directory where the file should be: it is never replaced.
    std::filesystem::remove(kSettingsFile);
    std::filesystem::create_directory(kSettingsFile);
    soundSettings = {3, 1};
    ASSERT_EQ(testing_support::haltCode([] { writeSettings(); }), kExitAccessDenied) << "no halt";
    EXPECT_EQ(exitState.currentFileName, kSettingsFile);
    EXPECT_TRUE(std::filesystem::is_directory(kSettingsFile));
    expectNoTemporaryFiles();
}

class Music : public test::MusicScreen {
protected:
    void writeModule() {
        test::ModBuilder mod;
        mod.orders = {1};
        mod.setPatterns(2);
        mod.samples[0] = {100, 64, 0, 1, {}};
        writeFile(kBackgroundModule, mod.bytes());
    }
};

TEST_F(Music, StartByDeviceChoice) {
    writeModule();
    struct Case {
        std::uint8_t choice;
        bool started;
        OutputDevice kind;
        std::uint16_t port;
    };
    const Case cases[] = {
        {1, false, OutputDevice::PcSpeaker, 0},
        {2, true, OutputDevice::PcSpeaker, 0},
        {3, true, OutputDevice::ParallelDac, 0x378},
        {4, true, OutputDevice::ParallelDac, 0x278},
        {5, true, OutputDevice::SoundBlaster, 0x220},
        {6, false, OutputDevice::PcSpeaker, 0},
        {0, false, OutputDevice::PcSpeaker, 0},
        {77, false, OutputDevice::PcSpeaker, 0},
    };
    for (const Case& c : cases) {
        resetPlayer();
        resetSoundOutput();
        platform::closeAudio();
        soundSettings.deviceChoice = c.choice;
        startMusic();
        EXPECT_EQ(soundOutput.timerInstalled, c.started) << int(c.choice);
        EXPECT_EQ(platform::audioOpen(), c.started) << int(c.choice);
        EXPECT_EQ(player.deviceKind, c.kind) << int(c.choice);
        EXPECT_EQ(player.devicePort, c.port) << int(c.choice);
        EXPECT_EQ(player.currentPattern, c.started ? 1 : kStopped) << int(c.choice);
        EXPECT_EQ(player.mixRate, c.started ? 11025 : 0) << int(c.choice);
        stopMusic();
        EXPECT_FALSE(soundOutput.timerInstalled) << int(c.choice);
        stopSound();
    }
}

TEST_F(Music, StopOnlyForSoundingChoices) {
    setMixRate(11025);
    soundSettings.deviceChoice = kDeviceSilence;
    stopMusic();
    EXPECT_TRUE(soundOutput.timerInstalled);
    soundSettings.deviceChoice = kDeviceGus;
    stopMusic();
    EXPECT_TRUE(soundOutput.timerInstalled);
    soundSettings.deviceChoice = kDeviceCovoxLpt2;
    stopMusic();
    EXPECT_FALSE(soundOutput.timerInstalled);
}

TEST_F(Music, MissingModuleIsFatal) {
    soundSettings.deviceChoice = kDevicePcSpeaker;
    ASSERT_EQ(testing_support::haltCode([] { startMusic(); }), kExitFileNotFound) << "no halt";
    EXPECT_EQ(exitState.currentFileName, kBackgroundModule);
}

TEST_F(Music, NowPlayingField) {
    showNowPlaying("KALMIR.MOD");
    const auto screen = test::screenNow();
    // The field is 122 × 22 at (226, 456): a 2-pixel sunken edge, the text at (3, 3) inside.
    EXPECT_EQ(readText(screen, 229, 459, 10, kLcdColour), "KALMIR.MOD");
    EXPECT_EQ(screen[456 * 640 + 226], test::kDarkShade);
    EXPECT_EQ(screen[477 * 640 + 347], test::kLightShade);
    EXPECT_EQ(screen[470 * 640 + 340], 0);             // interior
    EXPECT_EQ(screen[455 * 640 + 226], test::kBackground);
    EXPECT_EQ(screen[478 * 640 + 226], test::kBackground);
    EXPECT_EQ(screen[460 * 640 + 348], test::kBackground);
}

// The menu on the screen: the mark cell of device i at (189, 16 i + 175), of type t at
// (189, 267 + 16 t); "OK" at (390, 255), "Ooops" at (390, 285), 70 × 26 each.
class DeviceMenu : public Music {
protected:
    static std::uint8_t cell(const std::vector<std::uint8_t>& screen, int y) {
        return static_cast<std::uint8_t>(readText(screen, 189, y, 1, kDialogColour)[0]);
    }
    // The panel text draws character 9 in each device cell; the mark (character 7) goes over it.
    static void expectMarks(const std::vector<std::uint8_t>& screen, int device, int type) {
        for (int i = 1; i <= 5; ++i) EXPECT_EQ(cell(screen, 16 * i + 175), i == device ? 0x0F : 0x09) << "device " << i;
        for (int t = 1; t <= 2; ++t) EXPECT_EQ(cell(screen, 267 + 16 * t), t == type ? 0x07 : 0x00) << "type " << t;
    }
    static void expectRestored(const std::vector<std::uint8_t>& screen, int cursorX, int cursorY) {
        for (int y = 160; y < 320; ++y) {
            for (int x = 170; x < 470; ++x) {
                const bool underCursor = x >= cursorX && x < cursorX + 12 && y >= cursorY && y < cursorY + 20;
                if (!underCursor) {
                    ASSERT_EQ(screen[std::size_t(y) * 640 + x], test::kBackground) << x << "," << y;
                }
            }
        }
    }
};

TEST_F(DeviceMenu, ShowsTheSettingsAndAcceptsNewOnes) {
    writeModule();
    script("wait 5\n" + kSnapshotMove + "click " + onDevice(3) + "\nwait 3\nclick " + onMusicType(2) + "\nwait 3\n" +
           kSnapshotMove + "click " + kOnOk);
    soundDeviceMenu();
    ASSERT_EQ(snapshots.size(), 2u);
    expectMarks(snapshots[0], 1, 1);
    EXPECT_EQ(readText(snapshots[0], 180, 170, 15, kDialogColour), "Karta muzyczna:");
    EXPECT_EQ(readText(snapshots[0], 180, 207, 13, kDialogColour), " \x09 PC Speaker");
    EXPECT_EQ(readText(snapshots[0], 180, 255, 16, kDialogColour), " \x09 Sound Blaster");
    expectMarks(snapshots[1], 3, 2);

    EXPECT_EQ(soundSettings.deviceChoice, 3);
    EXPECT_EQ(soundSettings.musicType, 2);
    EXPECT_TRUE(soundOutput.timerInstalled);
    EXPECT_EQ(player.deviceKind, OutputDevice::ParallelDac);
    EXPECT_EQ(player.devicePort, 0x378);
    EXPECT_EQ(player.currentPattern, 1);
    const auto after = test::screenNow();
    expectRestored(after, kOkX, kOkY);
    EXPECT_EQ(readText(after, 229, 459, 4, kLcdColour), "brak");
}

TEST_F(DeviceMenu, CancelLeavesSettingsAndMusic) {
    writeModule();
    soundSettings = {kDevicePcSpeaker, kMusicModules};
    startMusic();
    player.row = 17;   // the song is under way
    script("wait 5\nclick " + onDevice(5) + "\nwait 3\nclick " + kOnCancel);
    soundDeviceMenu();
    EXPECT_EQ(soundSettings.deviceChoice, kDevicePcSpeaker);
    EXPECT_EQ(soundSettings.musicType, kMusicModules);
    EXPECT_TRUE(soundOutput.timerInstalled);
    EXPECT_EQ(player.deviceKind, OutputDevice::PcSpeaker);
    EXPECT_GE(player.row, 17);   // it played on through the menu and was not restarted
    expectRestored(test::screenNow(), kCancelX, kCancelY);
    EXPECT_EQ(readText(test::screenNow(), 229, 459, 4, kLcdColour), std::string(4, '\0'));
}

TEST_F(DeviceMenu, PressOnOkSlidingOffStillAccepts) {
    writeModule();
    script("wait 5\nclick " + onDevice(5) + "\nwait 3\nmove " + kOnOk +
           "\nwait 2\npress left\nwait 3\nmove 300 200\nwait 3\nrelease left");
    soundDeviceMenu();
    EXPECT_EQ(soundSettings.deviceChoice, kDeviceSoundBlaster);
    EXPECT_EQ(player.deviceKind, OutputDevice::SoundBlaster);
    EXPECT_EQ(player.devicePort, 0x220);
}

TEST_F(DeviceMenu, RightOrBothButtonsDoNothing) {
    script("wait 5\nmove " + onDevice(3) + "\nwait 2\npress right\nwait 3\nrelease right\nwait 2\nmove " + kOnOk +
           "\nwait 2\npress right\nwait 2\npress left\nwait 3\nrelease left\nrelease right\nwait 3\n" + kSnapshotMove +
           "click " + kOnCancel);
    soundDeviceMenu();
    ASSERT_EQ(snapshots.size(), 1u);
    expectMarks(snapshots[0], 1, 1);
    EXPECT_EQ(soundSettings.deviceChoice, kDeviceSilence);
    EXPECT_FALSE(soundOutput.timerInstalled);
}

TEST_F(DeviceMenu, ChoiceWithoutAMarkShowsNoneAndStays) {
    soundSettings = {kDeviceGus, 9};
    script("wait 5\n" + kSnapshotMove + "click " + kOnOk);
    soundDeviceMenu();
    ASSERT_EQ(snapshots.size(), 1u);
    expectMarks(snapshots[0], 0, 0);
    EXPECT_EQ(cell(snapshots[0], 16 * 6 + 175), 0x00);   // where a sixth entry would be
    EXPECT_EQ(soundSettings.deviceChoice, kDeviceGus);
    EXPECT_EQ(soundSettings.musicType, 9);
    EXPECT_FALSE(soundOutput.timerInstalled);
}

}  // namespace
}  // namespace kalmir
