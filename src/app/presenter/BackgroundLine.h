#pragma once
// The presenter's one line of background work: imports, loads, changes of the
// loaded program, saves and restores of the work, the preparation of a run's
// start and the freeing of what they replaced. Jobs run one at a time on the
// line's thread, in the order queued, and a job starts only once the one
// before it has been put in place: a job that reads the installed program
// never meets an install. What a job made is put in place by the install step
// its work returns, run on the owner's (the GUI) thread; a job whose work
// returns none leaves the line as its work ends.
//
// Thread rule: every member is called from the owner's thread only; a job's
// work runs on the line's thread and sees only what it captured and its own
// cancel flag. Failure rule: a work that throws makes nothing; in its turn
// the line logs what it threw and tells the job's failure step, on the
// owner's thread, so that no job vanishes unseen.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class BackgroundLine {
public:
    enum class Kind { Import, Load, Rebuild, Restore, Release, Save, ProgramSave, Start };
    // Puts a job's result in place; cancelled: its cancel flag was set.
    using Install = std::function<void(bool cancelled)>;
    // A job's work; what it returns is run as its install step (may be empty).
    using Work = std::function<Install(const std::atomic<bool>& cancel)>;
    // Told what a work that threw said, in place of its install step.
    using Failed = std::function<void(const std::string& what)>;

    BackgroundLine();
    ~BackgroundLine();
    BackgroundLine(const BackgroundLine&) = delete;
    BackgroundLine& operator=(const BackgroundLine&) = delete;

    // Queues work behind every job queued before; failed (may be empty) is
    // run on the owner's thread when the work throws.
    void Queue(Kind kind, Work work, Failed failed = {});
    // Sets the cancel flag of that kind's jobs; each is still put in place,
    // told it was cancelled.
    void Cancel(Kind kind);
    // Drops the jobs of that kind that have not started (a later program
    // replaced the one they were for); one that runs is cancelled and its
    // result dropped unseen.
    void Drop(Kind kind);
    // A job of that kind is queued, runs, or waits to be put in place; one
    // whose install step is running does not count.
    bool Holds(Kind kind) const;
    // The jobs on the line: queued, running or waiting to be put in place.
    std::size_t Count() const;
    // Waits for the first job to end its work; false when the line is empty.
    bool WaitForHead();
    // The first job has ended its work and waits to be put in place.
    bool HeadFinished() const;
    // The first job's kind; the line must not be empty.
    Kind HeadKind() const;
    // Puts the first job in place and removes it; false, nothing done, when
    // it has not ended its work (or the line is empty).
    bool InstallHead();
    // Sends the first job, whose work has ended, to the back of the line
    // unplaced: its install step runs when it comes round again.
    void RequeueHead();
    // Cancels every job, waits for the running one and drops them all
    // unplaced. The line takes no job after this.
    void Stop();

private:
    struct Job {
        Kind kind;
        Work work;                       // moved out by the line's thread as it starts
        Install install;                 // set by the line's thread as the work ends
        Failed failed;
        std::atomic<bool> cancel{false};
        bool started = false;
        bool done = false;
        bool installing = false;         // its install step runs on the owner's thread
        bool dropped = false;
    };
    void Run();

    // Held to look at or change the jobs and their states, never while a work
    // or install step runs.
    mutable std::mutex lock;
    std::condition_variable changed;
    std::deque<std::shared_ptr<Job>> jobs;
    bool stopping = false;
    std::jthread worker;  // last: it starts once the members it uses are made
};
