#include "VornSync.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "VornSysUtils.h"

namespace vorn {

namespace {

struct Call {
    std::function<void()> Proc;
    bool Wait = false;
    bool Done = false;
    std::exception_ptr Error;
};

struct SyncState {
    std::mutex Lock;
    std::condition_variable Pending;  // signalled when a call is queued
    std::condition_variable Finished;  // signalled when a waited call has run or was refused
    std::deque<std::shared_ptr<Call>> Calls;
    std::function<void()> Wake;
    bool Shutdown = false;
    std::atomic<std::thread::id> MainThread{};
};

SyncState& State() {
    // Never destroyed: workers may still synchronize while static objects are torn down.
    static SyncState* state = new SyncState();
    return *state;
}

void Enqueue(const std::shared_ptr<Call>& ACall) {
    SyncState& s = State();
    std::function<void()> wake;
    {
        std::lock_guard<std::mutex> guard(s.Lock);
        if (s.Shutdown) {
            if (ACall->Wait) throw EInvalidOperation(L"The main thread no longer runs synchronized calls");
            return;
        }
        s.Calls.push_back(ACall);
        wake = s.Wake;
    }
    s.Pending.notify_all();
    if (wake) wake();
}

}  // namespace

bool IsMainThread() { return State().MainThread.load() == std::this_thread::get_id(); }

void Synchronize(const std::function<void()>& AProc) {
    if (IsMainThread()) {
        AProc();
        return;
    }
    auto call = std::make_shared<Call>();
    call->Proc = AProc;
    call->Wait = true;
    Enqueue(call);
    SyncState& s = State();
    std::unique_lock<std::mutex> lock(s.Lock);
    s.Finished.wait(lock, [&] { return call->Done; });
    // The exception leaves the call object, which the main thread may still hold: from here on only this thread
    // refers to it, so its end does not depend on when the main thread lets go of the call.
    std::exception_ptr error = std::move(call->Error);
    call->Error = nullptr;
    lock.unlock();
    if (error) std::rethrow_exception(error);
}

void Queue(std::function<void()> AProc) {
    auto call = std::make_shared<Call>();
    call->Proc = std::move(AProc);
    Enqueue(call);
}

bool CheckSynchronize(int ATimeoutMs) {
    if (!IsMainThread()) return false;
    SyncState& s = State();
    std::deque<std::shared_ptr<Call>> calls;
    {
        std::unique_lock<std::mutex> lock(s.Lock);
        if (s.Calls.empty() && ATimeoutMs > 0)
            s.Pending.wait_for(lock, std::chrono::milliseconds(ATimeoutMs), [&] { return !s.Calls.empty(); });
        calls.swap(s.Calls);
    }
    for (auto& call : calls) {
        try {
            call->Proc();
        } catch (...) {
            if (call->Wait) call->Error = std::current_exception();
        }
        if (call->Wait) {
            {
                std::lock_guard<std::mutex> guard(s.Lock);
                call->Done = true;
            }
            s.Finished.notify_all();
        }
    }
    return !calls.empty();
}

void ShutdownSynchronize() {
    SyncState& s = State();
    std::deque<std::shared_ptr<Call>> refused;
    {
        std::lock_guard<std::mutex> guard(s.Lock);
        s.Shutdown = true;
        refused.swap(s.Calls);
        for (auto& call : refused) {
            if (!call->Wait) continue;
            try {
                throw EInvalidOperation(L"The main thread no longer runs synchronized calls");
            } catch (...) {
                call->Error = std::current_exception();
            }
            call->Done = true;
        }
    }
    s.Finished.notify_all();
}

// ---------------------------------------------------------------------------------------------------------------
// Threads that end by themselves

namespace {

struct SelfEndingThread {
    std::thread Thread;
    bool Done = false;  // the body has returned; the thread is on its way out
};

struct SelfEndingThreads {
    std::mutex Lock;
    std::condition_variable Ended;
    std::list<SelfEndingThread> Threads;

    // Takes out the threads whose body has returned, for the caller to join outside the lock.
    std::vector<std::thread> TakeDone(std::thread::id AExcept) {
        std::vector<std::thread> done;
        for (auto it = Threads.begin(); it != Threads.end();) {
            if (it->Done && it->Thread.get_id() != AExcept) {
                done.push_back(std::move(it->Thread));
                it = Threads.erase(it);
            } else {
                ++it;
            }
        }
        return done;
    }
};

SelfEndingThreads& SelfEnding() {
    // Never destroyed: a thread may still be ending while static objects are torn down.
    static SelfEndingThreads* threads = new SelfEndingThreads();
    return *threads;
}

void JoinAll(std::vector<std::thread>& AThreads) {
    for (auto& thread : AThreads)
        if (thread.joinable()) thread.join();
}

// When the program ends without waiting for them: the threads that have ended are joined, the ones still running
// let go (detached; their entries stay, since the list is never destroyed), so that no thread is left unaccounted.
struct TSelfEndingAtExit {
    ~TSelfEndingAtExit() {
        SelfEndingThreads& s = SelfEnding();
        std::vector<std::thread> ended;
        {
            std::lock_guard<std::mutex> guard(s.Lock);
            ended = s.TakeDone(std::this_thread::get_id());
            for (auto& t : s.Threads)
                if (t.Thread.joinable()) t.Thread.detach();
        }
        JoinAll(ended);
    }
} gSelfEndingAtExit;

}  // namespace

void StartSelfEndingThread(std::function<void()> ABody) {
    SelfEndingThreads& s = SelfEnding();
    std::vector<std::thread> ended;
    {
        std::lock_guard<std::mutex> guard(s.Lock);
        // Threads that ended earlier are joined here, so that the list holds only the running ones.
        ended = s.TakeDone(std::thread::id());
        s.Threads.emplace_back();
        SelfEndingThread* entry = &s.Threads.back();
        try {
            // The thread marks itself done under the lock, which it waits for until its entry is filled in.
            entry->Thread = std::thread([entry, body = std::move(ABody)]() mutable noexcept {
                try {
                    body();
                } catch (...) {
                    // Nothing leaves the thread.
                }
                body = nullptr;  // what the body holds goes now, not during the thread's exit
                SelfEndingThreads& threads = SelfEnding();
                std::lock_guard<std::mutex> lock(threads.Lock);
                entry->Done = true;
                threads.Ended.notify_all();
            });
        } catch (...) {
            s.Threads.pop_back();
            JoinAll(ended);
            throw;
        }
    }
    JoinAll(ended);
}

bool WaitForSelfEndingThreads(std::chrono::milliseconds ATimeout) {
    SelfEndingThreads& s = SelfEnding();
    const std::thread::id self = std::this_thread::get_id();
    std::vector<std::thread> ended;
    bool all = false;
    {
        std::unique_lock<std::mutex> lock(s.Lock);
        all = s.Ended.wait_for(lock, ATimeout, [&] {
            for (const auto& t : s.Threads)
                if (!t.Done && t.Thread.get_id() != self) return false;
            return true;
        });
        ended = s.TakeDone(self);
    }
    // Joined: each has run its thread-local destructors and left the system's thread list.
    JoinAll(ended);
    return all;
}

namespace detail {
void SetWakeMainThread(std::function<void()> AWake) {
    SyncState& s = State();
    std::lock_guard<std::mutex> guard(s.Lock);
    s.Wake = std::move(AWake);
}

void RecordMainThread() {
    SyncState& s = State();
    std::lock_guard<std::mutex> guard(s.Lock);
    s.MainThread.store(std::this_thread::get_id());
    s.Shutdown = false;
}
}  // namespace detail

}  // namespace vorn
