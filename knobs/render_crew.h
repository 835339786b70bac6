// SPDX-License-Identifier: GPL-3.0-or-later
// A small crew of helper threads that shares one audio block's independent jobs (one per
// synthesizer) with the audio thread, so that rendering 36 synthesizers takes a fraction of a
// period instead of most of it.
//
// The caller takes part in its own round and gets the round back only when every job is done.
// Jobs are taken one at a time from a shared counter, so a helper that wakes late (or not at
// all) only means the others take more; no job waits for a particular thread. Neither side
// takes a lock or allocates: helpers sleep on a semaphore between rounds, and the caller sleeps
// on one only while the last jobs taken by helpers are still running.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

class RenderCrew {
  public:
    using Job = void (*)(void* context, int index);

    //! A crew of helper threads (0: the caller runs every job itself).
    explicit RenderCrew(int helpers);
    //! Wake the helpers to stop, and join them. No round may be running.
    ~RenderCrew();
    RenderCrew(const RenderCrew&) = delete;
    RenderCrew& operator=(const RenderCrew&) = delete;

    //! Run job(context, i) for every i in [0, count), on the helpers and the calling thread;
    //! returns when all of them have finished. One caller at a time.
    void run(int count, Job job, void* context);

    //! Helper threads of the crew.
    int helpers() const { return static_cast<int>(threads_.size()); }

    //! Helpers for this machine: up to two, leaving a hardware thread for the frame loop.
    static int helpersForThisMachine();

  private:
    class Semaphore;

    void runRound(int first, int count, Job job, void* context);
    void helperLoop();
    // Take and run jobs of the current round until none is left; true when this thread
    // finished the round's last job.
    bool work();
    void adoptCallersScheduling();

    // The round in one word, so that taking a job checks the round and its size at once:
    // round number (32 bits), job count (16 bits), next job to take (16 bits).
    std::atomic<uint64_t> state_{0};
    std::atomic<int> finished_{0};
    Job job_ = nullptr;  // written before a round is published, read by who took one of its jobs
    void* context_ = nullptr;
    int first_ = 0;  // index of the round's first job
    std::atomic<bool> stopping_{false};
    bool schedulingAdopted_ = false;
    std::unique_ptr<Semaphore> wake_;
    std::unique_ptr<Semaphore> done_;
    std::vector<std::thread> threads_;
};
