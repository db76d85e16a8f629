// Stands in for the process-wide log while a test runs: the messages of the core's log routines (the window logs
// through them) are recorded instead, and the routines installed before are put back at the end.
#pragma once

#include <string>
#include <vector>

#include "VornLogRoutines.h"
#include "VornSysUtils.h"

namespace orvel::testing {

class TLogRecorder {
public:
    TLogRecorder() : FPrevious(vorn::InstallLogRoutines(&Routines)) { Current() = this; }
    ~TLogRecorder() {
        vorn::InstallLogRoutines(FPrevious);
        Current() = nullptr;
    }
    TLogRecorder(const TLogRecorder&) = delete;
    TLogRecorder& operator=(const TLogRecorder&) = delete;

    std::vector<std::wstring> Exceptions;  // the message of each logged exception
    std::vector<std::wstring> Messages;    // each information message
    std::vector<std::wstring> Warnings;    // each warning
    std::vector<std::wstring> Debugs;      // each debug message

private:
    static TLogRecorder*& Current() {
        static TLogRecorder* current = nullptr;
        return current;
    }
    static void Message(const vorn::TObject*, const std::wstring& AMessage, bool) {
        if (Current()) Current()->Messages.push_back(AMessage);
    }
    static void Warning(const vorn::TObject*, const std::wstring& AMessage) {
        if (Current()) Current()->Warnings.push_back(AMessage);
    }
    static void Debug(const vorn::TObject*, const std::wstring&, const std::wstring& AMessage) {
        if (Current()) Current()->Debugs.push_back(AMessage);
    }
    static void Error(const vorn::TObject*, const std::wstring&, int) {}
    static void Exception(const vorn::TObject*, const std::exception& AException, const std::wstring&) {
        if (Current()) Current()->Exceptions.push_back(vorn::ExceptionMessage(AException));
    }
    static constexpr vorn::TVornLogRoutines Routines{Message, Warning, Debug, Error, Exception};

    const vorn::TVornLogRoutines* FPrevious;
};

}  // namespace orvel::testing
