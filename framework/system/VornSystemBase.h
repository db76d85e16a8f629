// The component base of this module's classes and the one place where their log calls meet.
//
// The classes of this module log through six virtual methods (Log, LogFmt, Warning, Debug, Error with a code,
// Error with an exception). TVornSystemComponent carries them on the platform component root; the methods are
// virtual so that a subclass (or a test) can see every message.
#pragma once

#include <exception>
#include <string>

#include "VornObject.h"
#include "VornSysUtils.h"

namespace vorn {

// The framework's exception.
VORN_DECLARE_EXCEPTION(EVornException, Exception);

class TVornSystemComponent : public TComponent {
public:
    explicit TVornSystemComponent(TComponent* AOwner = nullptr) : TComponent(AOwner) {}

    virtual void Log(const std::wstring& AMessage, bool AForce = false) const;
    virtual void LogFmt(const std::wstring& AFormat, const TVarRecs& AArgs, bool AForce = false) const;
    virtual void Warning(const std::wstring& AMessage) const;
    virtual void Debug(const std::wstring& AProcedure, const std::wstring& AMessage) const;
    virtual void Error(const std::wstring& AMessage, int AErrorCode) const;
    virtual void Error(const std::exception& AException, const std::wstring& AMessage = std::wstring()) const;
};

}  // namespace vorn
