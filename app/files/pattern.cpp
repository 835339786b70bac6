// SPDX-License-Identifier: GPL-3.0-or-later
// The pattern file: its text written from a pattern, and parsed back line by line.
#include "app/files/pattern.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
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
    // Pitches count from 1 and the table from 0. Zero and anything out of range are written as
    // "-", so no value indexes outside kPitches.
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

// strike() in the parser searches the same table, so a name written here is one it accepts.
const char* strikeName(StrikeMode mode) {
    for (const StrikeName& s : kStrikeNames)
        if (s.mode == mode) return s.name;
    return kStrikeNames[0].name;
}

// The key of circle row's line of pitches (0 is circle 1).
std::string rowKey(std::size_t row) { return "row " + std::to_string(row + 1); }
// A take line's key: its knob, as circle and ray counted from 1.
std::string takeKey(std::size_t knob) {
    return "take " + std::to_string(knob / kRays + 1) + " " + std::to_string(knob % kRays + 1);
}

// One line of a pattern's facts as the program writes it: its key, its words, what follows
// them on the line, and the comment lines above it in a new file. A line that is optional is
// left out of a new file, and is not added to one that lacks it: the strike of the default.
struct FactLine {
    std::string key;
    std::vector<std::string> words;
    std::string tail;
    std::string note;
    bool optional = false;
};

std::vector<std::string> wordsOf(const std::string& text);

// The facts of p in the order a new file has them.
std::vector<FactLine> factLines(const Pattern& p) {
    std::vector<FactLine> facts;
    facts.push_back({"circles",
                     {"circles", std::to_string(p.circles)},
                     "",
                     "# Circles shown, 1 to 6.\n",
                     false});
    facts.push_back({"rate",
                     {"rate", std::to_string(p.rate)},
                     "  # " + std::to_string(stepsPerMinute(p.rate)) + " steps a minute",
                     "# A step lasts rate + 1 frames of 1/60 s; 2 is the fastest.\n",
                     false});
    facts.push_back({"strike",
                     {"strike", strikeName(p.strike)},
                     "",
                     "# A knob strikes once a step, or on every frame of its beat (every-frame).\n",
                     p.strike == StrikeMode::everyFrame});
    for (std::size_t c = 0; c < kMaxCircles; ++c) {
        FactLine row{rowKey(c), {}, "", "", false};
        for (std::size_t k = 0; k < kRays; ++k)
            row.words.emplace_back(pitchName(p.pitch[c * kRays + k]));
        if (c == 0)
            row.note =
                "# Pitches, circle by circle from the innermost, ray by ray counter-clockwise "
                "from the\n# right: Do Re Me Fa So La Ti, or - for silent.\n";
        facts.push_back(std::move(row));
    }
    // A take line for each knob that plays one, its file's words as the line holds them.
    bool noted = false;
    for (std::size_t i = 0; i < kPatternKnobs; ++i) {
        if (p.take[i].empty()) continue;
        FactLine line{takeKey(i), wordsOf(takeKey(i)), "", "", false};
        for (const std::string& w : wordsOf(p.take[i])) line.words.push_back(w);
        if (!noted)
            line.note = "# Knobs that play a take: circle, ray (1 to 6) and its file from here.\n";
        noted = true;
        facts.push_back(std::move(line));
    }
    return facts;
}

const FactLine* factOf(const std::vector<FactLine>& facts, const std::string& key) {
    for (const FactLine& f : facts)
        if (f.key == key) return &f;
    return nullptr;
}

std::string joined(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& w : words) line += (line.empty() ? "" : " ") + w;
    return line;
}

// [SECTION] Reading

// One line of the file: its words, comments and line end left out.
struct Line {
    std::size_t number = 0;
    std::vector<std::string> words;
};

// Where a fact of the pattern stands in its file: its line number and its key (factLines).
struct PlacedFact {
    std::size_t line = 0;
    std::string key;
};

std::string located(const std::string& name, std::size_t line, const std::string& what) {
    return name + ":" + std::to_string(line) + ": " + what;
}

// A word as the message shows it: shortened, and with control characters made visible.
std::string quoted(const std::string& word) {
    std::string shown = word.substr(0, kQuotedMax);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    // The test looks at word, as shown is already cut: 40 bytes are quoted in full, 41 become the
    // first 40 and "...".
    if (word.size() > kQuotedMax) shown += "...";
    return "\"" + shown + "\"";
}

// Well-formed UTF-8: no stray continuation byte, no overlong form, no surrogate, nothing past
// U+10FFFF, and no NUL, which no text editor writes.
bool isUtf8Text(const std::string& s) {
    // The lead byte tells how many continuation bytes follow and gives the top bits of the code
    // point; each continuation byte adds six more. E2 82 AC starts as 2, becomes 0x82, then
    // 0x20AC.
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
            // These are stray continuation bytes (80 to BF), C0 and C1, which could only begin
            // overlong forms, and F5 upwards, which would pass U+10FFFF.
            return false;
        }
        // The last continuation byte sits at i + extra, so a sequence cut off by the end of the
        // string is refused before the loop below reads past it.
        if (i + extra >= s.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3fu);
        }
        // Indexed by the number of continuation bytes: a code point below its entry would have
        // fitted a shorter form. E0 80 80 decodes to 0, below 0x800, and is refused; F4 90 80 80
        // decodes to 0x110000 and fails the upper bound.
        static constexpr uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kSmallest[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
        i += extra + 1;
    }
    return true;
}

std::vector<std::pair<std::size_t, std::size_t>> wordSpans(const std::string& text);

std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    for (const auto& [start, end] : wordSpans(text))
        words.push_back(text.substr(start, end - start));
    return words;
}

// The pitch a name stands for: 0 for "-", 1..7 for Do..Ti, -1 for anything else.
int pitchOfName(const std::string& word) {
    // Names match exactly, capitals included. Callers must tell 0 from -1: silence is a valid
    // pitch.
    if (word == kSilentName) return 0;
    for (int p = 1; p <= kPitchCount; ++p)
        if (word == kPitches[p - 1].label) return p;
    return -1;
}

// A number of decimal digits only, within lo..hi.
bool numberIn(const std::string& word, int64_t lo, int64_t hi, int64_t* value) {
    // Eighteen digits stay below the int64_t limit of about 9.2e18, so the sum below cannot
    // overflow. Leading zeros count towards the eighteen, and a sign is refused as a non-digit.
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
    // parsePattern() hands each line that has words to line(), then calls finish() once. It stops
    // at the first false, which is what keeps error_ the first fault, since fail() overwrites it.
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
        // Too many rows are refused in pitches(), so only too few can turn up here. A missing
        // strike line is no fault: the pattern keeps the value it started with.
        if (rows_ < kMaxCircles)
            return fail(lastLine, "only " + std::to_string(rows_) +
                                      " lines of pitches; a pattern has 6, one per circle");
        return true;
    }

    // Always false, so that callers can report a fault and return in one statement.
    bool fail(std::size_t line, const std::string& what) {
        error_ = located(name_, line, what);
        return false;
    }

    const Pattern& pattern() const { return pattern_; }
    const std::string& error() const { return error_; }
    const std::vector<PlacedFact>& placed() const { return placed_; }
    std::size_t headerLine() const { return headerLine_; }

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
        headerLine_ = l.number;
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
        placed_.push_back({l.number, name});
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
        // The fastest rate is the lower bound, because a step lasts rate + 1 frames.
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
                placed_.push_back({l.number, "strike"});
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
        const auto knob = static_cast<std::size_t>((circle - 1) * kRays + ray - 1);
        std::string& slot = pattern_.take[knob];
        if (!slot.empty())
            return fail(l.number,
                        "take of circle " + l.words[1] + ", ray " + l.words[2] + " is given twice");
        slot = file;
        placed_.push_back({l.number, takeKey(knob)});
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
        placed_.push_back({l.number, rowKey(rows_)});
        ++rows_;
        return true;
    }

    std::string name_;
    std::string error_;
    Pattern pattern_;
    std::vector<PlacedFact> placed_;
    std::size_t headerLine_ = 0;
    bool headerSeen_ = false;
    bool circlesSeen_ = false;
    bool rateSeen_ = false;
    bool strikeSeen_ = false;
    // Rows of pitches read so far, which is also the index of the circle the next row fills.
    std::size_t rows_ = 0;
};

// Reads at most one byte more than a pattern may have, so a larger file is told by its size
// read, also where the size cannot be asked (a pipe).
bool readSmallFile(int fd, std::string* text, std::string* why) {
    text->clear();
    char block[8192];
    // The loop stops once the text is past the limit, by up to one block, and still reports
    // success; the size check in parsePattern() is what refuses such a file.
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

// The whole parse of text into parser: false at the first fault, which parser then names.
bool parseWith(const std::string& text, Parser* parser) {
    if (text.size() > kPatternMaxBytes)
        return parser->fail(1, "larger than 64 kB, not a Gyrotone pattern");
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
        if (!isUtf8Text(content)) return parser->fail(number, "not UTF-8 text");
        Line line{number, wordsOf(content)};
        if (line.words.empty()) continue;
        if (!parser->line(line)) return false;
    }
    return parser->finish(number == 0 ? 1 : number);
}

// [SECTION] Updating a file

// A line of a file as it is: its text and its line end ("\n", "\r\n", or none for a last
// line without one). Line n of the parse is element n - 1.
struct TextLine {
    std::string content;
    std::string ending;
};

std::vector<TextLine> splitLines(const std::string& text) {
    std::vector<TextLine> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        const bool last = end == std::string::npos;
        if (last) end = text.size();
        TextLine line{text.substr(at, end - at), last ? "" : "\n"};
        if (!line.content.empty() && line.content.back() == '\r') {
            line.content.pop_back();
            line.ending = "\r" + line.ending;
        }
        lines.push_back(std::move(line));
        at = end + 1;
    }
    return lines;
}

// Where each word of a line begins and ends, as wordsOf finds them.
std::vector<std::pair<std::size_t, std::size_t>> wordSpans(const std::string& text) {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i >= text.size() || text[i] == '#') break;
        const std::size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '#') ++i;
        spans.emplace_back(start, i);
    }
    return spans;
}

// The line of fact was with the words of now instead: only the words that differ are
// replaced, the spaces between them, the indent and a comment of the user's own stay; the
// comment the program writes after the words (the tempo's steps a minute) follows the value.
std::string rewritten(const std::string& content, const FactLine& was, const FactLine& now) {
    const auto spans = wordSpans(content);
    if (spans.size() != was.words.size() || spans.size() != now.words.size())
        return joined(now.words) + now.tail;
    std::string out = content.substr(0, spans[0].first);
    for (std::size_t w = 0; w < spans.size(); ++w) {
        if (w > 0) out += content.substr(spans[w - 1].second, spans[w].first - spans[w - 1].second);
        out += was.words[w] == now.words[w]
                   ? content.substr(spans[w].first, spans[w].second - spans[w].first)
                   : now.words[w];
    }
    const std::string tail = content.substr(spans.back().second);
    out += tail == was.tail ? now.tail : tail;
    return out;
}

}  // namespace

std::string formatPattern(const Pattern& p) {
    std::string out = std::string(kPatternMagic) + " " + std::to_string(kPatternVersion) + "\n";
    for (const FactLine& f : factLines(p))
        if (!f.optional) out += f.note + joined(f.words) + f.tail + "\n";
    return out;
}

bool parsePattern(const std::string& text, const std::string& name, Pattern* out,
                  std::string* error) {
    Parser parser(name);
    if (!parseWith(text, &parser)) {
        *error = parser.error();
        return false;
    }
    *out = parser.pattern();
    return true;
}

std::string updatePatternText(const std::string& text, const Pattern& p) {
    Parser parser("");
    if (!parseWith(text, &parser)) return formatPattern(p);
    const std::vector<FactLine> before = factLines(parser.pattern());
    const std::vector<FactLine> after = factLines(p);
    std::vector<TextLine> lines = splitLines(text);
    const std::string newline = lines.empty() || lines[0].ending.empty() ? "\n" : lines[0].ending;
    // Every fact the file has is written where it stands, and only where it changed.
    std::vector<bool> gone(lines.size(), false);
    for (const PlacedFact& placed : parser.placed()) {
        TextLine& line = lines[placed.line - 1];
        const FactLine* now = factOf(after, placed.key);
        const FactLine* was = factOf(before, placed.key);
        if (now == nullptr || was == nullptr || now->words == was->words) {
            if (now == nullptr) gone[placed.line - 1] = true;
        } else if (now->optional && line.content == joined(was->words) + was->tail) {
            // Back to its default, a line as the program writes it goes with its comment, so
            // that the file reads as it did before the setting was made.
            gone[placed.line - 1] = true;
            const std::vector<TextLine> note = splitLines(was->note);
            const std::size_t first = placed.line - 1;
            if (first >= note.size()) {
                bool same = true;
                for (std::size_t i = 0; i < note.size(); ++i)
                    same = same && lines[first - note.size() + i].content == note[i].content;
                for (std::size_t i = 0; same && i < note.size(); ++i)
                    gone[first - note.size() + i] = true;
            }
        } else {
            line.content = rewritten(line.content, *was, *now);
        }
    }
    // A fact the file lacks goes after the last of those that come before it in a new file.
    std::vector<std::vector<TextLine>> added(lines.size() + 1);
    std::size_t anchor = parser.headerLine();  // the line after which the next fact goes
    for (const FactLine& fact : after) {
        const auto it = std::find_if(parser.placed().begin(), parser.placed().end(),
                                     [&](const PlacedFact& pf) { return pf.key == fact.key; });
        if (it != parser.placed().end()) {
            anchor = it->line;
            continue;
        }
        if (fact.optional) continue;
        std::string block = fact.note + joined(fact.words) + fact.tail + "\n";
        for (TextLine& l : splitLines(block)) {
            l.ending = newline;
            added[anchor].push_back(l);
        }
    }
    std::string out;
    for (std::size_t i = 0; i <= lines.size(); ++i) {
        if (i > 0 && !gone[i - 1]) {
            const TextLine& l = lines[i - 1];
            // A last line without its line end gets one when lines follow it.
            const bool more = !added[i].empty();
            out += l.content + (l.ending.empty() && more ? newline : l.ending);
        }
        for (const TextLine& l : added[i]) out += l.content + l.ending;
    }
    // What was kept of the file must read as p; where it would not, p is written as new.
    Pattern check;
    std::string error;
    if (!parsePattern(out, "", &check, &error) || check != p) return formatPattern(p);
    return out;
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
    struct stat st = {};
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
    std::string text = formatPattern(p);
    // A file there already keeps its own lines: its comments, blank lines and order.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0) {
        struct stat st = {};
        std::string old;
        std::string why;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && readSmallFile(fd, &old, &why))
            text = updatePatternText(old, p);
        ::close(fd);
    }
    return writeFileAtomically(path, text, FilePlacing::replace, error);
}

// Widened before the addition, so the largest rate cannot overflow. The division drops the
// fraction: at 60 frames a second, rate 2 gives 3600 / 3 = 1200 and rate 6 gives 3600 / 7 = 514.
int64_t stepsPerMinute(int32_t rate) { return kFramesAMinute / (int64_t{rate} + 1); }
