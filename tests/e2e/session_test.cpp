// Playing in a session end to end: the real binary with --sync, against real peers and servers.
// Link against Debian's LinkHut, on a private jackd -d dummy, in a private network of this test
// process (Link finds its peers by multicast on every interface that is up, the loopback too,
// so tests running at once never meet); a MIDI clock from a JACK client of the tests; JACK
// transport from jack_transport; and the bad inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "harness.h"
#include "headless_suite.h"
#include "jack_fixture.h"
#include "link_hut.h"
#include "private_network.h"

namespace {

using e2e::Gyrotone;
using e2e::JackServer;
using e2e::LinkHut;
using e2e::LinkHutStatus;

// Before main and before any thread, so that everything the tests start shares it.
const std::string g_network = e2e::enterPrivateNetwork();

constexpr int kJoinMs = 10000;  // Link's discovery and measurement take a second or two

class Session : public e2e::HeadlessSuite<Session> {
  protected:
    void SetUp() override {
        e2e::HeadlessSuite<Session>::SetUp();
        ASSERT_TRUE(g_network.empty()) << "no private network: " << g_network;
    }
    static std::vector<std::string> argv(const std::vector<std::string>& args) {
        std::vector<std::string> v{e2e::binaryPath()};
        v.insert(v.end(), args.begin(), args.end());
        return v;
    }
    static e2e::EnvVars env(const JackServer& jack) {
        return e2e::programEnv(*headless_, jack.env());
    }
    // LinkHut on the server, with Link on (it starts with Link off).
    static std::unique_ptr<LinkHut> linkHut(const JackServer& jack, const std::string& log) {
        auto hut = std::make_unique<LinkHut>(env(jack), headless_->dir() + "/" + log);
        hut->press("a");
        return hut;
    }
};

TEST_F(Session, EachSeesTheOtherAsAPeer) {
    JackServer jack(headless_->dir());
    ASSERT_TRUE(jack.ok());
    auto hut = linkHut(jack, "linkhut-peers.log");
    ASSERT_TRUE(hut->waitFor([](const LinkHutStatus& s) { return s.enabled; }, 5000).enabled)
        << hut->output();
    Gyrotone g(*headless_, argv({"--sync", "link", "--audio", "jack"}), env(jack));
    ASSERT_TRUE(g.waitForWindow()) << g.err();
    EXPECT_EQ(hut->waitFor([](const LinkHutStatus& s) { return s.peers == 1; }, kJoinMs).peers, 1)
        << hut->output();
    EXPECT_TRUE(g.waitForOutput("(Link, 1 peer)", kJoinMs)) << g.out() << g.err();
    g.key("q");
    EXPECT_EQ(g.waitExit(), 0);
    // The peer that left is gone from LinkHut's count.
    EXPECT_EQ(hut->waitFor([](const LinkHutStatus& s) { return s.peers == 0; }, kJoinMs).peers, 0);
}

// TEMPO-3 of Link's test plan, three times over: the program's own tempo (the pattern's 171
// steps a minute, 42.9 BPM) never wins over a session that runs at 130 BPM.
TEST_F(Session, JoiningLeavesTheSessionTempoAsItIs) {
    JackServer jack(headless_->dir());
    ASSERT_TRUE(jack.ok());
    auto hut = linkHut(jack, "linkhut-tempo3.log");
    hut->press("eeeeeeeeee");  // 120 to 130 BPM
    ASSERT_NEAR(hut->waitFor([](const LinkHutStatus& s) { return s.tempo > 129.5; }, 5000).tempo,
                130.0, 0.01)
        << hut->output();
    e2e::sleepMs(1000);  // the session is older than a newcomer's by more than Link's epsilon
    for (int run = 0; run < 3; ++run) {
        Gyrotone g(*headless_, argv({"--sync", "link", "--audio", "jack"}), env(jack));
        ASSERT_TRUE(g.waitForWindow()) << g.err();
        EXPECT_TRUE(g.waitForOutput("tempo: 130 BPM (Link, 1 peer)", kJoinMs))
            << "run " << run << ":\n" << g.out() << g.err();
        e2e::sleepMs(1000);
        const LinkHutStatus s = hut->status();
        EXPECT_EQ(s.peers, 1) << run;
        EXPECT_NEAR(s.tempo, 130.0, 0.01) << "run " << run << " reset the session's tempo";
        g.key("q");
        EXPECT_EQ(g.waitExit(), 0);
        hut->waitFor([](const LinkHutStatus& st) { return st.peers == 0; }, kJoinMs);
    }
}

// TEMPO-1: a tempo change on LinkHut reaches the program.
TEST_F(Session, ATempoChangeOfAPeerReachesTheProgram) {
    JackServer jack(headless_->dir());
    ASSERT_TRUE(jack.ok());
    auto hut = linkHut(jack, "linkhut-tempo1.log");
    Gyrotone g(*headless_, argv({"--sync", "link", "--audio", "jack"}), env(jack));
    ASSERT_TRUE(g.waitForWindow()) << g.err();
    ASSERT_TRUE(g.waitForOutput("tempo: 120 BPM (Link, 1 peer)", kJoinMs)) << g.out() << g.err();
    hut->press("eee");
    EXPECT_TRUE(g.waitForOutput("tempo: 123 BPM (Link, 1 peer)", 5000)) << g.out();
    hut->press("wwwww");
    EXPECT_TRUE(g.waitForOutput("tempo: 118 BPM (Link, 1 peer)", 5000)) << g.out();
    g.key("q");
    EXPECT_EQ(g.waitExit(), 0);
}

// A MIDI clock or a transport comes through JACK: without a server the program says so in one
// line and ends with status 2 before a window opens; a source it does not know is a usage error.
TEST_F(Session, BadInputEndsWithOneLine) {
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    const Case cases[] = {
        {{"--sync", "midi"}, "gyrotone: --sync midi needs a running JACK server\n"},
        {{"--sync", "jack", "--audio", "jack"}, "gyrotone: --sync jack needs a running JACK server\n"},
    };
    const e2e::EnvVars noServer =
        e2e::programEnv(*headless_, {{"JACK_DEFAULT_SERVER", JackServer::unusedName()}});
    for (const Case& c : cases) {
        e2e::Process p;
        const std::string out = headless_->dir() + "/nosrv.out";
        ASSERT_TRUE(p.spawn(argv(c.args), noServer, out, out + ".err"));
        EXPECT_EQ(e2e::exitCode(p.wait(10000)), 2) << c.said;
        EXPECT_EQ(e2e::readFile(out + ".err"), c.said);
        EXPECT_EQ(e2e::readFile(out), "") << "no banner: no window was opened";
    }
    e2e::Process p;
    const std::string out = headless_->dir() + "/bogus.out";
    ASSERT_TRUE(p.spawn(argv({"--sync", "ableton"}), noServer, out, out + ".err"));
    EXPECT_EQ(e2e::exitCode(p.wait(10000)), 2);
    EXPECT_EQ(e2e::readFile(out + ".err").rfind("gyrotone: --sync takes link, midi or jack", 0), 0u);
}

}  // namespace
