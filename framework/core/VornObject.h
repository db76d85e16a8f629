// The platform roots that framework classes descend from: a plain object with a run-time class name, a persistent
// object, a component with an owner and a name, a collection and a data source. They carry no behaviour beyond
// what the framework's classes and the log rely on.
#pragma once

#include <string>
#include <typeinfo>

namespace vorn {

// Root of every framework class: the run-time class name that the log and the dialogs show.
class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = default;
    TObject& operator=(const TObject&) = default;
    virtual ~TObject() = default;
    // The unqualified name of the object's most derived class ("TSupportRequest"), without namespaces.
    virtual std::wstring ClassName() const;
};

// The class name of any object, or empty text for none.
std::wstring ClassNameOf(const TObject* AObject);
// The unqualified class name of a C++ type ("vorn::TVornLog" gives "TVornLog").
std::wstring ClassNameOfType(const std::type_info& AType);

class TFiler;

class TPersistent : public TObject {
public:
    // Copies the state of ASource into this object. The base class asks ASource to copy itself here (AssignTo).
    virtual void Assign(const TPersistent& ASource);
    // Copies this object's state into ADest; the base class knows no state and raises EConvertError
    // ("Cannot assign a %s to a %s").
    virtual void AssignTo(TPersistent& ADest) const;
    // Names the properties that the component stream stores for this object (VornStreaming.h); none here.
    virtual void DefineProperties(TFiler& AFiler);
};

// A named object that may have an owner. The owner does not own the component's memory (C++ ownership is
// explicit: whoever creates a component holds it); the owner link is kept for lookups and for naming.
class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* AOwner = nullptr) : FOwner(AOwner) {}
    TComponent* Owner() const { return FOwner; }
    const std::wstring& Name() const { return FName; }
    void SetName(std::wstring AName) { FName = std::move(AName); }

private:
    TComponent* FOwner;
    std::wstring FName;
};

class TCollection : public TPersistent {};

class TDataSource : public TComponent {
public:
    using TComponent::TComponent;
};

}  // namespace vorn
