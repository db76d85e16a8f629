// The seam between the framework's base classes and the process-wide log. The core cannot depend on the log module
// (the log depends on the core), so the log installs its unit-level routines here when it initialises and removes
// them when it is released. While nothing is installed every call does nothing, which is exactly what the base
// classes must do when there is no log.
#pragma once

#include <exception>
#include <string>

namespace vorn {

class TObject;

struct TVornLogRoutines {
    void (*LogMessage)(const TObject* ASender, const std::wstring& AMessage, bool AForce);
    void (*LogWarning)(const TObject* ASender, const std::wstring& AMessage);
    void (*LogDebug)(const TObject* ASender, const std::wstring& AProcedure, const std::wstring& AMessage);
    void (*LogError)(const TObject* ASender, const std::wstring& AMessage, int AErrorCode);
    void (*LogException)(const TObject* ASender, const std::exception& AException, const std::wstring& AMessage);
};

// Installs the routines (nullptr removes them) and answers the table installed before, so that a caller that
// stands in for the log for a while (a test's recorder) can put it back. The table must outlive its installation.
const TVornLogRoutines* InstallLogRoutines(const TVornLogRoutines* ARoutines) noexcept;

namespace logroutines {
// Forwarders used by the base classes; each does nothing while no routines are installed.
void LogMessage(const TObject* ASender, const std::wstring& AMessage, bool AForce);
void LogWarning(const TObject* ASender, const std::wstring& AMessage);
void LogDebug(const TObject* ASender, const std::wstring& AProcedure, const std::wstring& AMessage);
void LogError(const TObject* ASender, const std::wstring& AMessage, int AErrorCode);
void LogException(const TObject* ASender, const std::exception& AException, const std::wstring& AMessage);
}  // namespace logroutines

}  // namespace vorn
