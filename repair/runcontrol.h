#pragma once

#include <functional>

// How whoever started a run follows it and asks it to stop. Both are called on the run's own
// thread; either may be left empty.
struct TRunControl
{
    // The share, 0 to 100, of the duplicate groups found so far that the removal has been
    // through.
    std::function<void(int percent)> removalProgress;
    // Asked wherever the run can stop with nothing half done: between its parts, and between two
    // of the removal's steps, each of which is committed or undone whole.
    std::function<bool()> stopRequested;

    void tellRemovalProgress(int percent) const
    {
        if (removalProgress)
            removalProgress(percent);
    }
    // Ends the run here, by throwing TRunStopped, when it has been asked to stop.
    void stopHereIfAsked() const;
};

// Thrown at a safe point of a run that was asked to stop; the run ends without a word.
struct TRunStopped
{
};

inline void TRunControl::stopHereIfAsked() const
{
    if (stopRequested && stopRequested())
        throw TRunStopped{};
}

// The run going on in this thread, for the waits deep inside its parts (the pause before a
// statement is tried again) that end as soon as the run is asked to stop. Set for as long as
// the object lives.
class TRunOnThisThread
{
public:
    explicit TRunOnThisThread(const TRunControl &control) : m_outer(current)
    {
        current = &control;
    }
    ~TRunOnThisThread() { current = m_outer; }
    TRunOnThisThread(const TRunOnThisThread &) = delete;
    TRunOnThisThread &operator=(const TRunOnThisThread &) = delete;

    // Ends the run here, by throwing TRunStopped, when the run on this thread has been asked to
    // stop; nothing where no run is going on.
    static void stopHereIfAsked()
    {
        if (current)
            current->stopHereIfAsked();
    }

private:
    static inline thread_local const TRunControl *current = nullptr;
    const TRunControl *m_outer;
};
