// The script language of the headless backend: what each line means, and that every kind of
// malformed line is refused with its line number before anything runs.
#include <gtest/gtest.h>

#include "platform/headless/headless.h"

namespace kalmir::platform::headless {
namespace {

TEST(HeadlessScriptTest, ReadsEveryCommandWithItsLine) {
    const ScriptParse parse = parseScript(
        "# a comment line\n"
        "\n"
        "wait 12\r\n"
        "  move 639 479   # trailing comment\n"
        "press left\n"
        "release right\n"
        "press middle\n"
        "click 0 0\n"
        "key down 1D\n"
        "key up 0x53\n"
        "tap 7f\n"
        "shot KALMIR#1-start.png\n"
        "close\n");
    ASSERT_TRUE(parse.ok()) << parse.error;
    const std::vector<ScriptCommand>& c = parse.commands;
    ASSERT_EQ(c.size(), 11u);
    EXPECT_EQ(c[0].kind, CommandKind::Wait);
    EXPECT_EQ(c[0].frames, 12u);
    EXPECT_EQ(c[0].line, 3);
    EXPECT_EQ(c[1].kind, CommandKind::Move);
    EXPECT_EQ(c[1].x, 639);
    EXPECT_EQ(c[1].y, 479);
    EXPECT_EQ(c[1].line, 4);
    EXPECT_EQ(c[2].kind, CommandKind::Press);
    // The buttons are bits of a mask: left 1, right 2, middle 4.
    EXPECT_EQ(c[2].button, 1);
    EXPECT_EQ(c[3].kind, CommandKind::Release);
    EXPECT_EQ(c[3].button, 2);
    EXPECT_EQ(c[4].button, 4);
    EXPECT_EQ(c[5].kind, CommandKind::Click);
    EXPECT_EQ(c[6].kind, CommandKind::KeyDown);
    // Scan codes are hexadecimal, with or without 0x and in either letter case: 1D, 0x53 and 7f
    // are read alike.
    EXPECT_EQ(c[6].scan, 0x1D);
    EXPECT_EQ(c[7].kind, CommandKind::KeyUp);
    EXPECT_EQ(c[7].scan, 0x53);
    EXPECT_EQ(c[8].kind, CommandKind::Tap);
    EXPECT_EQ(c[8].scan, 0x7F);
    EXPECT_EQ(c[9].kind, CommandKind::Shot);
    EXPECT_EQ(c[9].name, "KALMIR#1-start.png");  // a # inside a word is no comment
    EXPECT_EQ(c[10].kind, CommandKind::Close);
    EXPECT_EQ(c[10].line, 13);
}

TEST(HeadlessScriptTest, EmptyAndCommentOnlyTextsAreEmptyScripts) {
    // A script without commands is valid: ok() must be true with an empty list, so emptiness alone
    // is no sign of failure.
    for (const char* text : {"", "\n\n", "# nothing\n   # more\n\t\n"}) {
        const ScriptParse parse = parseScript(text);
        EXPECT_TRUE(parse.ok()) << text;
        EXPECT_TRUE(parse.commands.empty()) << text;
    }
}

TEST(HeadlessScriptTest, RefusesMalformedLinesNamingTheLine) {
    // message is a part of the expected error, not the whole; the search below accepts it anywhere
    // in the text.
    struct Case {
        const char* line;
        const char* message;
    };
    // Keywords are case-sensitive, so Wait and LEFT are refused. Ranges are tried just past their
    // ends: 640 and 480 for the screen, 80 for scan codes. A script gives the seven-bit make code,
    // and a tap's release adds the high bit itself: tap 51 delivers 0x51, then 0xD1.
    const Case cases[] = {
        {"jump 3", "unknown command 'jump'"},
        {"Wait 3", "unknown command 'Wait'"},
        {"wait", "'wait' needs a number of frames"},
        {"wait -1", "'wait' needs a number of frames"},
        {"wait 3x", "'wait' needs a number of frames"},
        {"wait 1 2", "'wait' needs a number of frames"},
        {"wait 100000001", "'wait' needs a number of frames"},
        {"move 10", "'move' needs X and Y"},
        {"move 640 0", "X must be a number 0..639"},
        {"move 0 480", "Y must be a number 0..479"},
        {"move -1 0", "X must be a number"},
        {"click a b", "X must be a number"},
        {"press", "'press' needs left, right or middle"},
        {"press both", "'press' needs left, right or middle, not 'both'"},
        {"release LEFT", "'release' needs left, right or middle"},
        {"key 1D", "'key' needs down or up and a scan code"},
        {"key hold 1D", "'key' needs down or up, not 'hold'"},
        {"key down 80", "scan code must be a hex make code 00..7F, not '80'"},
        {"key up 1G", "scan code must be a hex make code"},
        {"tap", "'tap' needs a scan code"},
        {"tap 123", "scan code must be a hex make code"},
        {"tap 0x", "scan code must be a hex make code"},
        {"shot", "'shot' needs a file name NAME.png"},
        {"shot start.bmp", "'shot' needs a plain file name ending in .png"},
        {"shot ../up.png", "'shot' needs a plain file name"},
        {"shot dir/in.png", "'shot' needs a plain file name"},
        {"shot .png", "'shot' needs a plain file name"},
        {"close now", "'close' takes nothing"},
    };
    for (const Case& c : cases) {
        // Good lines, a comment and a blank line before it: the bad one is line 5.
        const std::string text = std::string("wait 1\n# comment\n\nmove 1 2\n") + c.line + "\nclose\n";
        const ScriptParse parse = parseScript(text);
        EXPECT_FALSE(parse.ok()) << c.line;
        EXPECT_EQ(parse.errorLine, 5) << c.line;
        // The good commands before the bad line are dropped too, so a refused script cannot run in
        // part.
        EXPECT_TRUE(parse.commands.empty()) << c.line;
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(parse.error.rfind("line 5: ", 0), 0u) << parse.error;
        EXPECT_NE(parse.error.find(c.message), std::string::npos) << c.line << " -> " << parse.error;
    }
}

TEST(HeadlessScriptTest, ReadsTheOptions) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        std::string message;
    };
    // A value may be a separate argument or follow an equals sign. The dates probe the leap-year
    // rule (2000 has a 29 February, 2001 has none), the two-digit month and the hour limit of 23;
    // 4294967296 is 2 to the power 32, one more than 32 bits hold. Zero is accepted for --xms but
    // not for --max-frames, and one bare argument is taken while a second is refused.
    const Case cases[] = {
        {{"--script", "a.txt", "--shots=out", "--wav", "x.wav"}, true, ""},
        {{"--free-memory", "123456", "--xms=0", "--max-frames", "99"}, true, ""},
        {{"--time", "2000-02-29 23:59:59"}, true, ""},
        {{"--time", "2001-02-29 10:00:00"}, false, "--time"},
        {{"--time", "2000-1-01 10:00:00"}, false, "--time"},
        {{"--time", "2000-01-01 24:00:00"}, false, "--time"},
        {{"--xms", "-1"}, false, "--xms: '-1' is not a number"},
        {{"--free-memory", "4294967296"}, false, "--free-memory"},
        {{"--max-frames", "0"}, false, "--max-frames must be at least 1"},
        {{"--wav"}, false, "--wav needs a value"},
        {{"--script="}, false, "--script needs a non-empty value"},
        {{"--bogus"}, false, "unknown option '--bogus'"},
        {{"issue.zip", "--xms=0"}, true, ""},
        {{"a.zip", "b.zip"}, false, "unexpected argument 'b.zip'"},
        {{"--version"}, true, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> strings{"kalmir-headless"};
        strings.insert(strings.end(), c.args.begin(), c.args.end());
        // The pointers refer to the strings' own storage, so they are taken once the vector has
        // its final size; growing it afterwards could leave them dangling.
        std::vector<char*> argv;
        for (std::string& s : strings) argv.push_back(s.data());
        Options options;
        std::string error;
        // Both flags start true, so the checks below also prove that parseOptions clears them.
        bool help = true;
        bool version = true;
        EXPECT_EQ(parseOptions(static_cast<int>(argv.size()), argv.data(), options, error, help, &version), c.ok)
            << c.args[0] << ": " << error;
        EXPECT_FALSE(help);
        EXPECT_EQ(version, c.ok && c.args[0] == "--version") << c.args[0];
        if (!c.ok) {
            EXPECT_NE(error.find(c.message), std::string::npos) << error;
        }
    }

    // This part checks the parsed values, on a command line that mixes both ways of giving a value
    // and has the bare issue path between options.
    std::string a[] = {"kalmir-headless", "--script", "a.txt", "some/issue.zip", "--shots=out", "--xms=0", "--max-frames", "99",
                       "--time", "2000-02-29 23:59:58"};
    std::vector<char*> argv;
    for (std::string& s : a) argv.push_back(s.data());
    Options options;
    std::string error;
    bool help = false;
    // The version pointer may be left out, as here.
    ASSERT_TRUE(parseOptions(static_cast<int>(argv.size()), argv.data(), options, error, help));
    EXPECT_EQ(options.scriptPath, "a.txt");
    EXPECT_EQ(options.issue, "some/issue.zip");
    EXPECT_EQ(options.shotsDir, "out");
    EXPECT_EQ(options.xms, 0u);
    // --free-memory is not on this command line, so its default stands.
    EXPECT_EQ(options.freeMemory, kDefaultFreeMemory);
    EXPECT_EQ(options.maxFrames, 99u);
    // startTime is optional; the ASSERT ends the test before an empty one could be dereferenced.
    ASSERT_TRUE(options.startTime.has_value());
    EXPECT_EQ(options.startTime->day, 29);
    EXPECT_EQ(options.startTime->second, 58);
}

}  // namespace
}  // namespace kalmir::platform::headless
