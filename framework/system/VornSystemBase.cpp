#include "VornSystemBase.h"

namespace vorn {

// The process-wide log is not part of this module's dependencies yet: the messages end here.
void TVornSystemComponent::Log(const std::wstring&, bool) {}
void TVornSystemComponent::LogFmt(const std::wstring& AFormat, const TVarRecs& AArgs, bool AForce) {
    Log(Format(AFormat, AArgs), AForce);
}
void TVornSystemComponent::Warning(const std::wstring&) {}
void TVornSystemComponent::Debug(const std::wstring&, const std::wstring&) {}
void TVornSystemComponent::Error(const std::wstring&, int) {}
void TVornSystemComponent::Error(const std::exception&, const std::wstring&) {}

}  // namespace vorn
