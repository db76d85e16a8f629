#include "VornSystemBase.h"

namespace vorn {

// The process-wide log is not part of this module's dependencies yet: the messages end here.
void TVornSystemComponent::Log(const std::wstring&, bool) const {}
void TVornSystemComponent::LogFmt(const std::wstring& AFormat, const TVarRecs& AArgs, bool AForce) const {
    Log(Format(AFormat, AArgs), AForce);
}
void TVornSystemComponent::Warning(const std::wstring&) const {}
void TVornSystemComponent::Debug(const std::wstring&, const std::wstring&) const {}
void TVornSystemComponent::Error(const std::wstring&, int) const {}
void TVornSystemComponent::Error(const std::exception&, const std::wstring&) const {}

}  // namespace vorn
