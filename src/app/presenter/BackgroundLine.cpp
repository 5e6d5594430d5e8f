/*
 * Passes jobs between an owner's thread and one worker thread through a deque guarded by a mutex.
 * Run takes the head job, runs its work with the mutex free, then either stores the returned
 * install step and marks the job done or removes the job. A done job keeps the head, and so holds
 * the worker back, until the owner calls InstallHead or RequeueHead. One condition variable serves
 * both sides, so each change that may end a wait notifies it.
 */
#include "app/presenter/BackgroundLine.h"

#include <algorithm>
#include <exception>
#include <ostream>
#include <utility>

#include "core/Log.h"

namespace {

// The words complete the log sentence in FailureStep, as in "The load failed beside the window: ".
const char* KindName(BackgroundLine::Kind kind) {
    switch (kind) {
    case BackgroundLine::Kind::Import: return "import";
    case BackgroundLine::Kind::Load: return "load";
    case BackgroundLine::Kind::Rebuild: return "change of the program";
    case BackgroundLine::Kind::Restore: return "restore of the work";
    case BackgroundLine::Kind::Release: return "release";
    case BackgroundLine::Kind::Save: return "save of the work";
    case BackgroundLine::Kind::ProgramSave: return "save of the program";
    case BackgroundLine::Kind::Start: return "start";
    }
    return "job";
}

// A failure travels as an ordinary install step, so it keeps its turn in the line. InstallHead
// skips it for a dropped job, log entry included.
BackgroundLine::Install FailureStep(BackgroundLine::Kind kind, std::string what, BackgroundLine::Failed failed) {
    return [kind, what = std::move(what), failed = std::move(failed)](bool) {
        LogStream() << "\nThe " << KindName(kind) << " failed beside the window: " << what << std::endl;
        if (failed)
            failed(what);
    };
}

}  // namespace

BackgroundLine::BackgroundLine() : worker([this] { Run(); }) {}

BackgroundLine::~BackgroundLine() { Stop(); }

void BackgroundLine::Queue(Kind kind, Work work, Failed failed) {
    auto job = std::make_shared<Job>();
    job->kind = kind;
    job->work = std::move(work);
    job->failed = std::move(failed);
    {
        std::lock_guard<std::mutex> hold(lock);
        if (stopping)
            return;
        jobs.push_back(std::move(job));
    }
    changed.notify_all();
}

// Jobs already done are flagged too, because InstallHead reads the flag just before it runs the
// step.
void BackgroundLine::Cancel(Kind kind) {
    std::lock_guard<std::mutex> hold(lock);
    for (const std::shared_ptr<Job>& job : jobs) {
        if (job->kind == kind)
            job->cancel.store(true);
    }
}

void BackgroundLine::Drop(Kind kind) {
    std::lock_guard<std::mutex> hold(lock);
    jobs.erase(std::remove_if(jobs.begin(), jobs.end(),
                              [kind](const std::shared_ptr<Job>& job) {
                                  return job->kind == kind && !job->started;
                              }),
               jobs.end());
    // What is left of that kind has started. It keeps its place until its work ends, and if that
    // gave an install step, until InstallHead removes it without running the step.
    for (const std::shared_ptr<Job>& job : jobs) {
        if (job->kind == kind && !job->installing) {
            job->cancel.store(true);
            job->dropped = true;
        }
    }
}

bool BackgroundLine::Holds(Kind kind) const {
    std::lock_guard<std::mutex> hold(lock);
    return std::any_of(jobs.begin(), jobs.end(), [kind](const std::shared_ptr<Job>& job) {
        return job->kind == kind && !job->installing && !job->dropped;
    });
}

std::size_t BackgroundLine::Count() const {
    std::lock_guard<std::mutex> hold(lock);
    return jobs.size();
}

bool BackgroundLine::WaitForHead() {
    std::unique_lock<std::mutex> hold(lock);
    // A job that returns no install step leaves without being done, so the wait then goes on to
    // the next head. With a Release ahead of a Save, it ends when the Save is done.
    changed.wait(hold, [this] { return jobs.empty() || jobs.front()->done; });
    return !jobs.empty();
}

bool BackgroundLine::HeadFinished() const {
    std::lock_guard<std::mutex> hold(lock);
    return !jobs.empty() && jobs.front()->done;
}

BackgroundLine::Kind BackgroundLine::HeadKind() const {
    std::lock_guard<std::mutex> hold(lock);
    return jobs.front()->kind;
}

void BackgroundLine::RequeueHead() {
    std::lock_guard<std::mutex> hold(lock);
    if (jobs.empty() || !jobs.front()->done)
        return;
    // With A done and B not started, the line becomes B, A, and the notification wakes the worker
    // for B. A lone job stays at the head, still done.
    std::shared_ptr<Job> job = std::move(jobs.front());
    jobs.pop_front();
    jobs.push_back(std::move(job));
    changed.notify_all();
}

bool BackgroundLine::InstallHead() {
    std::shared_ptr<Job> job;
    Install install;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (jobs.empty() || !jobs.front()->done)
            return false;
        job = jobs.front();
        // From here Holds no longer counts the job and Drop leaves it alone, so the step itself
        // may call either for its own kind.
        job->installing = true;
        if (!job->dropped)
            install = std::move(job->install);
    }
    // The job stays at the head while its step runs: the next one starts
    // on the program as this step leaves it.
    if (install)
        install(job->cancel.load());
    {
        std::lock_guard<std::mutex> hold(lock);
        jobs.pop_front();
    }
    changed.notify_all();
    return true;
}

void BackgroundLine::Stop() {
    {
        std::lock_guard<std::mutex> hold(lock);
        stopping = true;
        for (const std::shared_ptr<Job>& job : jobs)
            job->cancel.store(true);
    }
    changed.notify_all();
    // The join is made without the mutex, which the worker needs to finish. The test lets the
    // destructor follow an earlier Stop.
    if (worker.joinable())
        worker.join();
    // The jobs are destroyed after the mutex is released, so freeing what they captured does not
    // hold it.
    std::deque<std::shared_ptr<Job>> left;
    {
        std::lock_guard<std::mutex> hold(lock);
        left.swap(jobs);
    }
}

void BackgroundLine::Run() {
    for (;;) {
        std::shared_ptr<Job> job;
        Work work;
        {
            std::unique_lock<std::mutex> hold(lock);
            // A head that has started but is not yet installed keeps this wait closed, even with
            // more jobs behind it.
            changed.wait(hold, [this] { return stopping || (!jobs.empty() && !jobs.front()->started); });
            if (stopping)
                return;
            job = jobs.front();
            job->started = true;
            work = std::move(job->work);
        }
        Install install;
        try {
            install = work(job->cancel);
        } catch (const std::exception& e) {
            install = FailureStep(job->kind, e.what(), job->failed);
        } catch (...) {
            install = FailureStep(job->kind, "unknown exception", job->failed);
        }
        // What the work held (a replaced program being freed) goes here, on
        // this thread.
        work = nullptr;
        {
            std::lock_guard<std::mutex> hold(lock);
            // A job with nothing to put in place (a freeing) leaves the line
            // at once: the next one need not wait for a frame.
            if (install) {
                job->install = std::move(install);
                job->done = true;
            } else {
                // The job is still in the line: Drop erases only jobs that have not started, and
                // the owner removes or moves only done ones.
                jobs.erase(std::find(jobs.begin(), jobs.end(), job));
            }
        }
        changed.notify_all();
    }
}
