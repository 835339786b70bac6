// SPDX-License-Identifier: GPL-3.0-or-later
// The lock of YFluidSynth: which calls wait for it and which never touch it.
// The test thread holds accessLock while a second thread makes the call.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "support/y_fluidsynth.h"
#include "synth_fixture.h"

namespace {
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

using Call = std::function<void(std::unique_ptr<YFluidSynth>&)>;

struct LockedCall {
    const char* name;
    bool initialised;  // made on an initialised wrapper with the tiny SoundFont, or on an empty one
    Call call;
};

class YFluidSynthLock : public SoundFontSuite {
  protected:
    std::unique_ptr<YFluidSynth> makeWrapper(bool initialised) {
        auto wrapper = std::make_unique<YFluidSynth>();
        if (initialised) {
            CaptureStderr();
            const bool ready = wrapper->init(44100, 16) && wrapper->load(base().c_str(), "sf2");
            GetCapturedStderr();
            EXPECT_TRUE(ready);
        }
        return wrapper;
    }
};

// A call that reaches the synthesizer, or makes or releases its handles, must not get through
// while another thread holds the lock, and must complete once it is released.
TEST_F(YFluidSynthLock, CallsThatReachTheSynthesizerWaitForTheLock) {
    float buffer[2 * 64];
    const LockedCall calls[] = {
        {"init", false, [](auto& w) { w->init(44100, 16); }},
        {"load", true, [this](auto& w) { w->load(base().c_str(), "sf2"); }},
        {"programChange", true, [](auto& w) { w->programChange(1, 127); }},
        {"controlChange", true, [](auto& w) { w->controlChange(1, 7, 10); }},
        {"noteOn", true, [](auto& w) { w->noteOn(1, 60.0f, 100); }},
        {"pitchBend", true, [](auto& w) { w->pitchBend(1, 0.5f); }},
        {"noteOff", true, [](auto& w) { w->noteOff(1, 60); }},
        {"allNotesOff", true, [](auto& w) { w->allNotesOff(1); }},
        {"synthesize2", true, [&buffer](auto& w) { w->synthesize2(buffer, 64); }},
        {"destructor", true, [](auto& w) { w.reset(); }},
    };
    for (const LockedCall& c : calls) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<YFluidSynth> wrapper = makeWrapper(c.initialised);
        // The destructor call empties the owner before it deletes: keep the lock's address.
        XMutex& lock = wrapper->accessLock;
        std::atomic<bool> entered{false}, finished{false};
        CaptureStderr();  // init announces itself
        lock.acquire();
        std::thread caller([&] {
            entered = true;
            c.call(wrapper);
            finished = true;
        });
        while (!entered) std::this_thread::yield();
        // Time for a call that ignored the lock to get through; a correct one cannot.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_FALSE(finished);
        lock.release();
        caller.join();
        GetCapturedStderr();
        EXPECT_TRUE(finished);
    }
}

// These calls end before the lock, so they finish while another thread holds it. One that took
// the lock would wait for it: after a bounded wait the lock is released so that the call can
// end and the test report it, rather than hang.
TEST_F(YFluidSynthLock, CallsThatStopBeforeTheSynthesizerTakeNoLock) {
    // Far more than any of these calls takes on a loaded machine (microseconds).
    constexpr auto kBound = std::chrono::seconds(2);
    float buffer[2 * 64];
    const LockedCall calls[] = {
        {"load without synth", false, [](auto& w) { w->load("missing", "sf2"); }},
        {"programChange without synth", false, [](auto& w) { w->programChange(1, 0); }},
        {"controlChange without synth", false, [](auto& w) { w->controlChange(1, 7, 1); }},
        {"noteOn without synth", false, [](auto& w) { w->noteOn(1, 60.5f, 100); }},
        {"pitchBend without synth", false, [](auto& w) { w->pitchBend(1, 0.5f); }},
        {"noteOff without synth", false, [](auto& w) { w->noteOff(1, 60); }},
        {"allNotesOff without synth", false, [](auto& w) { w->allNotesOff(1); }},
        {"synthesize2 without synth", false, [&buffer](auto& w) { w->synthesize2(buffer, 64); }},
        {"second init", true, [](auto& w) { w->init(44100, 16); }},
        {"programChange -1", true, [](auto& w) { w->programChange(1, -1); }},
        {"programChange 128", true, [](auto& w) { w->programChange(1, 128); }},
        {"controlChange -1", true, [](auto& w) { w->controlChange(1, -1, 0); }},
        {"controlChange 128", true, [](auto& w) { w->controlChange(1, 128, 0); }},
    };
    for (const LockedCall& c : calls) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<YFluidSynth> wrapper = makeWrapper(c.initialised);
        std::atomic<bool> finished{false};
        CaptureStderr();  // the second init says it is refused
        wrapper->accessLock.acquire();
        std::thread caller([&] {
            c.call(wrapper);
            finished = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        while (!finished && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(finished) << "waited for the lock";
        wrapper->accessLock.release();
        caller.join();
        GetCapturedStderr();
    }
}

}  // namespace
