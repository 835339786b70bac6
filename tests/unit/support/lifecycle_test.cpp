// SPDX-License-Identifier: GPL-3.0-or-later
// Which POSIX thread and FluidSynth handle calls XThread and YFluidSynth make over their lives.
// The test executable is linked with --wrap for those calls: each wrapper below logs the call
// and hands it to the real function, unless a test asks it to fail instead.
#include <fluidsynth.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "support/x_thread.h"
#include "support/y_fluidsynth.h"
#include "synth_fixture.h"

namespace {
// One logged call. Equality takes in the handle as well as the name, so a join on the wrong thread
// fails a comparison even when the order of calls is right.
struct Event {
    std::string call;
    const void* handle;  // the thread or library handle the call was about
    bool operator==(const Event& o) const { return call == o.call && handle == o.handle; }
};

// Appended to without a lock, so wrapped calls have to come from one thread while recording is on.
std::vector<Event> g_log;  // calls made from the test's own thread while recording
// The wrappers stand in for these calls throughout the executable; with this off they only
// forward, and tests outside the fixture leave no entries.
bool g_recording = false;
bool g_failThreadCreation = false;
bool g_failSynthCreation = false;
// What a failed pthread_create leaves in its identifier: never handed to the real library.
const pthread_t kGarbageId = static_cast<pthread_t>(1);

// The cast relies on pthread_t being an integer or pointer type, as it is in glibc, where it is an
// unsigned long.
const void* asHandle(pthread_t id) { return reinterpret_cast<const void*>(id); }

void record(const char* call, const void* handle) {
    if (g_recording) g_log.push_back({call, handle});
}

// Lets GoogleTest print a log readably when a comparison fails; it is found by argument lookup
// because it shares Event's namespace.
std::ostream& operator<<(std::ostream& os, const Event& e) {
    return os << e.call << "(" << e.handle << ")";
}

// Start recording in a clean state; stops again at the end of each test.
class Lifecycle : public testing::Test {
  protected:
    void SetUp() override {
        quietFluidInfo();
        g_log.clear();
        g_recording = true;
    }
    // Runs even after a fatal assertion has left the test body. The failure switches are globals,
    // so one left on would make thread or synth creation fail in later tests too.
    void TearDown() override {
        g_recording = false;
        g_failThreadCreation = false;
        g_failSynthCreation = false;
    }
};

// The loop has no exit of its own, so a join on this thread can return only once a cancellation
// has ended it.
void* loopUntilCancelled(void*) {
    for (;;) XThread::test();
}
}  // namespace

extern "C" {
// With --wrap, the linker sends references to a function to its __wrap_ name and resolves the
// __real_ name to the original. Both are matched by exact symbol name, hence the C linkage.
int __real_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
int __real_pthread_cancel(pthread_t);
int __real_pthread_join(pthread_t, void**);
fluid_synth_t* __real_new_fluid_synth(fluid_settings_t*);
void __real_delete_fluid_synth(fluid_synth_t*);
void __real_delete_fluid_settings(fluid_settings_t*);

int __wrap_pthread_create(pthread_t* id, const pthread_attr_t* attr, void* (*routine)(void*),
                          void* argument) {
    // Logged with a null handle because the identifier does not exist until the real call has
    // filled it in.
    record("pthread_create", nullptr);
    if (g_failThreadCreation) {
        *id = kGarbageId;
        // The pthread functions report errors through their return value, not through errno.
        return EAGAIN;
    }
    return __real_pthread_create(id, attr, routine, argument);
}
int __wrap_pthread_cancel(pthread_t id) {
    record("pthread_cancel", asHandle(id));
    // The entry is already in the log by now, so a cancel of a thread that never started still
    // shows up in the test, while the real library is spared an invalid identifier.
    if (id == kGarbageId) return ESRCH;
    return __real_pthread_cancel(id);
}
int __wrap_pthread_join(pthread_t id, void** result) {
    record("pthread_join", asHandle(id));
    if (id == kGarbageId) return ESRCH;
    return __real_pthread_join(id, result);
}
fluid_synth_t* __wrap_new_fluid_synth(fluid_settings_t* settings) {
    // Logs the settings passed in, since there is no synth yet; a test can thereby tell which
    // settings a synth was built from.
    record("new_fluid_synth", settings);
    if (g_failSynthCreation) return nullptr;
    return __real_new_fluid_synth(settings);
}
void __wrap_delete_fluid_synth(fluid_synth_t* synth) {
    // Recorded before the handle is released; afterwards only the pointer's value is compared, and
    // it is never followed.
    record("delete_fluid_synth", synth);
    __real_delete_fluid_synth(synth);
}
void __wrap_delete_fluid_settings(fluid_settings_t* settings) {
    record("delete_fluid_settings", settings);
    __real_delete_fluid_settings(settings);
}
}

namespace {
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// ---------------------------------------------------------------------------- XThread

using XThreadLifecycle = Lifecycle;

// The inner block ends the object's life before the log is read, so calls from the destructor
// would be seen as well. The other lifecycle tests use blocks in the same way.
TEST_F(XThreadLifecycle, WithoutStartNothingIsCalled) {
    {
        XThread thread;
        EXPECT_FALSE(thread.wait(0));
    }
    EXPECT_TRUE(g_log.empty()) << testing::PrintToString(g_log);
}

// Joining a thread twice is undefined in POSIX, so wait and the destructor together must produce a
// single cancel and a single join.
TEST_F(XThreadLifecycle, WaitThenDestructorCancelAndJoinOnce) {
    const void* id = nullptr;
    {
        XThread thread;
        ASSERT_TRUE(thread.start(loopUntilCancelled, nullptr));
        id = asHandle(thread.threadId);
        thread.wait(0);
    }
    const std::vector<Event> expected = {
        {"pthread_create", nullptr}, {"pthread_cancel", id}, {"pthread_join", id}};
    EXPECT_EQ(g_log, expected);
}

TEST_F(XThreadLifecycle, DestructorCancelsAndJoinsARunningThread) {
    const void* id = nullptr;
    {
        XThread thread;
        ASSERT_TRUE(thread.start(loopUntilCancelled, nullptr));
        // Copied while the object is alive, because the expected log is built after it is gone.
        id = asHandle(thread.threadId);
    }
    const std::vector<Event> expected = {
        {"pthread_create", nullptr}, {"pthread_cancel", id}, {"pthread_join", id}};
    EXPECT_EQ(g_log, expected);
}

// The failed create writes a garbage identifier, which must not survive in threadId: it has to
// read as zero. The log then holds the create alone, showing that neither wait nor the destructor
// acted on a thread.
TEST_F(XThreadLifecycle, FailedStartHoldsNoThread) {
    g_failThreadCreation = true;
    {
        XThread thread;
        CaptureStderr();
        EXPECT_FALSE(thread.start(loopUntilCancelled, nullptr));
        EXPECT_EQ(GetCapturedStderr(), "");
        EXPECT_EQ(thread.threadId, pthread_t{});
        EXPECT_FALSE(thread.wait(0));
    }
    const std::vector<Event> expected = {{"pthread_create", nullptr}};
    EXPECT_EQ(g_log, expected);
}

// ---------------------------------------------------------------------------- YFluidSynth

using YFluidSynthLifecycle = Lifecycle;

TEST_F(YFluidSynthLifecycle, NeverInitialisedMakesNoLibraryCall) {
    {
        const YFluidSynth wrapper;  // made and ended without an init
    }
    EXPECT_TRUE(g_log.empty()) << testing::PrintToString(g_log);
}

TEST_F(YFluidSynthLifecycle, DestructorReleasesTheSynthBeforeItsSettings) {
    const void* settings = nullptr;
    const void* synth = nullptr;
    {
        YFluidSynth wrapper;
        CaptureStderr();
        ASSERT_TRUE(wrapper.init(44100, 16));
        // Ends the capture and drops the text; GoogleTest allows only one stderr capture at a
        // time.
        GetCapturedStderr();
        settings = wrapper.settings;
        synth = wrapper.synth;
        // Drops the entry made by init, leaving only what the destructor calls.
        g_log.clear();
    }
    const std::vector<Event> expected = {{"delete_fluid_synth", synth},
                                         {"delete_fluid_settings", settings}};
    EXPECT_EQ(g_log, expected);
}

// When synth creation fails, init returns false but keeps its settings. A second init must delete
// those exactly once before building a synth from new ones, or they would leak.
TEST_F(YFluidSynthLifecycle, InitAfterAFailedSynthReplacesTheLeftoverSettings) {
    YFluidSynth wrapper;
    g_failSynthCreation = true;
    CaptureStderr();
    EXPECT_FALSE(wrapper.init(44100, 16));
    EXPECT_EQ(GetCapturedStderr(), "[y-fluidsynth]: initializing synth...\n");
    // Saved now because the next init replaces wrapper.settings, and the expected log needs the
    // old handle.
    const void* leftover = wrapper.settings;
    ASSERT_NE(leftover, nullptr);
    EXPECT_EQ(wrapper.synth, nullptr);

    // Settings only: behaves as empty, silently.
    float buffer[2 * 8] = {};
    CaptureStderr();
    EXPECT_FALSE(wrapper.load("missing", "sf2"));
    EXPECT_FALSE(wrapper.synthesize2(buffer, 8));
    wrapper.noteOn(0, 60.0f, 100);
    EXPECT_EQ(GetCapturedStderr(), "");

    g_failSynthCreation = false;
    // Removes the first init's failed new_fluid_synth entry. The wrapper is still alive at the
    // comparison below, so its own final deletes are not part of the expected log.
    g_log.clear();
    CaptureStderr();
    EXPECT_TRUE(wrapper.init(44100, 16));
    EXPECT_EQ(GetCapturedStderr(), "[y-fluidsynth]: initializing synth...\n");
    ASSERT_NE(wrapper.synth, nullptr);
    const std::vector<Event> expected = {{"delete_fluid_settings", leftover},
                                         {"new_fluid_synth", wrapper.settings}};
    EXPECT_EQ(g_log, expected);
}

}  // namespace
