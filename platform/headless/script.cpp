// The headless backend's inputs: the script language, the script file and the shots folder
// (the command line is options.cpp).
#include <charconv>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "runtime/host_files.h"

namespace kalmir::platform::headless {
namespace {

// Splits at spaces and tabs, any number in a row: "move 10 20 # go" gives move, 10 and 20. The
// words are views into `line`, so the script text must outlive them. A line that is blank or only
// a comment gives an empty list.
std::vector<std::string_view> splitWords(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        // A word that starts with # starts a comment; a # inside a word (KALMIR#1.png) does not.
        if (line[i] == '#') break;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        words.push_back(line.substr(start, i - start));
    }
    return words;
}

// True only when the whole text is one number in `base` that fits T. "12x" is refused, though
// `value` then already holds 12. No 0x prefix is understood here, even in base 16, and a signed T
// accepts a leading minus, so callers check the range themselves.
template <typename T>
bool parseNumber(std::string_view text, T& value, int base = 10) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    return ec == std::errc{} && ptr == end;
}

// Reads one or two hex digits after an optional 0x: "1C" and "0x1C" both give 28. A bare "0x"
// keeps its prefix and fails at the x. Values above 7F are refused because the high bit marks a
// release in the scan byte a key handler gets. `scan` is written only on success.
bool parseScan(std::string_view text, std::uint8_t& scan) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    unsigned value = 0;
    if (text.size() > 2 || !parseNumber(text, value, 16) || value > 0x7F) return false;
    scan = static_cast<std::uint8_t>(value);
    return true;
}

// Exact lower-case names only, one button a command, so holding two buttons takes two `press`
// lines.
bool parseButton(std::string_view text, std::uint16_t& button) {
    if (text == "left") button = 1;
    else if (text == "right") button = 2;
    else if (text == "middle") button = 4;
    else return false;
    return true;
}

// A shot is written into the shots folder and nowhere else: one safe file name (no '/', '\\',
// NUL or other control byte), not hidden.
bool plainPngName(std::string_view name) {
    // The length test refuses a bare ".png", and it also makes the substr and front() calls valid.
    // The ending is case-sensitive: "a.PNG" is refused.
    if (name.size() <= 4 || name.substr(name.size() - 4) != ".png") return false;
    return host::isSafeFileName(name) && name.front() != '.';
}

// A word of the script as an error message echoes it: printable, and cut when very long.
constexpr std::size_t kEchoedWordBytes = 60;
std::string echoed(std::string_view word) { return host::printableName(word, kEchoedWordBytes); }

// Shared by `move` and `click`, with words[0] naming the verb in the message.
bool parsePosition(const std::vector<std::string_view>& words, ScriptCommand& command, std::string& error) {
    if (words.size() != 3) {
        error = "'" + std::string(words[0]) + "' needs X and Y";
        return false;
    }
    // The coordinate is a signed int, so "-5" parses and is then caught by the range test. 639 is
    // the last X taken; 640 is refused.
    if (!parseNumber(words[1], command.x) || command.x < 0 || command.x >= kScreenWidth) {
        error = "X must be a number 0..639, not '" + echoed(words[1]) + "'";
        return false;
    }
    if (!parseNumber(words[2], command.y) || command.y < 0 || command.y >= kScreenHeight) {
        error = "Y must be a number 0..479, not '" + echoed(words[2]) + "'";
        return false;
    }
    return true;
}

// Turns the words of one line into `command`, or returns false with a message that parseScript
// prefixes with the line number. `words` must not be empty. On failure `command` may be half
// filled, and parseScript drops it.
bool parseLine(const std::vector<std::string_view>& words, ScriptCommand& command, std::string& error) {
    const std::string_view verb = words[0];
    // `count` leaves out the verb itself. Each branch must call this before it reads words[1] or
    // words[2], since a short line has no such elements.
    const auto arity = [&](std::size_t count, const char* what) {
        if (words.size() == count + 1) return true;
        error = "'" + std::string(verb) + "' " + what;
        return false;
    };
    if (verb == "wait") {
        command.kind = CommandKind::Wait;
        if (!arity(1, "needs a number of frames")) return false;
        // `frames` is unsigned, so "-1" fails to parse, while 0 is accepted.
        if (!parseNumber(words[1], command.frames) || command.frames > kMaxWaitFrames) {
            error = "'wait' needs a number of frames 0.." + std::to_string(kMaxWaitFrames) + ", not '" +
                    echoed(words[1]) + "'";
            return false;
        }
        return true;
    }
    if (verb == "move" || verb == "click") {
        command.kind = verb == "move" ? CommandKind::Move : CommandKind::Click;
        return parsePosition(words, command, error);
    }
    if (verb == "press" || verb == "release") {
        command.kind = verb == "press" ? CommandKind::Press : CommandKind::Release;
        if (!arity(1, "needs left, right or middle")) return false;
        if (!parseButton(words[1], command.button)) {
            error = "'" + std::string(verb) + "' needs left, right or middle, not '" + echoed(words[1]) + "'";
            return false;
        }
        return true;
    }
    // Both verbs end in the same scan code check; `key` has the direction word before the code.
    // "key down 1C" gives KeyDown with scan 28, and "tap 1C" gives Tap with the same scan.
    if (verb == "key" || verb == "tap") {
        std::string_view code;
        if (verb == "tap") {
            command.kind = CommandKind::Tap;
            if (!arity(1, "needs a scan code")) return false;
            code = words[1];
        } else {
            if (!arity(2, "needs down or up and a scan code")) return false;
            if (words[1] == "down") command.kind = CommandKind::KeyDown;
            else if (words[1] == "up") command.kind = CommandKind::KeyUp;
            else {
                error = "'key' needs down or up, not '" + echoed(words[1]) + "'";
                return false;
            }
            code = words[2];
        }
        if (!parseScan(code, command.scan)) {
            error = "scan code must be a hex make code 00..7F, not '" + echoed(code) + "'";
            return false;
        }
        return true;
    }
    if (verb == "shot") {
        command.kind = CommandKind::Shot;
        if (!arity(1, "needs a file name NAME.png")) return false;
        if (!plainPngName(words[1])) {
            error = "'shot' needs a plain file name ending in .png, not '" + echoed(words[1]) + "'";
            return false;
        }
        // Copied into a string of its own, because the word is only a view into the script text
        // and the command can outlive that text.
        command.name = std::string(words[1]);
        return true;
    }
    if (verb == "close") {
        command.kind = CommandKind::Close;
        return arity(0, "takes nothing");
    }
    error = "unknown command '" + echoed(verb) + "'";
    return false;
}

// Needed beside parseNumber, which would take the minus in a field such as "-5". Empty text is not
// a number.
bool isDigits(std::string_view text) {
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return !text.empty();
}

// `month` must be 1..12, as it indexes the table. 2024 and 2000 are leap years, 1900 is not.
int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

// All or nothing: the first bad line empties the command list and stops the reading. An empty text
// is good and gives no commands.
ScriptParse parseScript(std::string_view text) {
    ScriptParse result;
    int lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        // On a last line without a newline `end` is npos, and substr then takes all that is left.
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Lines ending in CR LF would otherwise carry the CR in their last word, and "close" would
        // not be recognised.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::vector<std::string_view> words = splitWords(line);
        if (words.empty()) continue;
        ScriptCommand command;
        command.line = lineNumber;
        std::string error;
        if (!parseLine(words, command, error)) {
            result.commands.clear();
            result.errorLine = lineNumber;
            result.error = "line " + std::to_string(lineNumber) + ": " + error;
            return result;
        }
        result.commands.push_back(std::move(command));
    }
    return result;
}

std::optional<DateTime> parseDateTime(std::string_view text) {
    // YYYY-MM-DD HH:MM:SS, exactly.
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':') {
        return std::nullopt;
    }
    const std::string_view parts[] = {text.substr(0, 4),  text.substr(5, 2),  text.substr(8, 2),
                                      text.substr(11, 2), text.substr(14, 2), text.substr(17, 2)};
    int values[6] = {};
    for (int i = 0; i < 6; ++i) {
        // The digit test comes first so that a month written "-1" is refused as text.
        if (!isDigits(parts[i]) || !parseNumber(parts[i], values[i])) return std::nullopt;
    }
    DateTime time{values[0], values[1], values[2], values[3], values[4], values[5]};
    // The order matters: the month is known to be 1..12 before daysInMonth uses it. "2024-02-29"
    // passes and "2023-02-29" does not. The fields hold digits only, so hour, minute and second
    // need just an upper limit.
    if (time.year < 1 || time.month < 1 || time.month > 12 || time.day < 1 ||
        time.day > daysInMonth(time.year, time.month) || time.hour > 23 || time.minute > 59 || time.second > 59) {
        return std::nullopt;
    }
    return time;
}

bool readScriptFile(const std::string& path, std::string& text, std::string& error) {
    std::vector<std::uint8_t> bytes;
    const host::HostError failure = host::readWholeFile(path, kMaxScriptBytes, bytes);
    const std::string name = "--script: '" + host::printableName(path) + "'";
    switch (failure) {
        case host::HostError::None: text.assign(bytes.begin(), bytes.end()); return true;
        case host::HostError::IsFolder: error = name + " is a folder, not a script file"; break;
        case host::HostError::NotRegular: error = name + " is not a regular file (a FIFO, device or socket)"; break;
        case host::HostError::TooLarge: error = name + " is larger than " + std::to_string(kMaxScriptBytes) + " bytes"; break;
        default: error = "--script: cannot read '" + host::printableName(path) + "': " + host::errorText(failure); break;
    }
    return false;
}

bool checkShotsFolder(const std::filesystem::path& dir, std::string& error) {
    std::error_code ec;
    // The error_code overload reports a failed lookup as false instead of throwing, so a missing
    // path and a plain file get the same message.
    if (std::filesystem::is_directory(dir, ec)) return true;
    error = "--shots: '" + host::printableName(dir.string()) + "' is not a folder";
    return false;
}

}  // namespace kalmir::platform::headless
