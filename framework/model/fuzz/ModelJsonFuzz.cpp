// libFuzzer target of the model JSON reader: any bytes, taken as UTF-8 text, are read into a model with a property
// of every kind (nullables, dates and times, a nested model). Reading never crashes, overflows the stack, hangs or
// grows without bound, and raises nothing but EVornModelException (the failures of single members are logged, not
// raised); what was read writes itself out as a JSON object that reads back without an error, and the indenting
// formatter takes the same text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "VornModel.h"
#include "VornModelMarshallers.h"

namespace {

class TPlace : public vorn::TVornModel {
public:
    VORN_MODEL(TPlace)
    VORN_PROPERTY(std::wstring, Street);
    VORN_PROPERTY(vorn::NullableInteger, Number);
};

class TRecord : public vorn::TVornModel {
public:
    VORN_MODEL(TRecord)
    VORN_PROPERTY(std::wstring, Name, vorn::VornModelJSONPropertyName(L"n"));
    VORN_PROPERTY(int, Count);
    VORN_PROPERTY(unsigned, Flags);
    VORN_PROPERTY(long long, Total);
    VORN_PROPERTY(double, Score);
    VORN_PROPERTY(float, Ratio);
    VORN_PROPERTY(vorn::TCurrency, Price);
    VORN_PROPERTY(bool, Active);
    VORN_PROPERTY(vorn::TDateValue, Day);
    VORN_PROPERTY(vorn::TTimeValue, Time);
    VORN_PROPERTY(vorn::TDateTimeValue, Stamp);
    VORN_PROPERTY(vorn::NullableString, Note);
    VORN_PROPERTY(vorn::NullableDouble, Maybe);
    VORN_PROPERTY(vorn::NullableSingle, Small);
    VORN_PROPERTY(vorn::NullableDateTime, When);
    VORN_PROPERTY(vorn::NullableBoolean, Yes);
    VORN_OBJECT_PROPERTY(TPlace, Place, vorn::VornModelManaged());
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
    const std::wstring text = vorn::Utf8ToWide(std::string(reinterpret_cast<const char*>(AData), ASize));
    TRecord record;
    bool read = true;
    try {
        record.FromJSON(text);
    } catch (const vorn::EVornModelException&) {
        read = false;
    }
    (void)vorn::TVornModelJSONMarshaller::Format(text);
    if (!read) return 0;
    const std::wstring written = record.AsJSON(false);
    if (written.empty() || written.front() != L'{') __builtin_trap();
    TRecord again;
    try {
        again.FromJSON(written);
    } catch (const vorn::EVornModelException&) {
        __builtin_trap();  // the writer's own text is JSON the reader takes
    }
    (void)again.AsJSON(true);
    return 0;
}
