/*
 * Forwards log calls through one process-wide atomic pointer to a table of functions. Each
 * forwarder loads the pointer once and both tests and calls through that local copy, so a swap in
 * between cannot turn a tested pointer into null.
 */
#include "VornLogRoutines.h"

#include <atomic>

namespace vorn {

namespace {
// Constant-initialised, so it is valid before any dynamic initialisation and during static destruction.
constinit std::atomic<const TVornLogRoutines*> GLogRoutines{nullptr};
}  // namespace

const TVornLogRoutines* InstallLogRoutines(const TVornLogRoutines* ARoutines) noexcept {
    // The default sequentially consistent order includes the release that pairs with the
    // forwarders' acquire loads: a thread that sees the new table also sees the entries filled in
    // before it was installed.
    return GLogRoutines.exchange(ARoutines);
}

namespace logroutines {

void LogMessage(const TObject* ASender, const std::wstring& AMessage, bool AForce) {
    if (auto* r = GLogRoutines.load(std::memory_order_acquire)) r->LogMessage(ASender, AMessage, AForce);
}

void LogWarning(const TObject* ASender, const std::wstring& AMessage) {
    if (auto* r = GLogRoutines.load(std::memory_order_acquire)) r->LogWarning(ASender, AMessage);
}

void LogDebug(const TObject* ASender, const std::wstring& AProcedure, const std::wstring& AMessage) {
    if (auto* r = GLogRoutines.load(std::memory_order_acquire)) r->LogDebug(ASender, AProcedure, AMessage);
}

void LogError(const TObject* ASender, const std::wstring& AMessage, int AErrorCode) {
    if (auto* r = GLogRoutines.load(std::memory_order_acquire)) r->LogError(ASender, AMessage, AErrorCode);
}

void LogException(const TObject* ASender, const std::exception& AException, const std::wstring& AMessage) {
    if (auto* r = GLogRoutines.load(std::memory_order_acquire)) r->LogException(ASender, AException, AMessage);
}

}  // namespace logroutines

}  // namespace vorn
