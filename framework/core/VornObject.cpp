/*
 * Derives short class names from run-time type information and supplies the fallback for copying
 * persistent objects. Assign passes the work to the source's AssignTo, so either side can
 * implement a copy; when neither does, the call ends in EConvertError.
 */
#include "VornObject.h"

#include <cstdlib>
#include <memory>

#if defined(__GNUG__)
#include <cxxabi.h>
#endif

#include "VornSysUtils.h"

namespace vorn {

std::wstring ClassNameOfType(const std::type_info& AType) {
    std::string name = AType.name();
#if defined(__GNUG__)
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), std::free);
    if (status == 0 && demangled) name = demangled.get();
#endif
    // Drop template arguments, then every namespace or enclosing class qualifier.
    const auto angle = name.find('<');
    // Arguments must go first: "a::TList<b::TItem>" becomes "a::TList", then "TList", whereas the
    // search for the last "::" would otherwise hit the one inside the brackets.
    if (angle != std::string::npos) name.resize(angle);
    const auto colon = name.rfind("::");
    if (colon != std::string::npos) name.erase(0, colon + 2);
    return Utf8ToWide(name);
}

std::wstring TObject::ClassName() const { return ClassNameOfType(typeid(*this)); }

std::wstring ClassNameOf(const TObject* AObject) { return AObject ? AObject->ClassName() : std::wstring(); }

void TPersistent::Assign(const TPersistent& ASource) { ASource.AssignTo(*this); }

void TPersistent::AssignTo(TPersistent& ADest) const {
    throw EConvertError(Format(L"Cannot assign a %s to a %s", {ClassName(), ADest.ClassName()}));
}

void TPersistent::DefineProperties(TFiler&) {}

}  // namespace vorn
