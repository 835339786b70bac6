// SPDX-License-Identifier: GPL-3.0-or-later
// Installing: `cmake --install` into a temporary prefix lays out the binary, the built sounds, the
// example patterns, the man page, a valid desktop entry with its metainfo and the icon, and the
// installed program started as the entry says plays its installed sounds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "audio_analysis.h"
#include "harness.h"
#include "state/ray_sounds.h"
#include "temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using e2e::EnvVars;

// One reverse-DNS name for the entry, its icon and its metainfo.
#define GYROTONE_TEST_APP_ID "invalid.gyrotone.gyrotone"
const char* const kAppId = GYROTONE_TEST_APP_ID;
const char* const kEntry = "share/applications/" GYROTONE_TEST_APP_ID ".desktop";
const char* const kIcon = "share/icons/hicolor/scalable/apps/" GYROTONE_TEST_APP_ID ".svg";
const char* const kMetainfo = "share/metainfo/" GYROTONE_TEST_APP_ID ".metainfo.xml";
const char* const kManPage = "share/man/man1/gyrotone.1";
const char* const kPatterns[] = {"bass-line.gyro", "kits-beat.gyro", "melody.gyro"};
const char* const kMimePackage = "share/mime/packages/gyrotone.xml";
const char* const kPatternType = "application/x-gyrotone-pattern";
// A prefix with a space and a dollar sign: the entry's Exec line has to quote and escape it.
const char* const kPrefixName = "Gyrotone $prefix";
// A staged install (DESTDIR) must name the final paths, not the staging folder.
const char* const kStagedPrefix = "/opt/gyrotone";

EnvVars ownEnv() {
    EnvVars env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const size_t eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    return env;
}

// Run a command to its end; its exit code, its standard output and error in *output.
int runCommand(const std::vector<std::string>& argv, const EnvVars& env, const std::string& work,
               std::string* output) {
    e2e::Process p;
    const std::string out = work + "/command.out";
    const std::string err = work + "/command.err";
    if (!p.spawn(argv, env, out, err)) return -1;
    const int code = e2e::exitCode(p.wait(120000));
    *output = e2e::readFile(out) + e2e::readFile(err);
    return code;
}

// The keys of the [Desktop Entry] group, values as written.
std::map<std::string, std::string> desktopKeys(const std::string& text) {
    std::map<std::string, std::string> keys;
    std::istringstream in(text);
    std::string line;
    bool inGroup = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') inGroup = line == "[Desktop Entry]";
        const size_t eq = line.find('=');
        if (inGroup && eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

// A desktop entry string value with its escapes (\s \n \t \r \\) resolved.
std::string unescapeValue(const std::string& v) {
    static const std::map<char, char> kEscapes = {
        {'s', ' '}, {'n', '\n'}, {'t', '\t'}, {'r', '\r'}, {'\\', '\\'}};
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        const auto e = i + 1 < v.size() ? kEscapes.find(v[i + 1]) : kEscapes.end();
        if (v[i] == '\\' && e != kEscapes.end()) {
            out += e->second;
            ++i;
        } else {
            out += v[i];
        }
    }
    return out;
}

// The arguments of an Exec value as a launcher splits them for the files opened with it: blanks
// separate, double quotes group with \" \` \$ \\ escaped inside, %% is a percent sign, and %f
// standing alone is the first file, or nothing without one. Other field codes have no place in
// this entry and make it fail, as does an unclosed quote.
bool execArguments(const std::string& value, const std::vector<std::string>& files,
                   std::vector<std::string>* args) {
    const std::string v = unescapeValue(value);
    std::string arg;
    bool inArg = false, quoted = false;
    for (size_t i = 0; i < v.size(); ++i) {
        const char c = v[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < v.size() &&
                       std::string("\"`$\\").find(v[i + 1]) != std::string::npos) {
                arg += v[++i];
            } else if (c == '%') {
                if (i + 1 >= v.size() || v[i + 1] != '%') return false;
                arg += v[++i];
            } else {
                arg += c;
            }
        } else if (c == ' ' || c == '\t') {
            if (inArg) args->push_back(arg);
            arg.clear();
            inArg = false;
        } else if (c == '"') {
            quoted = inArg = true;
        } else if (c == '%' && !inArg && i + 1 < v.size() && v[i + 1] == 'f' &&
                   (i + 2 == v.size() || v[i + 2] == ' ' || v[i + 2] == '\t')) {
            if (!files.empty()) args->push_back(files[0]);
            ++i;
        } else if (c == '%') {
            if (i + 1 >= v.size() || v[i + 1] != '%') return false;
            arg += v[++i];
            inArg = true;
        } else {
            arg += c;
            inArg = true;
        }
    }
    if (quoted) return false;
    if (inArg) args->push_back(arg);
    return true;
}

// The regular files under root, relative to it, sorted.
std::vector<std::string> filesUnder(const std::string& root) {
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files.push_back(fs::relative(e.path(), root).string());
    std::sort(files.begin(), files.end());
    return files;
}

class Install : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        workDir_.emplace("gyrotone-install");
        work_ = workDir_->path();
        prefix_ = work_ + "/" + kPrefixName;
        stage_ = work_ + "/stage";
        home_ = work_ + "/home";
        fs::create_directories(home_);
        EnvVars env = ownEnv();
        env.erase("DESTDIR");
        installCode_ =
            runCommand({GYROTONE_CMAKE, "--install", GYROTONE_BUILD_DIR, "--prefix", prefix_}, env,
                       work_, &installLog_);
        env["DESTDIR"] = stage_;
        stagedCode_ =
            runCommand({GYROTONE_CMAKE, "--install", GYROTONE_BUILD_DIR, "--prefix", kStagedPrefix},
                       env, work_, &stagedLog_);
        if (installCode_ == 0) {
            std::printf("installed tree of %s:\n", prefix_.c_str());
            for (const auto& f : filesUnder(prefix_))
                std::printf("%10ju  %s\n", static_cast<uintmax_t>(fs::file_size(prefix_ + "/" + f)),
                            f.c_str());
        }
    }
    static void TearDownTestSuite() { workDir_.reset(); }
    void SetUp() override {
        ASSERT_FALSE(work_.empty()) << "no temporary folder";
        ASSERT_EQ(installCode_, 0) << installLog_;
        ASSERT_EQ(stagedCode_, 0) << stagedLog_;
    }

    // The Exec line of the desktop entry installed under root, split into its arguments as a
    // launcher opening files does.
    static std::vector<std::string> execOf(const std::string& root,
                                           const std::vector<std::string>& files = {}) {
        const auto keys = desktopKeys(e2e::readFile(root + "/" + kEntry));
        std::vector<std::string> args;
        const auto exec = keys.find("Exec");
        if (exec == keys.end()) {
            ADD_FAILURE() << "no Exec key";
            return args;
        }
        EXPECT_TRUE(execArguments(exec->second, files, &args)) << exec->second;
        return args;
    }

    static inline std::optional<TempDir> workDir_;
    static std::string work_, prefix_, stage_, home_, installLog_, stagedLog_;
    static int installCode_, stagedCode_;
};
std::string Install::work_, Install::prefix_, Install::stage_, Install::home_, Install::installLog_,
    Install::stagedLog_;
int Install::installCode_ = -1, Install::stagedCode_ = -1;

TEST_F(Install, LaysOutTheBinaryTheSoundsThePatternsTheManPageTheEntryAndTheIconAndNothingElse) {
    std::vector<std::string> expected = {"bin/gyrotone", kEntry,    kIcon,
                                         kMimePackage,   kMetainfo, kManPage};
    for (const RaySound& s : kRaySounds)
        expected.push_back(std::string("share/gyrotone/sounds/") + s.file);
    for (const char* p : kPatterns) expected.push_back(std::string("share/gyrotone/patterns/") + p);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(filesUnder(prefix_), expected);

    EXPECT_EQ(access((prefix_ + "/bin/gyrotone").c_str(), X_OK), 0) << "not executable";
    for (const RaySound& s : kRaySounds) {
        const std::string f = s.file;
        const std::string installed = e2e::readFile(prefix_ + "/share/gyrotone/sounds/" + f);
        EXPECT_FALSE(installed.empty()) << f;
        EXPECT_TRUE(installed == e2e::readFile(e2e::soundsDir() + "/" + f))
            << f << " differs from the built one";
    }
    // The staged install holds the same tree under the staging folder.
    EXPECT_EQ(filesUnder(stage_ + kStagedPrefix), expected);
}

TEST_F(Install, TheDesktopEntryIsValidAndStartsTheInstalledBinaryWithNoSetting) {
    const std::string entry = prefix_ + "/" + kEntry;
    std::string report;
    EXPECT_EQ(runCommand({"desktop-file-validate", entry}, ownEnv(), work_, &report), 0) << report;
    EXPECT_EQ(report, "") << "warnings or hints";

    const auto keys = desktopKeys(e2e::readFile(entry));
    const std::map<std::string, std::string> expected = {{"Type", "Application"},
                                                         {"Name", "Gyrotone"},
                                                         {"Icon", kAppId},
                                                         {"Terminal", "false"},
                                                         {"Categories", "AudioVideo;Audio;Music;"},
                                                         // The class the window names itself by
                                                         // (WM_CLASS, read back in screens_test).
                                                         {"StartupWMClass", "Gyrotone"}};
    for (const auto& [key, value] : expected) {
        const auto it = keys.find(key);
        ASSERT_NE(it, keys.end()) << key;
        EXPECT_EQ(it->second, value) << key;
    }
    EXPECT_NE(keys.find("Comment"), keys.end());

    const std::vector<std::string> want = {prefix_ + "/bin/gyrotone"};
    EXPECT_EQ(execOf(prefix_), want);
    std::vector<std::string> opening = want;
    opening.push_back("/home/me/My Patterns/song.gyro");
    EXPECT_EQ(execOf(prefix_, {opening.back()}), opening) << "a file opened with the entry";
    EXPECT_EQ(keys.count("MimeType") ? keys.at("MimeType") : "", std::string(kPatternType) + ";");
}

// The MIME package as shared-mime-info's own tool reads it: a database built from the installed
// package (in a copy, so that the install stays as it was) knows *.gyro files, and a pattern
// file under another name by its first line.
TEST_F(Install, TheMimePackageMakesPatternFilesKnown) {
    const std::string mime = work_ + "/mime";
    fs::remove_all(mime);
    fs::create_directories(mime + "/packages");
    fs::copy_file(prefix_ + "/" + kMimePackage, mime + "/packages/gyrotone.xml");
    std::string report;
    ASSERT_EQ(runCommand({"update-mime-database", "-V", mime}, ownEnv(), work_, &report), 0)
        << report;
    EXPECT_EQ(report.find("rror"), std::string::npos) << report;
    EXPECT_NE(e2e::readFile(mime + "/globs2").find(std::string(kPatternType) + ":*.gyro"),
              std::string::npos)
        << e2e::readFile(mime + "/globs2");
    EXPECT_NE(e2e::readFile(mime + "/types").find(kPatternType), std::string::npos);
    // The magic database holds the first line's words for files named otherwise.
    EXPECT_NE(e2e::readFile(mime + "/magic").find("gyrotone-pattern "), std::string::npos);
}

TEST_F(Install, AStagedInstallNamesTheFinalPathsNotTheStagingFolder) {
    const std::string root = stage_ + kStagedPrefix;
    const std::vector<std::string> want = {std::string(kStagedPrefix) + "/bin/gyrotone"};
    EXPECT_EQ(execOf(root), want);
}

// The installed icon is the project's own, byte for byte.
TEST_F(Install, TheIconIsTheProjectsOwn) {
    const std::string source =
        fs::path(__FILE__).parent_path().parent_path().parent_path() / "data" / "gyrotone.svg";
    const std::string own = e2e::readFile(source);
    ASSERT_FALSE(own.empty()) << source;
    EXPECT_TRUE(e2e::readFile(prefix_ + "/" + kIcon) == own) << "differs from " << source;
}

// Drawn at 128 pixels by librsvg, the renderer desktops draw SVG icons with: a dark ground, and
// each of the six ring colours. The renderer by full path, so that no other program of the same
// name answers; ImageMagick's convert (6 or 7, whichever the release has) only turns the PNG
// into the PPM read here.
TEST_F(Install, TheIconDrawsTheSixColouredRingsOnADarkGround) {
    const std::string png = work_ + "/icon.png";
    const std::string ppm = work_ + "/icon.ppm";
    std::string log;
    ASSERT_EQ(runCommand({"/usr/bin/rsvg-convert", "--width=128", "--height=128",
                          "--background-color=black", "--format=png", "--output=" + png,
                          prefix_ + "/" + kIcon},
                         ownEnv(), work_, &log),
              0)
        << log;
    ASSERT_EQ(
        runCommand({"convert", "png:" + png, "-depth", "8", "ppm:" + ppm}, ownEnv(), work_, &log),
        0)
        << log;
    const e2e::Image icon = e2e::readPpm(ppm);
    ASSERT_TRUE(icon.ok()) << "not a whole 8-bit PPM: " << ppm;
    ASSERT_EQ(icon.width, 128);
    ASSERT_EQ(icon.height, 128);
    const std::vector<uint8_t>& rgb = icon.rgb;

    auto count = [&](auto near) {
        int n = 0;
        for (size_t i = 0; i < rgb.size(); i += 3) n += near(rgb[i], rgb[i + 1], rgb[i + 2]);
        return n;
    };
    EXPECT_GT(count([](int r, int g, int b) { return r < 50 && g < 50 && b < 50; }), 128 * 128 / 4)
        << "dark ground";
    const struct {
        const char* name;
        int r, g, b;
    } rings[] = {{"red", 0xe5, 0x39, 0x35},    {"orange", 0xfb, 0x8c, 0x00},
                 {"yellow", 0xfd, 0xd8, 0x35}, {"green", 0x43, 0xa0, 0x47},
                 {"blue", 0x1e, 0x88, 0xe5},   {"purple", 0x8e, 0x24, 0xaa}};
    for (const auto& ring : rings) {
        const int n = count([&](int r, int g, int b) {
            return std::abs(r - ring.r) < 40 && std::abs(g - ring.g) < 40 &&
                   std::abs(b - ring.b) < 40;
        });
        EXPECT_GT(n, 40) << ring.name;
    }
}

// As a menu start: a fresh home without ~/Desktop/Sounds, no sound folder setting, the Exec line
// run as it stands. A pressed knob sounds once the sequencer runs. The same start with the
// installed sounds moved aside stays silent and names each missing file once, with both places
// it was looked for in the order they were tried (the user's folder, then the installed
// sounds), so the note is the installed set's. A pattern file opened with the entry, as a file
// manager does on a double click, sounds its note without a press.
TEST_F(Install, TheInstalledProgramStartedAsTheEntrySaysPlaysANote) {
    e2e::Headless headless;
    ASSERT_TRUE(headless.ok()) << "no private display or sound server";
    EnvVars env = headless.env();
    env.erase("GYROTONE_SOUND_DIR");
    env["HOME"] = home_;
    const std::vector<std::string> exec = execOf(prefix_);
    ASSERT_EQ(exec.size(), 1u);
    const std::string pattern = home_ + "/one note.gyro";
    std::ofstream(pattern) << "gyrotone-pattern 1\ncircles 6\nrate 20\nDo - - - - -\n"
                              "- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n";
    const std::string sounds = prefix_ + "/share/gyrotone/sounds";

    const struct {
        const char* how;
        std::vector<std::string> argv;
        bool press;
        bool sounds;
    } starts[] = {{"as the entry says", exec, true, true},
                  {"with the installed sounds moved aside", exec, true, false},
                  {"opening a pattern file", execOf(prefix_, {pattern}), false, true}};
    for (const auto& start : starts) {
        SCOPED_TRACE(start.how);
        if (!start.sounds) fs::rename(sounds, sounds + ".aside");
        e2e::Gyrotone g(headless, start.argv, env);
        const bool window = g.waitForWindow();
        if (!start.sounds) fs::rename(sounds + ".aside", sounds);
        ASSERT_TRUE(window) << g.err();
        if (start.press) g.pressKnob(1, 0);
        e2e::Recorder rec(headless);
        g.key("s");
        e2e::sleepMs(2500);
        const std::vector<float> samples = rec.stop();
        ASSERT_GT(samples.size(), 44100u);
        // The loudest 50 ms: the circle with the note sounds for a sixth of each pass only.
        const size_t window50 = 44100 / 20;
        double level = 0;
        for (size_t at = 0; at + window50 <= samples.size(); at += window50 / 2)
            level = std::max(level, e2e::rms(samples, at, window50));
        std::printf("%s: loudest 50 ms at RMS %.4f in %.1f s\n", start.how, level,
                    samples.size() / e2e::kRate);
        if (start.sounds) {
            EXPECT_GT(level, 0.005);
            EXPECT_EQ(g.err().find("SoundFont"), std::string::npos) << g.err();
        } else {
            EXPECT_LT(level, 0.001);
            for (const RaySound& s : kRaySounds) {
                const std::string named = home_ + "/Desktop/Sounds/" + s.file;
                const std::string installed = sounds + "/" + s.file;
                const std::string err = g.err();
                const size_t first = err.find(named);
                ASSERT_NE(first, std::string::npos) << named << "\n" << err;
                EXPECT_EQ(err.find(named, first + 1), std::string::npos) << "twice: " << named;
                const std::string line = err.substr(first, err.find('\n', first) - first);
                EXPECT_NE(line.find(installed), std::string::npos)
                    << "not tried after it: " << line;
            }
        }
        g.key("q");
        EXPECT_EQ(g.waitExit(), 0) << g.err();
    }
}

// The man page the install holds renders; its metainfo passes AppStream's validator with no
// error and no warning, and names the entry and the binary.
TEST_F(Install, TheManPageAndTheMetainfoAreInstalled) {
    std::string report;
    EXPECT_EQ(runCommand({"man", "-l", prefix_ + "/" + kManPage}, ownEnv(), work_, &report), 0)
        << report;
    EXPECT_NE(report.find("--version"), std::string::npos) << report;
    // Its FILES and EXAMPLES name the folders of the prefix it was installed under, in the
    // install and in the staged one alike, and no other prefix.
    const auto count = [](const std::string& text, const std::string& part) {
        int n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    };
    for (const auto& [page, prefix] :
         {std::pair{prefix_ + "/" + kManPage, prefix_},
          std::pair{stage_ + kStagedPrefix + "/" + kManPage, std::string(kStagedPrefix)}}) {
        SCOPED_TRACE(page);
        const std::string text = e2e::readFile(page);
        EXPECT_NE(text.find(prefix + "/share/gyrotone/sounds/"), std::string::npos);
        EXPECT_NE(text.find(prefix + "/share/gyrotone/patterns/melody.gyro"), std::string::npos);
        EXPECT_EQ(count(text, prefix + "/share/gyrotone/"), count(text, "/share/gyrotone/"));
    }
    EXPECT_EQ(runCommand(
                  {"appstreamcli", "validate", "--no-net", "--pedantic", prefix_ + "/" + kMetainfo},
                  ownEnv(), work_, &report),
              0)
        << report;
    EXPECT_EQ(report.find("\nE:"), std::string::npos) << report;
    EXPECT_EQ(report.find("\nW:"), std::string::npos) << report;
    EXPECT_NE(report.find("Validation was successful"), std::string::npos) << report;
    const std::string metainfo = e2e::readFile(prefix_ + "/" + kMetainfo);
    for (const std::string& part : {std::string("<id>") + kAppId + "</id>",
                                    std::string(">") + kAppId + ".desktop</launchable>",
                                    std::string("<binary>gyrotone</binary>"),
                                    std::string("<mediatype>") + kPatternType + "</mediatype>"})
        EXPECT_NE(metainfo.find(part), std::string::npos) << part;
}

}  // namespace
