// SPDX-License-Identifier: GPL-3.0-or-later
// The live program's takes (see takes.h).
#include "app/shell/takes.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/files/take_file.h"
#include "app/io/take_recorder.h"
#include "app/shell/notices.h"
#include "knobs/knob_grid.h"
#include "knobs/sound_control_nobs.h"
#include "state/clock.h"
#include "state/globals.h"
#include "state/ray_sounds.h"

namespace {

// A take in memory: its file and its sound. Shared by the latest take and the knobs that play
// it; the last holder gives the memory back.
struct Take {
    std::string path;
    TakeSound sound;
};
using TakeRef = std::shared_ptr<const Take>;

// [SECTION] The worker's jobs and results

enum class JobKind { cut, give, read, drop };

struct Job {
    JobKind kind = JobKind::cut;
    std::size_t knob = 0;
    TakeRef take;      // give: the take to load
    std::string path;  // read: the file to read
    int font = -1;     // drop: the font to unload
    uint64_t ticket = 0;
};

struct Result {
    JobKind kind = JobKind::cut;
    std::size_t knob = 0;
    TakeRef take;
    int font = -1;
    uint64_t ticket = 0;
    Notice notice;
};

// Made once and never torn down, like the input's keeper: the quit key ends the process with the
// worker waiting. The lock is held only to move a job or a result, never while one is worked.
struct Worker {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<Job> jobs;        // under lock
    std::deque<Result> results;  // under lock
    std::atomic<bool> resultsWaiting{false};
};

Worker* s_worker = nullptr;

// [SECTION] The main thread's state

constexpr std::size_t kTakeKnobs = std::size_t{kMaxCircles} * kRayCount;

// What each knob plays: nothing, a take being loaded (ticket), or a take loaded (font).
struct KnobTake {
    TakeRef take;
    int font = -1;
    uint64_t ticket = 0;  // the job that gives it the take; 0 when none is under way
};
std::array<KnobTake, kTakeKnobs> s_knobs;
TakeRef s_latest;
bool s_wasRecording = false;
bool s_startOwed = false;  // record mode is on and the take has not begun yet
uint64_t s_nextTicket = 1;

std::string knobName(std::size_t knob) {
    return "the knob of circle " + std::to_string(knob / kRayCount + 1) + ", ray " +
           std::to_string(knob % kRayCount + 1);
}

std::string fileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", s);
    return text;
}

// [SECTION] The worker's side

Result cutAndWrite() {
    Result r;
    r.kind = JobKind::cut;
    const bool heardInput = takeRecorderBlocks() > 0;
    const std::vector<float> heard = takeRecorderCopy();
    if (!heardInput) {
        r.notice = {"no audio input: no take kept", false};
        return r;
    }
    TakeSound cut;
    if (!cutTake(heard, takeRecorderRate(), &cut)) {
        r.notice = {"nothing heard: no take kept", false};
        return r;
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::string path, error;
    if (!writeNewTakeFile(takesFolder(), cut, local, &path, &error)) {
        r.notice = {"take not kept: " + error, true};
        return r;
    }
    const double length = cut.seconds();
    r.take = std::make_shared<const Take>(Take{path, std::move(cut)});
    r.notice = {"take of " + seconds(length) + " in " + path +
                    ": right click a knob, or press 't' on the focused knob, to play it",
                false};
    return r;
}

Result give(const Job& job, TakeRef take) {
    Result r;
    r.kind = JobKind::give;
    r.knob = job.knob;
    r.ticket = job.ticket;
    std::string error;
    r.font = programGrid()[job.knob].loadTake(takePoints(take->sound), take->sound.rate, &error);
    if (r.font < 0) {
        r.notice = {
            "take " + take->path + ": " + error + "; " + knobName(job.knob) + " plays its ray",
            true};
        return r;
    }
    r.take = std::move(take);
    return r;
}

Result read(const Job& job) {
    auto take = std::make_shared<Take>();
    take->path = job.path;
    std::string error;
    if (!readTakeFile(job.path, &take->sound, &error)) {
        Result r;
        r.kind = JobKind::give;
        r.knob = job.knob;
        r.ticket = job.ticket;
        r.notice = {
            "take " + job.path + ": " + error + "; " + knobName(job.knob) + " plays its ray", true};
        return r;
    }
    Result r = give(job, std::move(take));
    // The knob's synthesizer holds the sound now: the knob keeps only the file's name.
    if (r.take) r.take = std::make_shared<const Take>(Take{job.path, {}});
    return r;
}

Result work(const Job& job) {
    switch (job.kind) {
        case JobKind::cut:
            return cutAndWrite();
        case JobKind::give:
            return give(job, job.take);
        case JobKind::read:
            return read(job);
        case JobKind::drop:
            break;
    }
    programGrid()[job.knob].dropTake(job.font);
    Result r;
    r.kind = JobKind::drop;
    return r;
}

void runWorker() {
    Worker& w = *s_worker;
    std::unique_lock<std::mutex> hold(w.lock);
    while (true) {
        w.wake.wait(hold, [&] { return !w.jobs.empty(); });
        const Job job = std::move(w.jobs.front());
        w.jobs.pop_front();
        hold.unlock();
        Result result = work(job);
        hold.lock();
        if (result.kind == JobKind::drop) continue;
        w.results.push_back(std::move(result));
        w.resultsWaiting.store(true, std::memory_order_release);
    }
}

// [SECTION] The main thread's side

void post(Job job) {
    if (s_worker == nullptr) {
        s_worker = new Worker;
        std::thread(runWorker).detach();
    }
    {
        std::lock_guard<std::mutex> hold(s_worker->lock);
        s_worker->jobs.push_back(std::move(job));
    }
    s_worker->wake.notify_one();
}

// The knob back on its ray's instrument from its next strike; the font goes on the worker.
void dropTake(std::size_t knob) {
    KnobTake& k = s_knobs[knob];
    programGrid()[knob].playsTake = false;
    if (k.font >= 0) post({JobKind::drop, knob, nullptr, "", k.font, 0});
    k = KnobTake{};
}

void startLoading(std::size_t knob, Job job) {
    dropTake(knob);
    job.knob = knob;
    job.ticket = s_nextTicket++;
    s_knobs[knob].take = job.take;
    s_knobs[knob].ticket = job.ticket;
    if (job.kind == JobKind::read) {
        // Held as a file name until it is read: the knob's file is known to the pattern at once.
        s_knobs[knob].take = std::make_shared<const Take>(Take{job.path, {}});
    }
    post(std::move(job));
}

void collectGiven(Result& r) {
    KnobTake& k = s_knobs[r.knob];
    // Given back, or given another take, while this one loaded: its font goes again.
    if (k.ticket != r.ticket) {
        if (r.font >= 0) post({JobKind::drop, r.knob, nullptr, "", r.font, 0});
        return;
    }
    k.ticket = 0;
    if (r.font < 0) {
        k = KnobTake{};
        tellUser(r.notice);
        return;
    }
    k.take = r.take;
    k.font = r.font;
    programGrid()[r.knob].playsTake = true;
    tellUser({knobName(r.knob) + " plays the take " + fileName(r.take->path), false});
}

void collect() {
    if (s_worker == nullptr || !s_worker->resultsWaiting.load(std::memory_order_acquire)) return;
    std::deque<Result> results;
    {
        std::lock_guard<std::mutex> hold(s_worker->lock);
        results.swap(s_worker->results);
        s_worker->resultsWaiting.store(false, std::memory_order_relaxed);
    }
    for (Result& r : results) {
        if (r.kind == JobKind::cut) {
            if (r.take) s_latest = r.take;
            tellUser(r.notice);
        } else {
            collectGiven(r);
        }
    }
}

}  // namespace

void takesFrame(bool recording) {
    if (recording && !s_wasRecording) s_startOwed = true;
    if (!recording) s_startOwed = false;
    if (s_startOwed && takeRecorderStart()) s_startOwed = false;
    if (!recording && s_wasRecording && takeRecorderStop())
        post(Job{JobKind::cut, 0, nullptr, "", -1, 0});
    s_wasRecording = recording;
    collect();
}

void toggleTake(std::size_t knob) {
    if (knob >= s_knobs.size() || knob >= programGrid().size()) return;
    if (s_knobs[knob].take) {
        dropTake(knob);
        tellUser({knobName(knob) + " plays its ray again", false});
        return;
    }
    if (!s_latest) {
        showMessage("no take yet: press 'r', play or sing, and press 'r' again", monotonicNow());
        return;
    }
    startLoading(knob, Job{JobKind::give, knob, s_latest, "", -1, 0});
}

void giveTakeFile(std::size_t knob, const std::string& path) {
    if (knob >= s_knobs.size() || knob >= programGrid().size()) return;
    startLoading(knob, Job{JobKind::read, knob, nullptr, path, -1, 0});
}

std::string knobTakeFile(std::size_t knob) {
    if (knob >= s_knobs.size() || !s_knobs[knob].take) return "";
    return s_knobs[knob].take->path;
}
