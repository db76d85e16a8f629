// Synchronize: runs a function on the main (user-interface) thread and waits for it.
//
// A worker thread hands a call to the main thread and blocks until the main thread has run it; an exception the
// call raises is raised again in the worker. The main thread runs pending calls whenever it pumps: on Windows
// through a message to a hidden message-only window (so the program's message loop, and any modal loop, runs
// them), elsewhere through CheckSynchronize.
#pragma once

#include <chrono>
#include <functional>

namespace vorn {

// Makes the calling thread the main thread (and, on Windows, creates the hidden window on it). Call once at
// start-up, before any worker synchronizes.
void SetMainThread();
bool IsMainThread();

// Runs AProc on the main thread and waits for it to finish. Called on the main thread, runs AProc at once.
// Raises the exception AProc raised; raises EInvalidOperation when the main thread has stopped taking calls.
void Synchronize(const std::function<void()>& AProc);

// Hands AProc to the main thread and returns at once (a worker posting its answer back): the main thread runs it
// at its next pump, also when Queue is called there. An exception AProc raises is dropped, as nobody waits for
// it; a call queued after the main thread stopped taking calls is dropped too.
void Queue(std::function<void()> AProc);

// Runs the pending calls on the main thread; waits up to ATimeoutMs for one when none is pending.
// Returns whether any call ran. Does nothing on other threads.
bool CheckSynchronize(int ATimeoutMs = 0);

// Stops taking calls: pending and later Synchronize calls fail at once instead of waiting for a main thread that
// no longer pumps. Called by the main thread when it ends its message loop.
void ShutdownSynchronize();

// Threads that end by themselves and free what they own (an updater, a thread timer): nobody joins them, yet the
// program's end must not tear the process down while one is still on its way out, running its thread-local
// destructors and freeing memory. StartSelfEndingThread runs ABody on such a thread (an exception leaving ABody is
// swallowed); WaitForSelfEndingThreads waits up to ATimeout for every one of them to have ended completely, and
// answers whether they all did (the ones still running stay known to a later wait). Not from one of those threads.
void StartSelfEndingThread(std::function<void()> ABody);
bool WaitForSelfEndingThreads(std::chrono::milliseconds ATimeout);

namespace detail {
// Set by the platform part: wakes the main thread when a call is queued.
void SetWakeMainThread(std::function<void()> AWake);
}

}  // namespace vorn
