// SPDX-License-Identifier: GPL-3.0-or-later
// The helper threads that share an audio block's rendering (see render_crew.h).
#include "knobs/render_crew.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>

#ifdef __APPLE__
#include <dispatch/dispatch.h>
#else
#include <semaphore.h>
#endif

namespace {

constexpr int kMaxHelpers = 2;
constexpr uint64_t kJobBits = 16;
constexpr uint64_t kJobMask = (uint64_t{1} << kJobBits) - 1;
constexpr int kMaxJobs = static_cast<int>(kJobMask);

uint64_t roundOf(uint64_t state) { return state >> (2 * kJobBits); }
uint64_t countOf(uint64_t state) { return (state >> kJobBits) & kJobMask; }
uint64_t nextOf(uint64_t state) { return state & kJobMask; }

}  // namespace

// A counting semaphore: posting never blocks and takes no lock, so the audio thread may post.
class RenderCrew::Semaphore {
  public:
#ifdef __APPLE__
    Semaphore() : sem_(dispatch_semaphore_create(0)) {}
    ~Semaphore() { dispatch_release(sem_); }
    void post() { dispatch_semaphore_signal(sem_); }
    void wait() { dispatch_semaphore_wait(sem_, DISPATCH_TIME_FOREVER); }

  private:
    dispatch_semaphore_t sem_;
#else
    Semaphore() { sem_init(&sem_, 0, 0); }
    ~Semaphore() { sem_destroy(&sem_); }
    void post() { sem_post(&sem_); }
    void wait() {
        while (sem_wait(&sem_) != 0 && errno == EINTR) {
        }
    }

  private:
    sem_t sem_{};
#endif
};

RenderCrew::RenderCrew(int helpers)
    : wake_(std::make_unique<Semaphore>()), done_(std::make_unique<Semaphore>()) {
    for (int i = 0; i < helpers; ++i) threads_.emplace_back([this] { helperLoop(); });
}

RenderCrew::~RenderCrew() {
    stopping_.store(true, std::memory_order_release);
    for (std::size_t i = 0; i < threads_.size(); ++i) wake_->post();
    for (std::thread& t : threads_) t.join();
}

int RenderCrew::helpersForThisMachine() {
    const int hardware = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(hardware - 1, 0, kMaxHelpers);
}

void RenderCrew::helperLoop() {
    for (;;) {
        wake_->wait();
        if (stopping_.load(std::memory_order_acquire)) return;
        if (work()) done_->post();
    }
}

bool RenderCrew::work() {
    uint64_t state = state_.load(std::memory_order_acquire);
    while (nextOf(state) < countOf(state)) {
        // Taking job n of this round fails when another thread took it first, or when a new
        // round began meanwhile; either way the new state is looked at again.
        if (!state_.compare_exchange_weak(state, state + 1, std::memory_order_acq_rel,
                                          std::memory_order_acquire))
            continue;
        job_(context_, first_ + static_cast<int>(nextOf(state)));
        const int done = finished_.fetch_add(1, std::memory_order_acq_rel) + 1;
        if (done == static_cast<int>(countOf(state))) {
            // The caller may start the next round as soon as it learns of this: stop here.
            return true;
        }
        state = state_.load(std::memory_order_acquire);
    }
    return false;
}

// Helpers render for the audio thread, so they run at its priority (real-time where the
// library's audio thread got it). Done once, from the first round's caller.
void RenderCrew::adoptCallersScheduling() {
    schedulingAdopted_ = true;
    int policy = 0;
    sched_param param{};
    if (pthread_getschedparam(pthread_self(), &policy, &param) != 0) return;
    for (std::thread& t : threads_) pthread_setschedparam(t.native_handle(), policy, &param);
}

void RenderCrew::run(int count, Job job, void* context) {
    if (count > 0 && !schedulingAdopted_) adoptCallersScheduling();
    // A round counts its jobs in 16 bits; more are run in several rounds.
    for (int first = 0; first < count; first += kMaxJobs)
        runRound(first, std::min(count - first, kMaxJobs), job, context);
}

void RenderCrew::runRound(int first, int count, Job job, void* context) {
    job_ = job;
    context_ = context;
    first_ = first;
    finished_.store(0, std::memory_order_relaxed);
    const uint64_t round = roundOf(state_.load(std::memory_order_relaxed)) + 1;
    // Release: a thread that takes a job of this round sees the job and its context.
    state_.store((round << (2 * kJobBits)) | (static_cast<uint64_t>(count) << kJobBits),
                 std::memory_order_release);

    const int wanted = std::min(helpers(), count - 1);
    for (int i = 0; i < wanted; ++i) wake_->post();
    // Exactly one thread finishes the round's last job; when that was a helper, it posts done.
    if (!work()) done_->wait();
}
