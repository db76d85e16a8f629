#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "VornStackTrace.h"
#include "VornSysUtils.h"

using namespace vorn;

namespace stacktrace_test {

// Not inlined and not static, so that the trace must name it from the executable's own symbols.
__attribute__((noinline)) void ThrowFrameworkError(int ADepth) {
    if (ADepth > 0) {
        ThrowFrameworkError(ADepth - 1);
        asm volatile("");  // keeps the recursion a real call
        return;
    }
    throw EConvertError(L"bad value");
}

__attribute__((noinline)) void ThrowStandardError() { throw std::out_of_range("index"); }

}  // namespace stacktrace_test

TEST(StackTrace, RecordedWhereThrownAndNamesOwnFunctionsInnermostFirst) {
    try {
        stacktrace_test::ThrowFrameworkError(2);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.ClassName(), L"EConvertError");
        const std::wstring trace = e.StackTrace();
        ASSERT_FALSE(trace.empty());
        const auto firstLineEnd = trace.find(L"\r\n");
        ASSERT_NE(firstLineEnd, std::wstring::npos) << "one frame per line";
        const std::wstring first = trace.substr(0, firstLineEnd);
        EXPECT_NE(first.find(L"stacktrace_test::ThrowFrameworkError(int)"), std::wstring::npos) << Utf8ToWide("") << first;
        // The three nested calls come before the test body.
        std::size_t count = 0, pos = 0;
        while ((pos = trace.find(L"ThrowFrameworkError", pos)) != std::wstring::npos) ++count, ++pos;
        EXPECT_EQ(count, 3u);
        EXPECT_NE(trace.find(L"StackTrace_RecordedWhereThrown"), std::wstring::npos);
    }
}

TEST(StackTrace, StandardExceptionsAndCopiesKeepTheirTrace) {
    try {
        stacktrace_test::ThrowStandardError();
    } catch (const std::exception& e) {
        EXPECT_NE(ExceptionStackTrace(e).find(L"ThrowStandardError"), std::wstring::npos);
        EXPECT_EQ(ExceptionClassName(e), L"std::out_of_range");
        EXPECT_EQ(ExceptionMessage(e), L"index");
    }
    std::exception_ptr stored;
    try {
        stacktrace_test::ThrowFrameworkError(0);
    } catch (...) {
        stored = std::current_exception();
    }
    // Rethrown on another thread and caught by value: the copy carries the original trace.
    std::wstring traceSeen;
    std::thread t([&]() noexcept {
        try {
            std::rethrow_exception(stored);
        } catch (const Exception& e) {
            const Exception copy(e);  // a copy, as a by-value catch or a stored error would make
            traceSeen = copy.StackTrace();
        }
    });
    t.join();
    EXPECT_NE(traceSeen.find(L"ThrowFrameworkError"), std::wstring::npos);
}

TEST(StackTrace, AbortCarriesNoTraceAndUnthrownExceptionsHaveNone) {
    try {
        throw EAbort();
    } catch (const Exception& e) {
        EXPECT_EQ(e.StackTrace(), L"");
    }
    EConvertError notThrown(L"x");
    EXPECT_EQ(notThrown.StackTrace(), L"");
}

TEST(StackTrace, ManyThreadsThrowingAtOnceEachGetTheirOwnTrace) {
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t]() noexcept {
            for (int i = 0; i < 200; ++i) {
                try {
                    if (t % 2)
                        stacktrace_test::ThrowFrameworkError(1);
                    else
                        stacktrace_test::ThrowStandardError();
                } catch (const std::exception& e) {
                    const std::wstring trace = ExceptionStackTrace(e);
                    const bool ok = t % 2 ? trace.find(L"ThrowFrameworkError") != std::wstring::npos
                                          : trace.find(L"ThrowStandardError") != std::wstring::npos;
                    if (ok) ++good;
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(good.load(), 8 * 200);
}

// A thread's recent throws are let go when it ends: once the process-wide record has moved on, nothing keeps the
// trace of an exception that a finished thread threw.
TEST(StackTrace, AThreadsRecordsGoWithIt) {
    std::weak_ptr<const StackFrames> kept;
    std::thread thrower([&]() noexcept {
        try {
            stacktrace_test::ThrowFrameworkError(1);
        } catch (const std::exception& e) {
            kept = stacktrace::FramesForThrownObject(dynamic_cast<const void*>(&e), typeid(e));
        }
    });
    thrower.join();
    ASSERT_FALSE(kept.expired()) << "the process-wide record still holds it";
    for (int i = 0; i < 200; ++i) {
        try {
            stacktrace_test::ThrowStandardError();
        } catch (const std::exception&) {
        }
    }
    EXPECT_TRUE(kept.expired());
}
