// Nullable<T>: a value or nothing. A new (or value-initialised) record holds nothing.
#pragma once

#include <string>
#include <type_traits>

#include "VornSysUtils.h"

namespace vorn {

template <class T>
class Nullable {
public:
    using ValueType = T;

    Nullable() = default;
    Nullable(const T& AValue) : FValue(AValue), FHasValue(true) {}  // NOLINT: implicit, as the value itself

    static Nullable Create(const T& AValue) { return Nullable(AValue); }
    void SetValue(const T& AValue) {
        FValue = AValue;
        FHasValue = true;
    }
    // The value; raises Exception "Invalid operation, Nullable type has no value" when there is none.
    const T& Value() const {
        if (!FHasValue) throw Exception(L"Invalid operation, Nullable type has no value");
        return FValue;
    }
    explicit operator T() const { return Value(); }
    bool HasValue() const noexcept { return FHasValue; }
    bool IsNull() const noexcept { return !FHasValue; }
    // Empty again; the stored value stays but no longer counts.
    void Clear() noexcept { FHasValue = false; }
    T GetValueOrDefault() const { return FHasValue ? FValue : T{}; }
    T GetValueOrDefault(const T& ADefault) const { return FHasValue ? FValue : ADefault; }

    // "null" when empty, else the value's text.
    std::wstring ToString() const {
        if (!FHasValue) return L"null";
        if constexpr (std::is_same_v<T, std::wstring>) {
            return FValue;
        } else if constexpr (std::is_same_v<T, bool>) {
            return BoolToStr(FValue);
        } else if constexpr (std::is_integral_v<T>) {
            return IntToStr(FValue);
        } else if constexpr (std::is_floating_point_v<T>) {
            return FormatFloat(L"0.###############", static_cast<double>(FValue));
        } else {
            return FValue.ToString();
        }
    }

    // Two empty records are equal; an empty and a set one are not; two set ones compare their values.
    friend bool operator==(const Nullable& A, const Nullable& B) {
        if (A.FHasValue != B.FHasValue) return false;
        return !A.FHasValue || A.FValue == B.FValue;
    }
    friend bool operator!=(const Nullable& A, const Nullable& B) { return !(A == B); }

private:
    T FValue{};
    bool FHasValue = false;
};

}  // namespace vorn
