// Models: business records declared as classes whose properties are copied to and from JSON and
// data set rows without hand-written mapping code.
//
// A model's properties are members of the property types below, declared with VORN_PROPERTY next to the model's
// other members: the declaration names the member, gives its type and its attributes, and registers it with the
// model in declaration order. There is no second list to keep in step, a property's kind follows from its C++ type
// at compile time, and an attribute that does not fit a property (a managed object on a number) does not compile.
//
//     class TContact : public TVornModel {
//     public:
//         VORN_MODEL(TContact)
//         VORN_PROPERTY(std::wstring, ContactName, VornModelJSONPropertyName(L"name"));
//         VORN_PROPERTY(int, Age);
//         VORN_PROPERTY(NullableDate, Birthday);
//         VORN_OBJECT_PROPERTY(TAddress, Address, VornModelManaged());
//     };
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "VornDataSet.h"
#include "VornNullable.h"
#include "VornTypes.h"

namespace vorn {

VORN_DECLARE_EXCEPTION(EVornModelException, EVornException);

// ----- Value types of properties: dates, times, date-times and currency are kinds of their own.

template <int AKind>
struct TModelDateValue {
    TDateTime Value = 0;
    TModelDateValue() = default;
    TModelDateValue(TDateTime AValue) : Value(AValue) {}  // NOLINT: implicit, as the date-time itself
    operator TDateTime() const { return Value; }          // NOLINT
    std::wstring ToString() const;
    bool operator==(const TModelDateValue&) const = default;
};
using TDateValue = TModelDateValue<0>;
using TTimeValue = TModelDateValue<1>;
using TDateTimeValue = TModelDateValue<2>;

struct TCurrency {
    double Value = 0;
    TCurrency() = default;
    TCurrency(double AValue) : Value(AValue) {}  // NOLINT
    operator double() const { return Value; }    // NOLINT
    std::wstring ToString() const;
    bool operator==(const TCurrency&) const = default;
};

using NullableInteger = Nullable<int>;
using NullableString = Nullable<std::wstring>;
using NullableDate = Nullable<TDateValue>;
using NullableTime = Nullable<TTimeValue>;
using NullableDateTime = Nullable<TDateTimeValue>;
using NullableDouble = Nullable<double>;
using NullableSingle = Nullable<float>;
using NullableCurrency = Nullable<TCurrency>;
using NullableBoolean = Nullable<bool>;

// What a property holds (a nullable's kind is its value's).
enum TPropertyKind { pkString, pkInteger, pkCardinal, pkInt64, pkDouble, pkSingle, pkCurrency, pkBoolean, pkDate,
                     pkTime, pkDateTime, pkObject };

// A value on its way between a property and JSON or a field: empty, Boolean, whole number, float (dates too) or text.
using TModelValue = std::variant<std::monostate, bool, long long, double, std::wstring>;

// ----- Attributes

class TCustomAttribute {
public:
    virtual ~TCustomAttribute() = default;
};
// Neither written to nor read from JSON or data sets.
class VornModelIgnoreAttribute : public TCustomAttribute {};
// An object property whose object is made with the model and freed with it.
class VornModelManagedAttribute : public TCustomAttribute {};
// Save: not written to a data set; Load: not read from one.
class VornModelDatasetIgnoreAttribute : public TCustomAttribute {
public:
    VornModelDatasetIgnoreAttribute(bool ASave, bool ALoad) : FSave(ASave), FLoad(ALoad) {}
    bool Save() const noexcept { return FSave; }
    bool Load() const noexcept { return FLoad; }

private:
    bool FSave, FLoad;
};
// The data set field that holds the property.
class VornModelDatasetFieldNameAttribute : public TCustomAttribute {
public:
    explicit VornModelDatasetFieldNameAttribute(std::wstring AFieldName) : FFieldName(std::move(AFieldName)) {}
    const std::wstring& FieldName() const noexcept { return FFieldName; }

private:
    std::wstring FFieldName;
};
// The JSON member name of the property.
class VornModelJSONPropertyNameAttribute : public TCustomAttribute {
public:
    explicit VornModelJSONPropertyNameAttribute(std::wstring APropertyName) : FPropertyName(std::move(APropertyName)) {}
    const std::wstring& PropertyName() const noexcept { return FPropertyName; }

private:
    std::wstring FPropertyName;
};

// Attribute makers for property declarations.
inline std::shared_ptr<const TCustomAttribute> VornModelIgnore() { return std::make_shared<VornModelIgnoreAttribute>(); }
inline std::shared_ptr<const VornModelManagedAttribute> VornModelManaged() {
    return std::make_shared<VornModelManagedAttribute>();
}
inline std::shared_ptr<const TCustomAttribute> VornModelDatasetIgnore(bool ASave, bool ALoad) {
    return std::make_shared<VornModelDatasetIgnoreAttribute>(ASave, ALoad);
}
inline std::shared_ptr<const TCustomAttribute> VornModelDatasetFieldName(std::wstring AName) {
    return std::make_shared<VornModelDatasetFieldNameAttribute>(std::move(AName));
}
inline std::shared_ptr<const TCustomAttribute> VornModelJSONPropertyName(std::wstring AName) {
    return std::make_shared<VornModelJSONPropertyNameAttribute>(std::move(AName));
}
// Not an attribute: makes the property read-only for reflection (JSON and data sets read it, never write it).
struct TReadOnly {};

class TVornModel;

// ----- Properties

class TModelProperty {
public:
    TModelProperty(const TModelProperty&) = delete;
    TModelProperty& operator=(const TModelProperty&) = delete;
    virtual ~TModelProperty() = default;

    const std::wstring& Name() const noexcept { return FName; }
    TPropertyKind Kind() const noexcept { return FKind; }
    bool IsNullable() const noexcept { return FNullable; }
    bool Readable() const noexcept { return true; }
    bool Writable() const noexcept { return FWritable; }
    const std::vector<std::shared_ptr<const TCustomAttribute>>& Attributes() const noexcept { return FAttributes; }
    // The property's type as a declaration would name it ("string", "Nullable<Integer>", "TAddress").
    virtual std::wstring TypeName() const = 0;

    // Empty: a nullable without a value, or an object property without an object.
    virtual bool IsNull() const = 0;
    // The value (empty for IsNull); a date as its date-time.
    virtual TModelValue Get() const = 0;
    // Stores AValue converted to the property's type (EConvertError when it cannot be); empty clears a nullable and
    // zeroes the others.
    virtual void Set(const TModelValue& AValue) = 0;
    // This property's value from a property of the same type (an object property copies the reference).
    virtual void CopyFrom(const TModelProperty& ASource) = 0;
    // An object property's nested model (nullptr for other properties or no object).
    virtual TVornModel* ObjectModel() const { return nullptr; }
    // Managed object properties: make the object when there is none; free it.
    virtual void CreateObject() {}
    virtual void DestroyObject() {}

    // What the JSON marshaller's own rules make of the name and the attributes, worked out once when the
    // declaration is complete (they never change afterwards): the member name as UTF-8 and whether it is skipped.
    // Declared() is false until then (a property class that does not call EndDeclaration); the marshaller then
    // works them out each time.
    bool Declared() const noexcept { return FDeclared; }
    const std::string& JSONKey() const noexcept { return FJSONKey; }
    bool JSONIgnored() const noexcept { return FJSONIgnored; }

protected:
    TModelProperty(TVornModel* AOwner, std::wstring AName, TPropertyKind AKind, bool ANullable);
    // Called by the property classes once every attribute is added.
    void EndDeclaration();
    void AddAttribute(std::shared_ptr<const TCustomAttribute> AAttribute) { FAttributes.push_back(std::move(AAttribute)); }
    void AddAttribute(TReadOnly) { FWritable = false; }

private:
    std::wstring FName;
    TPropertyKind FKind;
    bool FNullable;
    bool FWritable = true;
    bool FDeclared = false;
    bool FJSONIgnored = false;
    std::string FJSONKey;
    std::vector<std::shared_ptr<const TCustomAttribute>> FAttributes;
};

namespace detail {
template <class T> struct TKindOf;
template <> struct TKindOf<std::wstring> { static constexpr TPropertyKind Kind = pkString; static constexpr const wchar_t* Name = L"string"; };
template <> struct TKindOf<int> { static constexpr TPropertyKind Kind = pkInteger; static constexpr const wchar_t* Name = L"Integer"; };
template <> struct TKindOf<unsigned> { static constexpr TPropertyKind Kind = pkCardinal; static constexpr const wchar_t* Name = L"Cardinal"; };
template <> struct TKindOf<long long> { static constexpr TPropertyKind Kind = pkInt64; static constexpr const wchar_t* Name = L"Int64"; };
template <> struct TKindOf<double> { static constexpr TPropertyKind Kind = pkDouble; static constexpr const wchar_t* Name = L"Double"; };
template <> struct TKindOf<float> { static constexpr TPropertyKind Kind = pkSingle; static constexpr const wchar_t* Name = L"Single"; };
template <> struct TKindOf<TCurrency> { static constexpr TPropertyKind Kind = pkCurrency; static constexpr const wchar_t* Name = L"Currency"; };
template <> struct TKindOf<bool> { static constexpr TPropertyKind Kind = pkBoolean; static constexpr const wchar_t* Name = L"Boolean"; };
template <> struct TKindOf<TDateValue> { static constexpr TPropertyKind Kind = pkDate; static constexpr const wchar_t* Name = L"TDate"; };
template <> struct TKindOf<TTimeValue> { static constexpr TPropertyKind Kind = pkTime; static constexpr const wchar_t* Name = L"TTime"; };
template <> struct TKindOf<TDateTimeValue> { static constexpr TPropertyKind Kind = pkDateTime; static constexpr const wchar_t* Name = L"TDateTime"; };

template <class T> struct TIsNullable : std::false_type {};
template <class T> struct TIsNullable<Nullable<T>> : std::true_type {};
template <class T> struct TInner { using Type = T; };
template <class T> struct TInner<Nullable<T>> { using Type = T; };

// A value of a kind to the common holder, and back (EConvertError for what cannot be converted).
TModelValue ToModelValue(const std::wstring& AValue);
TModelValue ToModelValue(bool AValue);
TModelValue ToModelValue(double AValue);
inline TModelValue ToModelValue(long long AValue) { return AValue; }
inline TModelValue ToModelValue(int AValue) { return static_cast<long long>(AValue); }
inline TModelValue ToModelValue(unsigned AValue) { return static_cast<long long>(AValue); }
inline TModelValue ToModelValue(float AValue) { return static_cast<double>(AValue); }
inline TModelValue ToModelValue(TCurrency AValue) { return AValue.Value; }
template <int K> TModelValue ToModelValue(TModelDateValue<K> AValue) { return AValue.Value; }
void FromModelValue(const TModelValue& AValue, std::wstring& AOut);
void FromModelValue(const TModelValue& AValue, bool& AOut);
void FromModelValue(const TModelValue& AValue, long long& AOut);
void FromModelValue(const TModelValue& AValue, double& AOut);
void FromModelValue(const TModelValue& AValue, int& AOut);
void FromModelValue(const TModelValue& AValue, unsigned& AOut);
void FromModelValue(const TModelValue& AValue, float& AOut);
void FromModelValue(const TModelValue& AValue, TCurrency& AOut);
template <int K> void FromModelValue(const TModelValue& AValue, TModelDateValue<K>& AOut) {
    double v = 0;
    FromModelValue(AValue, v);
    AOut.Value = v;
}
}  // namespace detail

// A property holding a T (a value type above, or a Nullable of one).
template <class T>
class TProperty : public TModelProperty {
    using TValue = typename detail::TInner<T>::Type;

public:
    template <class... TAttributes>
    TProperty(TVornModel* AOwner, std::wstring AName, TAttributes&&... AAttributes)
        : TModelProperty(AOwner, std::move(AName), detail::TKindOf<TValue>::Kind, detail::TIsNullable<T>::value) {
        (AddAttribute(std::forward<TAttributes>(AAttributes)), ...);
        EndDeclaration();
    }

    const T& Value() const noexcept { return FValue; }
    operator const T&() const noexcept { return FValue; }  // NOLINT
    T& Ref() noexcept { return FValue; }
    TProperty& operator=(const T& AValue) {
        FValue = AValue;
        return *this;
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U, T> && !std::is_same_v<std::decay_t<U>, T>>>
    TProperty& operator=(U&& AValue) {
        FValue = T(std::forward<U>(AValue));
        return *this;
    }

    std::wstring TypeName() const override {
        const std::wstring inner = detail::TKindOf<TValue>::Name;
        return detail::TIsNullable<T>::value ? L"Nullable<" + inner + L">" : inner;
    }
    bool IsNull() const override {
        if constexpr (detail::TIsNullable<T>::value) return FValue.IsNull();
        return false;
    }
    TModelValue Get() const override {
        if constexpr (detail::TIsNullable<T>::value) {
            if (FValue.IsNull()) return std::monostate{};
            return detail::ToModelValue(FValue.Value());
        } else {
            return detail::ToModelValue(FValue);
        }
    }
    void Set(const TModelValue& AValue) override {
        if constexpr (detail::TIsNullable<T>::value) {
            if (AValue.index() == 0) {
                FValue.Clear();
                return;
            }
            TValue v{};
            detail::FromModelValue(AValue, v);
            FValue.SetValue(v);
        } else {
            if (AValue.index() == 0) {
                FValue = T{};
                return;
            }
            detail::FromModelValue(AValue, FValue);
        }
    }
    void CopyFrom(const TModelProperty& ASource) override {
        if (const auto* same = dynamic_cast<const TProperty<T>*>(&ASource)) FValue = same->FValue;
        else Set(ASource.Get());
    }

private:
    using TModelProperty::AddAttribute;
    // Only object properties can be managed.
    void AddAttribute(std::shared_ptr<const VornModelManagedAttribute>) = delete;

    T FValue{};
};

// A property holding a nested model of class T (shared: copying the property copies the reference).
template <class T>
class TObjectProperty : public TModelProperty {
    static_assert(std::is_base_of_v<TVornModel, T>, "an object property holds a model");

public:
    template <class... TAttributes>
    TObjectProperty(TVornModel* AOwner, std::wstring AName, TAttributes&&... AAttributes)
        : TModelProperty(AOwner, std::move(AName), pkObject, false) {
        (AddAttribute(std::forward<TAttributes>(AAttributes)), ...);
        EndDeclaration();
        for (const auto& a : Attributes())
            if (dynamic_cast<const VornModelManagedAttribute*>(a.get())) FManaged = true;
        if (FManaged) CreateObject();
    }
    ~TObjectProperty() override { DestroyObject(); }

    T* operator->() const noexcept { return FObject.get(); }
    const std::shared_ptr<T>& Object() const noexcept { return FObject; }
    void SetObject(std::shared_ptr<T> AObject) { FObject = std::move(AObject); }

    std::wstring TypeName() const override { return ClassNameOfType(typeid(T)); }
    bool IsNull() const override { return !FObject; }
    TModelValue Get() const override { return std::monostate{}; }
    void Set(const TModelValue&) override {}
    void CopyFrom(const TModelProperty& ASource) override {
        if (const auto* same = dynamic_cast<const TObjectProperty<T>*>(&ASource)) FObject = same->FObject;
    }
    TVornModel* ObjectModel() const override { return FObject.get(); }
    void CreateObject() override {
        if (FManaged && !FObject) FObject = std::make_shared<T>();
    }
    void DestroyObject() override {
        if (FManaged) FObject.reset();
    }

private:
    bool FManaged = false;
    std::shared_ptr<T> FObject;
};

// ----- Date and time texts of the marshallers

class TVornModelDateTimeHelper : public TVornObject {
public:
    TVornModelDateTimeHelper() { InitFormatSettings(); }
    static TDateTime StringToDate(const std::wstring& AValue);
    static TDateTime StringToTime(const std::wstring& AValue);
    // An ISO 8601 date-time read as the UTC moment it denotes ("Z" taken unchanged, an offset applied), else the
    // locale's reading; 0 when neither reads.
    static TDateTime StringToDateTime(const std::wstring& AValue);
    static std::wstring DateToString(TDateTime AValue);      // yyyy-mm-dd
    static std::wstring TimeToString(TDateTime AValue);      // hh:nn
    static std::wstring DateTimeToString(TDateTime AValue);  // yyyy-mm-ddThh:nn:ss.zzzZ, the value unshifted
    static TFormatSettings GetFormatSettings();

protected:
    virtual void InitFormatSettings() { FFormatSettings = GetFormatSettings(); }
    TFormatSettings FFormatSettings;
};

class TVornModelJSONMarshaller;
class TVornModelDatasetMarshaller;

// ----- The model

class TVornModel : public TVornObject {
public:
    TVornModel();
    ~TVornModel() override;
    TVornModel(const TVornModel&) = delete;
    TVornModel& operator=(const TVornModel&) = delete;

    // A new model of this one's class (VORN_MODEL provides it).
    virtual std::unique_ptr<TVornModel> NewInstance() const = 0;

    void Reset();
    bool Modified() const noexcept { return FDirty; }
    // True stamps the current time, false clears the stamp.
    void SetModified(bool AValue);
    TDateTime DirtyTimeStamp() const noexcept { return FDirtyTimeStamp; }
    bool Loaded() const noexcept { return FLoaded; }
    void SetLoaded(bool AValue) noexcept { FLoaded = AValue; }

    std::wstring AsJSON(bool AFormat = false) const;
    void FromJSON(const std::wstring& AJSON);
    // AsJSON on a worker thread; AProc (when set) gets the text, on the main thread through Synchronize when ASync
    // is set, else on the worker. With ARun the task starts at once; otherwise when the caller waits on the future.
    // The model is the caller's: it must outlive the task (wait on the future before freeing it).
    std::shared_future<std::wstring> AsJSONAsync(std::function<void(const std::wstring&)> AProc, bool AFormat,
                                                 bool ASync, bool ARun = true);
    // FromJSON on a worker thread, then AProc (when set) with the model whatever happened, synchronised to the main
    // thread when ASync is set. The future raises what FromJSON raised.
    std::shared_future<void> FromJSONAsync(const std::wstring& AJSON, std::function<void(TVornModel&)> AProc, bool ASync,
                                           bool ARun = true);
    std::wstring FormatJSON(const std::wstring& AJSON) const;
    void LoadFromDataset(TDataSet& ADataset);
    void SaveToDataset(TDataSet& ADataset, bool APost);
    // The published values of AModel copied into this model (by property name).
    void Assign(const TVornModel& AModel);
    std::unique_ptr<TVornModel> Clone() const;

    // The properties in declaration order.
    const std::vector<TModelProperty*>& Properties() const noexcept { return FProperties; }
    TModelProperty* FindProperty(const std::wstring& AName) const;

    // Source text of a model class for the fields of ADataset.
    static std::wstring GetModel(TDataSet& ADataset, const std::wstring& AModelClassName);

    // The classes every model created afterwards uses (descendants change the behaviour of all models).
    static std::function<std::unique_ptr<TVornModelJSONMarshaller>(TVornModel&)> JSONMarshallerClass;
    static std::function<std::unique_ptr<TVornModelDatasetMarshaller>(TVornModel&)> DatasetMarshallerClass;

protected:
    virtual std::wstring DoAsJSON(bool AFormat) const;
    virtual void DoFromJSON(const std::wstring& AJSON);
    virtual void DoLoadFromDataset(TDataSet& ADataset);
    virtual void DoSaveToDataset(TDataSet& ADataset, bool APost);

private:
    friend class TModelProperty;
    bool FDirty = false;
    TDateTime FDirtyTimeStamp = 0;
    bool FLoaded = false;
    std::function<std::unique_ptr<TVornModelJSONMarshaller>(TVornModel&)> FJSONMarshallerClass;
    std::function<std::unique_ptr<TVornModelDatasetMarshaller>(TVornModel&)> FDatasetMarshallerClass;
    std::vector<TModelProperty*> FProperties;
};

#define VORN_MODEL(AClass)                                                                                   \
    std::unique_ptr<::vorn::TVornModel> NewInstance() const override { return std::make_unique<AClass>(); } \
    std::wstring ClassName() const override { return L## #AClass; }

// A property member: its name is the member's, its type T, then its attributes.
#define VORN_PROPERTY(T, AName, ...) ::vorn::TProperty<T> AName{this, L## #AName __VA_OPT__(, ) __VA_ARGS__}
#define VORN_OBJECT_PROPERTY(T, AName, ...) ::vorn::TObjectProperty<T> AName{this, L## #AName __VA_OPT__(, ) __VA_ARGS__}

// ----- Reflection utilities

class TVornModelRTTI : public TVornObject {
public:
    template <class A>
    static bool HasAttribute(const TModelProperty* AProperty) {
        return GetAttribute<A>(AProperty) != nullptr;
    }
    template <class A>
    static bool HasAttribute(const TVornModel& AModel, const std::wstring& APropertyName) {
        return HasAttribute<A>(AModel.FindProperty(APropertyName));
    }
    // The last attribute of class A (or a descendant) in declaration order; nullptr when none.
    template <class A>
    static const A* GetAttribute(const TModelProperty* AProperty) {
        if (!AProperty) return nullptr;
        const A* found = nullptr;
        for (const auto& a : AProperty->Attributes())
            if (const auto* typed = dynamic_cast<const A*>(a.get())) found = typed;
        return found;
    }
    template <class A>
    static const A* GetAttribute(const TVornModel& AModel, const std::wstring& APropertyName) {
        return GetAttribute<A>(AModel.FindProperty(APropertyName));
    }
    static TModelProperty* GetProperty(const TVornModel& AModel, const std::wstring& APropertyName) {
        return AModel.FindProperty(APropertyName);
    }
    // Makes the objects of managed object properties that have none; frees them. Failures are logged per property.
    static void CreateModelFields(TVornModel& AModel);
    static void DestroyModelFields(TVornModel& AModel);
    static std::unique_ptr<TVornModel> Clone(const TVornModel& AModel);
    // Every writable property of ADestination receives the value of ASource's property of that name (not "Name").
    static void Assign(const TVornModel& ASource, TVornModel& ADestination);
};

}  // namespace vorn
