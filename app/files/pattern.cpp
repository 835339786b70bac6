// SPDX-License-Identifier: GPL-3.0-or-later
// The pattern file: its text written from a pattern, and parsed back line by line.
#include "app/files/pattern.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "app/files/atomic_file.h"
#include "state/clock.h"
#include "state/layout.h"
#include "state/ray_sounds.h"

namespace {

constexpr std::size_t kRays = kRayCount;
constexpr const char* kSilentName = "-";
constexpr int64_t kFramesAMinute = 60 * kFramesPerSecond;
// Words of a refused line are quoted in the message at most this long.
constexpr std::size_t kQuotedMax = 40;

// [SECTION] Writing

const char* pitchName(int pitch) {
    return (pitch >= 1 && pitch <= kPitchCount) ? kPitches[pitch - 1].label : kSilentName;
}

struct StrikeName {
    StrikeMode mode;
    const char* name;
};

// The strike's values as the file spells them.
const StrikeName kStrikeNames[] = {
    {StrikeMode::everyFrame, "every-frame"},
    {StrikeMode::once, "once"},
};

const char* strikeName(StrikeMode mode) {
    for (const StrikeName& s : kStrikeNames)
        if (s.mode == mode) return s.name;
    return kStrikeNames[0].name;
}

// [SECTION] Reading

// One line of the file: its words, comments and line end left out.
struct Line {
    std::size_t number = 0;
    std::vector<std::string> words;
};

std::string located(const std::string& name, std::size_t line, const std::string& what) {
    return name + ":" + std::to_string(line) + ": " + what;
}

// A word as the message shows it: shortened, and with control characters made visible.
std::string quoted(const std::string& word) {
    std::string shown = word.substr(0, kQuotedMax);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    if (word.size() > kQuotedMax) shown += "...";
    return "\"" + shown + "\"";
}

// Well-formed UTF-8: no stray continuation byte, no overlong form, no surrogate, nothing past
// U+10FFFF, and no NUL, which no text editor writes.
bool isUtf8Text(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b == 0) return false;
        std::size_t extra = 0;
        uint32_t cp = 0;
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xc2 && b <= 0xdf) {
            extra = 1;
            cp = b & 0x1fu;
        } else if (b >= 0xe0 && b <= 0xef) {
            extra = 2;
            cp = b & 0x0fu;
        } else if (b >= 0xf0 && b <= 0xf4) {
            extra = 3;
            cp = b & 0x07u;
        } else {
            return false;
        }
        if (i + extra >= s.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3fu);
        }
        static constexpr uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kSmallest[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
        i += extra + 1;
    }
    return true;
}

std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i >= text.size() || text[i] == '#') break;
        const std::size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '#') ++i;
        words.push_back(text.substr(start, i - start));
    }
    return words;
}

// The pitch a name stands for: 0 for "-", 1..7 for Do..Ti, -1 for anything else.
int pitchOfName(const std::string& word) {
    if (word == kSilentName) return 0;
    for (int p = 1; p <= kPitchCount; ++p)
        if (word == kPitches[p - 1].label) return p;
    return -1;
}

// A number of decimal digits only, within lo..hi.
bool numberIn(const std::string& word, int64_t lo, int64_t hi, int64_t* value) {
    if (word.empty() || word.size() > 18) return false;
    int64_t v = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < lo || v > hi) return false;
    *value = v;
    return true;
}

// The parse of one file: what was read so far, and the first fault found.
class Parser {
  public:
    explicit Parser(const std::string& name) : name_(name) {}

    bool line(const Line& l) {
        if (!headerSeen_) return header(l);
        const std::string& first = l.words[0];
        if (first == "circles") return circles(l);
        if (first == "rate") return rate(l);
        if (first == "strike") return strike(l);
        if (first == "take") return take(l);
        if (pitchOfName(first) >= 0) return pitches(l);
        return fail(l.number, "unknown line " + quoted(first) +
                                  " (expected circles, rate, strike, take or six pitch names)");
    }

    bool finish(std::size_t lastLine) {
        if (!headerSeen_) return fail(1, "empty, not a Gyrotone pattern");
        if (!circlesSeen_) return fail(lastLine, "no circles line");
        if (!rateSeen_) return fail(lastLine, "no rate line");
        if (rows_ < kMaxCircles)
            return fail(lastLine, "only " + std::to_string(rows_) +
                                      " lines of pitches; a pattern has 6, one per circle");
        return true;
    }

    bool fail(std::size_t line, const std::string& what) {
        error_ = located(name_, line, what);
        return false;
    }

    const Pattern& pattern() const { return pattern_; }
    const std::string& error() const { return error_; }

  private:
    bool header(const Line& l) {
        const std::string expected =
            std::string(kPatternMagic) + " " + std::to_string(kPatternVersion);
        if (l.words.size() != 2 || l.words[0] != kPatternMagic)
            return fail(l.number,
                        "not a Gyrotone pattern (its first line must be \"" + expected + "\")");
        int64_t version = 0;
        if (!numberIn(l.words[1], 1, INT32_MAX, &version))
            return fail(l.number, "format version " + quoted(l.words[1]) + " is not a number");
        if (version != kPatternVersion)
            return fail(l.number, "format version " + std::to_string(version) +
                                      " is not known here (this program reads version " +
                                      std::to_string(kPatternVersion) + ")");
        headerSeen_ = true;
        return true;
    }

    bool setting(const Line& l, bool* seen, int64_t lo, int64_t hi, int64_t* value) {
        const std::string& name = l.words[0];
        if (*seen) return fail(l.number, name + " is given twice");
        if (l.words.size() != 2) return fail(l.number, name + " takes one number");
        if (!numberIn(l.words[1], lo, hi, value))
            return fail(l.number, name + " " + quoted(l.words[1]) + " is out of range " +
                                      std::to_string(lo) + " to " + std::to_string(hi));
        *seen = true;
        return true;
    }

    bool circles(const Line& l) {
        int64_t v = 0;
        if (!setting(l, &circlesSeen_, 1, kMaxCircles, &v)) return false;
        pattern_.circles = static_cast<uint32_t>(v);
        return true;
    }

    bool rate(const Line& l) {
        int64_t v = 0;
        if (!setting(l, &rateSeen_, kPatternFastestRate, kPatternSlowestRate, &v)) return false;
        pattern_.rate = static_cast<int32_t>(v);
        return true;
    }

    bool strike(const Line& l) {
        if (strikeSeen_) return fail(l.number, "strike is given twice");
        if (l.words.size() != 2) return fail(l.number, "strike takes once or every-frame");
        for (const StrikeName& s : kStrikeNames) {
            if (l.words[1] == s.name) {
                pattern_.strike = s.mode;
                strikeSeen_ = true;
                return true;
            }
        }
        return fail(l.number,
                    "strike " + quoted(l.words[1]) + " is not one of once or every-frame");
    }

    // take CIRCLE RAY FILE: the file is the rest of the line, its words one space apart.
    bool take(const Line& l) {
        int64_t circle = 0, ray = 0;
        if (l.words.size() < 4 || !numberIn(l.words[1], 1, kMaxCircles, &circle) ||
            !numberIn(l.words[2], 1, kRays, &ray))
            return fail(l.number, "take needs a circle and a ray (1 to 6) and a file");
        std::string file = l.words[3];
        for (std::size_t w = 4; w < l.words.size(); ++w) file += " " + l.words[w];
        std::string& slot = pattern_.take[static_cast<std::size_t>((circle - 1) * kRays + ray - 1)];
        if (!slot.empty())
            return fail(l.number,
                        "take of circle " + l.words[1] + ", ray " + l.words[2] + " is given twice");
        slot = file;
        return true;
    }

    bool pitches(const Line& l) {
        if (rows_ >= kMaxCircles) return fail(l.number, "more than 6 lines of pitches");
        if (l.words.size() != kRays)
            return fail(l.number, "a line of pitches has 6 names, this one " +
                                      std::to_string(l.words.size()));
        for (std::size_t k = 0; k < kRays; ++k) {
            const int p = pitchOfName(l.words[k]);
            if (p < 0)
                return fail(l.number, "pitch " + quoted(l.words[k]) +
                                          " is not one of Do Re Me Fa So La Ti -");
            pattern_.pitch[rows_ * kRays + k] = p;
        }
        ++rows_;
        return true;
    }

    std::string name_;
    std::string error_;
    Pattern pattern_;
    bool headerSeen_ = false;
    bool circlesSeen_ = false;
    bool rateSeen_ = false;
    bool strikeSeen_ = false;
    std::size_t rows_ = 0;
};

// Reads at most one byte more than a pattern may have, so a larger file is told by its size
// read, also where the size cannot be asked (a pipe).
bool readSmallFile(int fd, std::string* text, std::string* why) {
    text->clear();
    char block[8192];
    while (text->size() <= kPatternMaxBytes) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *why = std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        text->append(block, static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::string formatPattern(const Pattern& p) {
    std::string out = std::string(kPatternMagic) + " " + std::to_string(kPatternVersion) + "\n";
    out += "# Circles shown, 1 to 6.\n";
    out += "circles " + std::to_string(p.circles) + "\n";
    out += "# A step lasts rate + 1 frames of 1/60 s; 2 is the fastest.\n";
    out += "rate " + std::to_string(p.rate) + "  # " + std::to_string(stepsPerMinute(p.rate)) +
           " steps a minute\n";
    if (p.strike != StrikeMode::everyFrame) {
        out += "# A knob strikes once a step, or on every frame of its beat (every-frame).\n";
        out += std::string("strike ") + strikeName(p.strike) + "\n";
    }
    out +=
        "# Pitches, circle by circle from the innermost, ray by ray counter-clockwise from the\n";
    out += "# right: Do Re Me Fa So La Ti, or - for silent.\n";
    for (std::size_t c = 0; c < kMaxCircles; ++c) {
        for (std::size_t k = 0; k < kRays; ++k) {
            if (k > 0) out += ' ';
            out += pitchName(p.pitch[c * kRays + k]);
        }
        out += '\n';
    }
    bool takes = false;
    for (std::size_t i = 0; i < kPatternKnobs; ++i) {
        if (p.take[i].empty()) continue;
        if (!takes)
            out += "# Knobs that play a take: circle, ray (1 to 6) and its file from here.\n";
        takes = true;
        out += "take " + std::to_string(i / kRays + 1) + " " + std::to_string(i % kRays + 1) + " " +
               p.take[i] + "\n";
    }
    return out;
}

bool parsePattern(const std::string& text, const std::string& name, Pattern* out,
                  std::string* error) {
    Parser parser(name);
    if (text.size() > kPatternMaxBytes) {
        *error = located(name, 1, "larger than 64 kB, not a Gyrotone pattern");
        return false;
    }
    // A byte order mark is how some editors begin every UTF-8 file.
    std::size_t at = text.compare(0, 3, "\xef\xbb\xbf") == 0 ? 3 : 0;
    std::size_t number = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string content = text.substr(at, end - at);
        at = end + 1;
        ++number;
        if (!content.empty() && content.back() == '\r') content.pop_back();
        if (!isUtf8Text(content)) {
            parser.fail(number, "not UTF-8 text");
            *error = parser.error();
            return false;
        }
        Line line{number, wordsOf(content)};
        if (line.words.empty()) continue;
        if (!parser.line(line)) {
            *error = parser.error();
            return false;
        }
    }
    if (!parser.finish(number == 0 ? 1 : number)) {
        *error = parser.error();
        return false;
    }
    *out = parser.pattern();
    return true;
}

PatternLoad loadPatternFile(const std::string& path, Pattern* out, std::string* error) {
    // Non-blocking, so that a named pipe in its place cannot hold the start-up; read-only, so
    // that nothing the parser does can change the file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) return PatternLoad::missing;
        *error = located(path, 1, std::string("cannot be read: ") + std::strerror(errno));
        return PatternLoad::failed;
    }
    struct stat st {};
    std::string text;
    std::string why;
    bool ok = false;
    if (::fstat(fd, &st) != 0) {
        why = std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        why = S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file";
    } else {
        ok = readSmallFile(fd, &text, &why);
    }
    ::close(fd);
    if (!ok) {
        *error = located(path, 1, "cannot be read: " + why);
        return PatternLoad::failed;
    }
    if (!parsePattern(text, path, out, error)) return PatternLoad::failed;
    for (std::string& take : out->take)
        if (!take.empty() && take[0] != '/') take = folderOf(path) + "/" + take;
    return PatternLoad::loaded;
}

bool savePatternFile(const std::string& path, const Pattern& p, std::string* error) {
    return writeFileAtomically(path, formatPattern(p), FilePlacing::replace, error);
}

int64_t stepsPerMinute(int32_t rate) { return kFramesAMinute / (int64_t{rate} + 1); }
