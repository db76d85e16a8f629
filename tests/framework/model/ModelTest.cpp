/*
 * Exercises model classes through their properties: attribute lookup, Assign and Clone, JSON in
 * both directions, date texts, loading from and saving to data sets, and the class source
 * generated from a data set's fields. The models at the top serve several tests, while the
 * narrower ones are declared inside the test that needs them. Tests build their own models and
 * data sets, so they can run in any order. Two reach beyond that: one swaps the process-wide log
 * routines and puts the former ones back, the other declares its thread the main thread so that
 * synchronised calls can be served.
 */
#include "VornModel.h"
#include "VornModelMarshallers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "VornCommon.h"
#include "VornSync.h"

#ifndef _WIN32
#include <filesystem>

#include "VornSQLiteDataSet.h"
#endif

#include <memory>
#include <string>

using namespace vorn;

namespace {

// Serves as the nested object of other models. In JSON it becomes an object of its own, with the
// first letter of each property name in lower case.
class TAddress : public TVornModel {
public:
    VORN_MODEL(TAddress)
    VORN_PROPERTY(std::wstring, Street);
    VORN_PROPERTY(std::wstring, City);
};

// Mixes plain, nullable, date, ignored, read-only and object properties in one model. A property
// added here changes the count of 12 in the first test and the exact text in JsonWritten.
class TContact : public TVornModel {
public:
    VORN_MODEL(TContact)
    VORN_PROPERTY(std::wstring, ContactName);
    VORN_PROPERTY(int, Age);
    VORN_PROPERTY(long long, Balance);
    VORN_PROPERTY(bool, Active);
    VORN_PROPERTY(double, Score);
    VORN_PROPERTY(NullableInteger, Visits);
    VORN_PROPERTY(NullableDate, Birthday);
    VORN_PROPERTY(TDateTimeValue, Updated);
    // Carries no attribute, yet the tests expect it to be passed over by Assign and by JSON both
    // ways. The rule hangs on the property's name.
    VORN_PROPERTY(std::wstring, Name);
    VORN_PROPERTY(std::wstring, Secret, VornModelIgnore());
    // Read-only stops Assign from changing it, but JSON still writes it, as "code". The tests set
    // it through Ref().
    VORN_PROPERTY(std::wstring, Code, TReadOnly{});
    VORN_OBJECT_PROPERTY(TAddress, Address, VornModelManaged());
};

// Gives one property two JSON names to settle which counts: the later one, "name", is both what
// the attribute lookup returns and what is written.
class TRenamed : public TVornModel {
public:
    VORN_MODEL(TRenamed)
    VORN_PROPERTY(std::wstring, ContactName, VornModelJSONPropertyName(L"first"), VornModelJSONPropertyName(L"name"));
    VORN_PROPERTY(int, Age);
};

// Parsing to an ordered document makes comparisons sensitive to member order as well as values.
// Malformed text throws here and so fails the calling test.
nlohmann::ordered_json Parsed(const std::wstring& AText) { return nlohmann::ordered_json::parse(WideToUtf8(AText)); }

TEST(Model, ManagedObjectsAttributesAndFlags) {
    // A weak pointer declared outside the block can watch the address without keeping it alive. A
    // shared pointer here would hold the object past the model's end and the check for its release
    // would fail.
    std::weak_ptr<TAddress> address;
    {
        TContact contact;
        ASSERT_NE(contact.Address.Object(), nullptr) << "made with the model";
        address = contact.Address.Object();
        // Ignored, read-only and object properties count too.
        EXPECT_EQ(contact.Properties().size(), 12u);
        EXPECT_EQ(contact.Properties()[0]->Name(), L"ContactName") << "in declaration order";
    }
    EXPECT_TRUE(address.expired()) << "freed with the model";

    TRenamed renamed;
    const auto* name = TVornModelRTTI::GetAttribute<VornModelJSONPropertyNameAttribute>(renamed, L"ContactName");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->PropertyName(), L"name") << "the last of two";
    EXPECT_FALSE(TVornModelRTTI::HasAttribute<VornModelIgnoreAttribute>(renamed, L"ContactName"));
    // A name that matches no property gives nullptr, just as a missing attribute does, so callers
    // need not check the property first.
    EXPECT_EQ(TVornModelRTTI::GetAttribute<VornModelIgnoreAttribute>(renamed, L"Missing"), nullptr);
    // Lookup by name disregards case: "age" finds Age.
    EXPECT_EQ(TVornModelRTTI::GetProperty(renamed, L"age")->TypeName(), L"Integer");

    TContact contact;
    EXPECT_EQ(contact.Visits.TypeName(), L"Nullable<Integer>");
    contact.SetModified(true);
    EXPECT_TRUE(contact.Modified());
    // Date-times count in days, so 1.0 / 86400 allows one second between setting the flag and
    // reading the clock.
    EXPECT_NEAR(contact.DirtyTimeStamp(), Now(), 1.0 / 86400);
    contact.SetModified(false);
    // Clearing the flag also takes the time stamp back to zero.
    EXPECT_EQ(contact.DirtyTimeStamp(), 0);
}

TEST(Model, NullableValues) {
    NullableInteger empty, other;
    EXPECT_EQ(empty.ToString(), L"null");
    // Two empty values are equal to each other, but an empty one differs from one that holds a
    // number, unlike NULL in SQL.
    EXPECT_TRUE(empty == other);
    NullableInteger five = 5;
    EXPECT_EQ(five.ToString(), L"5");
    EXPECT_FALSE(empty == five);
    EXPECT_TRUE(five == NullableInteger(5));
    EXPECT_EQ(empty.GetValueOrDefault(7), 7);
    try {
        (void)empty.Value();
        // Reached only if Value() returns. It records a failure, so a missing exception cannot
        // pass unnoticed.
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), L"Invalid operation, Nullable type has no value");
    }
    five.Clear();
    EXPECT_TRUE(five.IsNull());
}

TEST(Model, AssignAndClone) {
    TContact source;
    source.ContactName = L"Ann";
    source.Age = 41;
    source.Name = L"not copied";
    source.Visits = 3;
    // Source and target get different codes, so that a copy of the read-only property would show
    // as "S" in the target.
    source.Code.Ref() = L"S";
    TContact target;
    target.Name = L"kept";
    target.Code.Ref() = L"T";
    target.Assign(source);
    EXPECT_EQ(target.ContactName.Value(), L"Ann");
    EXPECT_EQ(target.Age.Value(), 41);
    EXPECT_EQ(target.Visits.Value(), NullableInteger(3));
    EXPECT_EQ(target.Name.Value(), L"kept");
    EXPECT_EQ(target.Code.Value(), L"T") << "a read-only property keeps its value";
    // After Assign both contacts point at one TAddress: a change made to the address through
    // either is seen through the other.
    EXPECT_EQ(target.Address.Object(), source.Address.Object()) << "object references are copied";

    // Clone returns a base-class pointer, so the cast below proves that the copy has the source's
    // own class and was not cut down to TVornModel.
    const std::unique_ptr<TVornModel> clone = source.Clone();
    auto* copy = dynamic_cast<TContact*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->ContactName.Value(), L"Ann");
    EXPECT_FALSE(copy->Modified());
}

TEST(Model, JsonWritten) {
    TContact contact;
    contact.ContactName = L"Ann";
    contact.Age = 41;
    // Needs more than 32 bits, so a writer that narrows to int would be caught.
    contact.Balance = 9000000000LL;
    contact.Active = true;
    contact.Score = 2.5;
    contact.Name = L"never";
    contact.Secret = L"never";
    contact.Updated = EncodeDateTime(2024, 3, 13, 10, 30, 15, 250);
    contact.Address->City = L"Perth";
    const auto json = Parsed(contact.AsJSON());
    // Name and Secret are missing from the expected text although both were set, whereas empty
    // nullables appear as null and the read-only code as an empty string. Members follow
    // declaration order.
    EXPECT_EQ(json, nlohmann::ordered_json::parse(
                        R"({"contactName":"Ann","age":41,"balance":9000000000,"active":true,"score":2.5,"visits":null,)"
                        R"("birthday":null,"updated":"2024-03-13T10:30:15.250Z","code":"","address":{"street":"","city":"Perth"}})"));
    // A string property holding the word NULL is written as a JSON null, not as quoted text;
    // another test does the same with mixed case.
    contact.ContactName = L"NULL";
    EXPECT_TRUE(Parsed(contact.AsJSON())["contactName"].is_null());

    TRenamed renamed;
    renamed.ContactName = L"Bo";
    EXPECT_EQ(renamed.AsJSON(), L"{\"name\":\"Bo\",\"age\":0}");
    EXPECT_NE(renamed.AsJSON(true).find(L"\n    \"name\""), std::wstring::npos) << "indented by four";
}

TEST(Model, JsonRead) {
    TContact contact;
    contact.ContactName = L"before";
    contact.Visits = 4;
    // Set beforehand so that the check after reading can see the flag go back to false.
    contact.SetLoaded(true);
    // Mixes good members with ones that must have no effect: an ignored property, one named
    // "name", "dirty", which matches no property, and a score that is no number. The good ones
    // after the bad score must still arrive.
    contact.FromJSON(LR"({"age": 30, "visits": null, "birthday": "2001-02-03", "updated": "2024-03-13T12:30:15.250+02:00",
                          "name": "x", "secret": "x", "dirty": true, "address": {"city": "Hobart"}, "score": "bad",
                          "active": true, "balance": 9000000001})");
    EXPECT_EQ(contact.ContactName.Value(), L"before") << "no member: the value stays";
    EXPECT_EQ(contact.Age.Value(), 30);
    EXPECT_EQ(contact.Visits.Value(), NullableInteger(4)) << "a JSON null leaves a nullable as it was";
    // The chain unwraps the property, then the nullable, then the date value, down to the plain
    // number of days.
    EXPECT_EQ(contact.Birthday.Value().Value().Value, EncodeDate(2001, 2, 3));
    // 12:30:15.250 at +02:00 is 10:30:15.250 in UTC, and the UTC figure is what gets stored.
    EXPECT_DOUBLE_EQ(contact.Updated.Value().Value, EncodeDateTime(2024, 3, 13, 10, 30, 15, 250)) << "the UTC moment";
    EXPECT_EQ(contact.Name.Value(), L"");
    EXPECT_EQ(contact.Secret.Value(), L"");
    // Members are set on the existing address object, and "city" is enough: street need not be
    // given.
    EXPECT_EQ(contact.Address->City.Value(), L"Hobart");
    EXPECT_EQ(contact.Score.Value(), 0) << "a member of the wrong kind fails alone";
    EXPECT_TRUE(contact.Active.Value());
    EXPECT_EQ(contact.Balance.Value(), 9000000001LL);
    EXPECT_FALSE(contact.Loaded()) << "reading resets the flags";

    // Values of another JSON kind are converted where that is possible: the text "31" becomes 31,
    // and an array going into a string is joined with commas.
    contact.FromJSON(LR"({"visits": 12, "age": "31", "contactName": ["a", 1, true]})");
    EXPECT_EQ(contact.Visits.Value(), NullableInteger(12));
    EXPECT_EQ(contact.Age.Value(), 31);
    EXPECT_EQ(contact.ContactName.Value(), L"a,1,true");

    // The last two are valid JSON but not objects. A document that is no object is refused as a
    // whole, unlike a single bad member, which is skipped.
    for (const wchar_t* bad : {L"{", L"[1,2]", L"\"text\""}) {
        try {
            contact.FromJSON(bad);
            ADD_FAILURE() << "no exception";
        } catch (const EVornModelException& e) {
            EXPECT_EQ(e.Message(), L"Invalid JSON");
        }
    }
    // Blank text is no error and changes nothing, so Age keeps the 31 read above.
    contact.FromJSON(L"  ");
    EXPECT_EQ(contact.Age.Value(), 31);

    // Written and read back, every value survives (dates to the millisecond).
    TContact copy;
    copy.FromJSON(contact.AsJSON());
    EXPECT_EQ(copy.AsJSON(), contact.AsJSON());
    EXPECT_EQ(TVornModelJSONMarshaller::Format(L"{\"a\":1}"), L"{\n    \"a\": 1\n}");
    // Format reports bad text by returning an empty string, where FromJSON throws.
    EXPECT_EQ(TVornModelJSONMarshaller::Format(L"{"), L"");
}

TEST(Model, DateTimeTexts) {
    const TDateTime value = EncodeDateTime(2024, 12, 31, 23, 59, 58, 999);
    EXPECT_EQ(TVornModelDateTimeHelper::DateTimeToString(value), L"2024-12-31T23:59:58.999Z");
    EXPECT_DOUBLE_EQ(TVornModelDateTimeHelper::StringToDateTime(TVornModelDateTimeHelper::DateTimeToString(value)), value);
    EXPECT_EQ(TVornModelDateTimeHelper::DateToString(value), L"2024-12-31");
    // Seconds are cut off, not rounded: 23:59:58.999 stays 23:59.
    EXPECT_EQ(TVornModelDateTimeHelper::TimeToString(value), L"23:59");
    // A negative offset lies behind UTC, so 00:30 at -01:00 is 01:30 UTC.
    EXPECT_DOUBLE_EQ(TVornModelDateTimeHelper::StringToDateTime(L"2024-01-01T00:30:00-01:00"),
                     EncodeDateTime(2024, 1, 1, 1, 30, 0, 0));
}

// Text nested far deeper than any model is refused with a clear error, never recursed into: turning a member back
// into text once recursed once per level, and 100,000 levels (200 KB of brackets) overflow the stack of any thread.
TEST(Model, DeeplyNestedJsonIsRefusedNotRecursedInto) {
    struct Case {
        const char* What;
        std::wstring Text;
    };
    // Puts all opening texts before all closing ones: "[" and "]" with a depth of 2 give "[[]]".
    const auto nested = [](const std::wstring& AOpen, const std::wstring& AClose, int ADepth) {
        std::wstring text;
        for (int i = 0; i < ADepth; ++i) text += AOpen;
        for (int i = 0; i < ADepth; ++i) text += AClose;
        return text;
    };
    const Case cases[] = {
        {"an array into a string", L"{\"contactName\":" + nested(L"[", L"]", 100000) + L"}"},
        {"an array into an integer", L"{\"age\":" + nested(L"[", L"]", 100000) + L"}"},
        {"objects into an object", L"{\"address\":" + nested(L"{\"a\":", L"}", 100000) + L"}"},
        {"a document of arrays", nested(L"[", L"]", 100000)},
    };
    // The depth bound applies to the whole document, whichever property type the nesting is aimed
    // at, and Format answers the same texts with an empty string.
    for (const Case& c : cases) {
        TContact contact;
        try {
            contact.FromJSON(c.Text);
            ADD_FAILURE() << c.What << ": no error";
        } catch (const EVornModelException& e) {
            EXPECT_EQ(e.Message(), L"Invalid JSON: nested deeper than 256 levels") << c.What;
        }
        EXPECT_EQ(TVornModelJSONMarshaller::Format(c.Text), L"") << c.What;
    }
    // Nesting within the bound reads as ever.
    TContact contact;
    // The document's own object adds a level to the 200 arrays, which makes 201 and stays below
    // the bound of 256.
    contact.FromJSON(L"{\"contactName\":" + nested(L"[", L"]", 200) + L", \"age\": 3}");
    // An array read into a string drops its own brackets and joins its elements as text. The
    // outermost array has one element, so 199 levels remain.
    EXPECT_EQ(contact.ContactName.Value(), nested(L"[", L"]", 199));
    EXPECT_EQ(contact.Age.Value(), 3);
}

// Numbers beyond what a property holds are refused with the conversion error, never stored as infinity or
// converted with undefined behaviour.
TEST(Model, NumbersBeyondTheirTypeAreRefused) {
    class TNumbers : public TVornModel {
    public:
        VORN_MODEL(TNumbers)
        VORN_PROPERTY(int, Count);
        VORN_PROPERTY(float, Ratio);
        VORN_PROPERTY(double, Big);
        VORN_PROPERTY(long long, Total);
        VORN_PROPERTY(NullableSingle, Maybe);
    };
    struct Case {
        const wchar_t* Json;
        const char* Member;
    };
    // The integer cases sit just past the edge: 9223372036854775808 is 2^63 and 2147483648 is
    // 2^31, each one more than the signed type holds. 18446744073709551615 fits an unsigned 64-bit
    // number and would turn into -1 if merely cast. A float ends near 3.4028e38.
    const Case cases[] = {
        {LR"({"ratio": 1e39})", "ratio"},
        {LR"({"ratio": -3.5e38})", "ratio"},
        {LR"({"total": 9223372036854775808})", "total"},
        {LR"({"total": 18446744073709551615})", "total"},
        {LR"({"count": 1e300})", "count"},
        {LR"({"count": 2147483648})", "count"},
        {LR"({"maybe": 1e39})", "maybe"},
    };
    // Each property starts with a value other than zero, so a refused member that reset its
    // property would show. Comparing the whole JSON also catches damage to a neighbouring
    // property.
    for (const Case& c : cases) {
        TNumbers numbers;
        numbers.Count = 7;
        numbers.Ratio = 0.5f;
        numbers.Big = 2.0;
        numbers.Total = 9;
        numbers.Maybe = 1.5f;
        const std::wstring before = numbers.AsJSON();
        numbers.FromJSON(c.Json);
        EXPECT_EQ(numbers.AsJSON(), before) << c.Member << ": an out-of-range member leaves the value as it was";
    }
    TNumbers numbers;
    // Values at or just inside the limits must pass, or the range check is too strict: -2147483648
    // is the smallest int and 9223372036854775807 the largest long long.
    numbers.FromJSON(LR"({"ratio": 3.4e38, "total": 9223372036854775807, "count": -2147483648})");
    EXPECT_FLOAT_EQ(numbers.Ratio.Value(), 3.4e38f) << "the largest values still fit";
    EXPECT_EQ(numbers.Total.Value(), 9223372036854775807LL);
    EXPECT_EQ(numbers.Count.Value(), INT32_MIN);

    // Assign between properties of one name and different types range-checks as well.
    class TWide : public TVornModel {
    public:
        VORN_MODEL(TWide)
        VORN_PROPERTY(double, Count);
        VORN_PROPERTY(double, Ratio);
        VORN_PROPERTY(std::wstring, Big);
    };
    // 2147483648.0 is one past the largest int, and 9.3e18 is past the 64-bit range too, so
    // converting by way of a long long would not be enough.
    for (const double value : {1e300, -1e300, 9.3e18, 2147483648.0}) {
        TWide wide;
        wide.Count = value;
        TNumbers target;
        target.Count = 5;
        // Assign throws on a value that does not fit, whereas FromJSON skips the member and goes
        // on. The property keeps its 5 either way.
        EXPECT_THROW(target.Assign(wide), EConvertError) << value;
        EXPECT_EQ(target.Count.Value(), 5) << value;
    }
    TWide wide;
    // Count is still 0 here and fits, so the exception must come from Ratio.
    wide.Ratio = 1e39;
    TNumbers target;
    EXPECT_THROW(target.Assign(wide), EConvertError);
    wide.Ratio = 2.5;
    // Ratio now holds a value that fits, which leaves the text in Big as the cause of the
    // exception.
    wide.Big = L"inf";
    EXPECT_THROW(target.Assign(wide), EConvertError) << "no number: infinity is none";
}

// Date-times before 30 December 1899 count their time of day from the negative day: written and read back, the
// moment stays where it was, however often.
TEST(Model, DateTimesBefore1900RoundTrip) {
    // 29 December 1899 is day -1, and its time of day is added to the size of the number: 06:00 is
    // -1.25 and 18:00 is -1.75. On 30 December, day 0, 06:00 is 0.25.
    const TDateTime moments[] = {EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), EncodeDateTime(1899, 12, 29, 18, 0, 0, 0),
                                 EncodeDateTime(1899, 12, 30, 6, 0, 0, 0), EncodeDateTime(1850, 6, 15, 23, 59, 59, 999),
                                 EncodeDateTime(1, 1, 1, 0, 0, 0, 1)};
    for (const TDateTime m : moments) {
        const std::wstring text = TVornModelDateTimeHelper::DateTimeToString(m);
        EXPECT_EQ(TVornModelDateTimeHelper::StringToDateTime(text), m) << WideToUtf8(text);
        TContact contact;
        contact.Updated = m;
        // Three rounds let a small drift per round add up until the exact comparison below sees
        // it.
        for (int round = 0; round < 3; ++round) contact.FromJSON(contact.AsJSON());
        EXPECT_EQ(contact.Updated.Value().Value, m) << WideToUtf8(text);
    }
    EXPECT_EQ(TVornModelDateTimeHelper::StringToDateTime(L"1899-12-29T06:00:00.000Z"), EncodeDateTime(1899, 12, 29, 6, 0, 0, 0));
    // Plain subtraction goes wrong here: 01:00 is 1/24, less 2/24 gives -1/24, which reads as
    // 01:00 on 30 December instead of 23:00 the day before.
    EXPECT_EQ(TVornModelDateTimeHelper::StringToDateTime(L"1899-12-30T01:00:00+02:00"), EncodeDateTime(1899, 12, 29, 23, 0, 0, 0))
        << "an offset that crosses 30 December 1899";
    // The same crossing the other way: adding 2/24 to -1.9583 gives -1.875, which is 21:00 on the
    // 29th, not 01:00 on the 30th.
    EXPECT_EQ(TVornModelDateTimeHelper::StringToDateTime(L"1899-12-29T23:00:00-02:00"), EncodeDateTime(1899, 12, 30, 1, 0, 0, 0));
}

// The compact text is written member by member, the indented one through a document: both say the same, for texts
// that need escaping, texts beyond ASCII, floats that are whole, tiny, huge or not finite, and dates at both ends.
TEST(Model, CompactTextIsTheDocumentsText) {
    struct TOdd : public TVornModel {
        VORN_MODEL(TOdd)
        VORN_PROPERTY(std::wstring, Text);
        VORN_PROPERTY(NullableString, Maybe);
        VORN_PROPERTY(double, Number);
        VORN_PROPERTY(float, Small);
        VORN_PROPERTY(unsigned, Flags);
        VORN_PROPERTY(long long, Big);
        VORN_PROPERTY(TDateTimeValue, Stamp);
        VORN_PROPERTY(TDateValue, Day);
        VORN_PROPERTY(TTimeValue, Time);
        // Claims the same JSON name as Text. The parsed document holds a name once, so the compact
        // writer must also settle the duplicate instead of writing both.
        VORN_PROPERTY(std::wstring, Same, VornModelJSONPropertyName(L"text"));
        VORN_OBJECT_PROPERTY(TAddress, Address, VornModelManaged());
    };
    struct Case {
        std::wstring Text;
        double Number;
        long long Big;
        TDateTime Stamp;
    };
    // Beyond escapes, the rows take numbers to their limits: 5e-324 is the smallest positive
    // double, and the lowest long long is written as a subtraction because its digits alone do not
    // fit the type. The stamps run from noon on the first day of year 1 to the end of 9999, then
    // to values that are no date at all.
    const Case cases[] = {
        {L"plain", 0, 0, 0},
        {L"quote \" back \\ tab \t nl \n cr \r bs \b ff \f bell \x07 unit \x1f del \x7f", 100, -1, 1},
        {L"caf\u00e9 \u20ac \U0001F600", 1e300, 9223372036854775807LL, -693593.5},
        {L"NuLl", 5e-324, -9223372036854775807LL - 1, 2958465.99999},
        {L"", std::numeric_limits<double>::quiet_NaN(), 42, EncodeDateTime(999, 12, 31, 23, 59, 59, 999)},
        {L"x", std::numeric_limits<double>::infinity(), 7, 1e20},
        {L"y", -0.1, 8, std::numeric_limits<double>::quiet_NaN()},
    };
    for (const Case& c : cases) {
        TOdd odd;
        odd.Text = c.Text;
        odd.Maybe = c.Text;
        odd.Number = c.Number;
        // NaN is the one value that differs from itself, so that row gives Small a 0. Dividing by
        // 3 yields fractions with no short decimal form.
        odd.Small = static_cast<float>(c.Number == c.Number ? c.Number / 3 : 0);
        // Larger than a signed int can hold, so writing it as signed would show as a negative
        // number.
        odd.Flags = 4000000000u;
        odd.Big = c.Big;
        odd.Stamp = c.Stamp;
        odd.Day = c.Stamp;
        odd.Time = c.Stamp;
        odd.Same = L"last";
        odd.Address->Street = c.Text;
        const std::wstring compact = odd.AsJSON();
        // The indented text is parsed and dumped without spaces to give the expected text, so the
        // two writers are checked against each other, character by character.
        EXPECT_EQ(compact, Utf8ToWide(Parsed(odd.AsJSON(true)).dump())) << WideToUtf8(c.Text);
        TRenamed renamed;
        renamed.ContactName = c.Text;
        EXPECT_EQ(renamed.AsJSON(), Utf8ToWide(Parsed(renamed.AsJSON(true)).dump())) << WideToUtf8(c.Text);
    }
}

// Date-times are written digit by digit and the written shape read back without the scanner: the same texts and
// moments as the date format and the general reader give, across the calendar.
TEST(Model, DateTimeTextsAcrossTheCalendar) {
    // The fixed seed makes a failing value come up again on the next run.
    std::mt19937_64 random(28);
    // The bounds span years 1 to 9999. Day -693593 is 1 January of year 1, and its times run on
    // towards -693594 because negative days count their time away from zero.
    std::uniform_real_distribution<double> moment(-693594.0, 2958466.0);
    for (int i = 0; i < 20000; ++i) {
        const TDateTime value = i == 0 ? -693593.0 : i == 1 ? 2958465.999999 : moment(random);
        const std::wstring text = TVornModelDateTimeHelper::DateTimeToString(value);
        ASSERT_EQ(text, FormatDateTime(L"yyyy-mm-dd\"T\"hh\":\"nn\":\"ss.zzz\"Z\"", value)) << value;
        int y, mo, d, h, mi, s, ms;
        // The text holds whole milliseconds while a random value is finer, so the expected moment
        // is built again from the decoded parts and not taken from the value itself.
        DecodeDateTime(value, y, mo, d, h, mi, s, ms);
        ASSERT_EQ(TVornModelDateTimeHelper::StringToDateTime(text), EncodeDateTime(y, mo, d, h, mi, s, ms))
            << WideToUtf8(text);
        // The first 23 characters are everything before the Z. With +00:00 in its place the moment
        // is the same but the shape is not the written one, so the general reader has to handle
        // it.
        ASSERT_EQ(TVornModelDateTimeHelper::StringToDateTime(text),
                  TVornModelDateTimeHelper::StringToDateTime(text.substr(0, 23) + L"+00:00"))
            << WideToUtf8(text);
    }
    // These have the written shape but a part out of range: 30 February, hour 24, minute 60,
    // second 60 and year 0. The digit-by-digit reading must not accept them on shape alone; the
    // result has to match the general reader's.
    for (const wchar_t* odd : {L"2024-02-30T00:00:00.000Z", L"2024-01-01T24:00:00.000Z", L"2024-01-01T00:60:00.000Z",
                               L"2024-01-01T00:00:60.000Z", L"0000-01-01T00:00:00.000Z"})
        EXPECT_EQ(TVornModelDateTimeHelper::StringToDateTime(odd), vorn::StringToDateTime(odd, 0)) << WideToUtf8(odd);
}

TEST(Model, JsonOnAWorker) {
    // Has to come before the asynchronous call: the handler is to run on this thread, and
    // IsMainThread is checked against it.
    SetMainThread();
    TContact contact;
    contact.Age = 5;
    std::wstring seen;
    bool onMain = false;
    // The handler writes to local variables by reference, so the test must not leave before it has
    // run. Calling get() at once would block this thread while the worker waits for it to serve
    // the handler, hence the loop that polls with a zero wait.
    auto written = contact.AsJSONAsync([&](const std::wstring& AText) { seen = AText, onMain = IsMainThread(); }, false, true);
    // The main thread serves the synchronised call while it waits.
    while (written.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) CheckSynchronize(10);
    EXPECT_EQ(written.get(), seen);
    EXPECT_TRUE(onMain);
    EXPECT_NE(seen.find(L"\"age\":5"), std::wstring::npos);

    bool called = false;
    // Work put off like this starts with get(), so polling it for readiness as above would never
    // end.
    auto read = contact.FromJSONAsync(L"{\"age\": 6}", [&](TVornModel&) { called = true; }, false, false);
    EXPECT_FALSE(called) << "not started until waited on";
    read.get();
    EXPECT_TRUE(called);
    EXPECT_EQ(contact.Age.Value(), 6);

    called = false;
    // The parse error does not surface at the call; it travels in the future and is thrown by
    // get().
    auto failed = contact.FromJSONAsync(L"[", [&](TVornModel&) { called = true; }, false);
    EXPECT_THROW(failed.get(), EVornModelException);
    EXPECT_TRUE(called) << "the handler runs whatever happened";
}

// ----- data sets

std::unique_ptr<TVornMemDataSet> Customers() {
    auto ds = std::make_unique<TVornMemDataSet>();
    // Records list their values in this field order, with std::monostate standing for NULL. Ann
    // has no VISITS; Bob has neither BORN nor SCORE.
    ds->FieldDefs() = {{L"ID", ftAutoInc},        {L"CUSTOMER_NAME", ftString, 40}, {L"ACTIVE", ftString, 5},
                       {L"VISITS", ftSmallint},   {L"BORN", ftDate},                {L"SCORE", ftFloat},
                       {L"RENAMED", ftString, 9}, {L"SKIPPED", ftString, 9}};
    ds->AppendRecord({1LL, std::wstring(L"Ann"), std::wstring(L"Y"), std::monostate{}, EncodeDate(1990, 5, 17), 1.5,
                      std::wstring(L"r"), std::wstring(L"s")});
    ds->AppendRecord({2LL, std::wstring(L"Bob"), std::wstring(L"no"), 7LL, std::monostate{}, std::monostate{},
                      std::wstring(L"r2"), std::wstring(L"s2")});
    ds->Open();
    return ds;
}

// Properties find their fields without regard to case or underscores, as CustomerName does with
// CUSTOMER_NAME, unless an attribute names the field.
class TCustomer : public TVornModel {
public:
    VORN_MODEL(TCustomer)
    VORN_PROPERTY(int, Id);
    VORN_PROPERTY(std::wstring, CustomerName);
    VORN_PROPERTY(bool, Active);
    VORN_PROPERTY(NullableInteger, Visits);
    VORN_PROPERTY(NullableDate, Born);
    VORN_PROPERTY(double, Score);
    VORN_PROPERTY(std::wstring, Other, VornModelDatasetFieldName(L"RENAMED"));
    // With these flags the field is still loaded into the property but left alone when saving.
    VORN_PROPERTY(std::wstring, Skipped, VornModelDatasetIgnore(true, false));
};

// What the data set marshaller reports through the log, recorded.
struct TLogged {
    // The list lives as long as the process, so a test has to clear it before recording.
    static std::vector<std::wstring>& Lines() {
        static std::vector<std::wstring> lines;
        return lines;
    }
    // Joins class, procedure and message with bars, leaving the class empty when there is no
    // sender, so that a test can compare one string.
    static void Debug(const TObject* ASender, const std::wstring& AProcedure, const std::wstring& AMessage) {
        Lines().push_back((ASender ? ASender->ClassName() : L"") + L"|" + AProcedure + L"|" + AMessage);
    }
    static void Ignore(const TObject*, const std::wstring&) {}
};

TEST(Model, DatasetTextsDatesAndFailures) {
    class TRow : public TVornModel {
    public:
        VORN_MODEL(TRow)
        VORN_PROPERTY(std::wstring, Note);
        VORN_PROPERTY(NullableString, Label);
        VORN_PROPERTY(NullableString, Day);
        VORN_PROPERTY(NullableString, Stamp);
        VORN_PROPERTY(std::wstring, Plain);
        VORN_PROPERTY(bool, Flag);
    };
    TVornMemDataSet ds;
    // PLAIN and FLAG are date fields matched with a string and a Boolean property: the first can
    // be converted, the second cannot when saving.
    ds.FieldDefs() = {{L"NOTE", ftString, 9},  {L"LABEL", ftString, 9}, {L"DAY", ftDate},
                      {L"STAMP", ftDateTime},  {L"PLAIN", ftDate},      {L"FLAG", ftDate}};
    const TDateTime day = EncodeDate(2024, 3, 1), stamp = EncodeDateTime(2024, 3, 1, 14, 5, 0, 0);
    ds.AppendRecord({std::wstring(L"n"), std::wstring(L"l"), day, stamp, day, day});
    ds.Open();

    // A nullable string takes the field's display text; a plain string the framework's date text.
    TRow row;
    row.LoadFromDataset(ds);
    EXPECT_EQ(row.Day.Value().Value(), ds.FieldByName(L"DAY").DisplayText());
    EXPECT_EQ(row.Stamp.Value().Value(), ds.FieldByName(L"STAMP").DisplayText());
    EXPECT_EQ(row.Plain.Value(), L"2024-03-01");

    // An empty text clears its field; a nullable that holds an empty text stores it.
    row.Note = L"";
    row.Label = NullableString(L"");
    // Static, so the table outlives the time during which the log holds a pointer to it.
    static const TVornLogRoutines recorder = {nullptr, TLogged::Ignore, TLogged::Debug, nullptr, nullptr};
    // Installing returns the table that was in use. It is put back right after the save, so later
    // tests do not record into this list.
    const TVornLogRoutines* before = InstallLogRoutines(&recorder);
    TLogged::Lines().clear();
    // Saving demands insert or edit mode and throws otherwise.
    ds.Edit();
    row.SaveToDataset(ds, true);
    InstallLogRoutines(before);
    EXPECT_TRUE(ds.FieldByName(L"NOTE").IsNull());
    EXPECT_FALSE(ds.FieldByName(L"LABEL").IsNull());
    EXPECT_EQ(ds.FieldByName(L"LABEL").AsString(), L"");
    // A Boolean cannot be a date: the field is left as it was, and the debug message names the property with its
    // model.
    EXPECT_EQ(ds.FieldByName(L"FLAG").AsDateTime(), day);
    // Comparing the whole list also shows that no other property of the row was reported.
    EXPECT_EQ(TLogged::Lines(), std::vector<std::wstring>{L"TRow|SaveFieldValueInternal|Boolean TRow.Flag"});
}

TEST(Model, DatasetLoadAndSave) {
    auto ds = Customers();
    TCustomer customer;
    customer.LoadFromDataset(*ds);
    EXPECT_EQ(customer.Id.Value(), 1);
    EXPECT_EQ(customer.CustomerName.Value(), L"Ann") << "found through the field definitions";
    EXPECT_TRUE(customer.Active.Value()) << "\"Y\" reads as true";
    EXPECT_TRUE(customer.Visits.Value().IsNull());
    EXPECT_EQ(customer.Born.Value().Value().Value, EncodeDate(1990, 5, 17));
    EXPECT_EQ(customer.Score.Value(), 1.5);
    EXPECT_EQ(customer.Other.Value(), L"r");
    EXPECT_EQ(customer.Skipped.Value(), L"s") << "loading is not ignored";

    ds->Next();
    customer.LoadFromDataset(*ds);
    EXPECT_FALSE(customer.Active.Value()) << "\"no\" reads as false";
    EXPECT_EQ(customer.Visits.Value(), NullableInteger(7));
    EXPECT_TRUE(customer.Born.Value().IsNull());

    // The data set is still browsing here, so the save must be refused.
    try {
        customer.SaveToDataset(*ds, true);
        ADD_FAILURE() << "no exception";
    } catch (const EVornException& e) {
        EXPECT_EQ(e.Message(), L"Dataset is not in insert or edit mode.");
    }

    // Set to a value unlike the record's 2, so that writing to the auto-increment field would be
    // noticed.
    customer.Id = 99;
    customer.CustomerName = L"Robert";
    customer.Active = true;
    customer.Visits = NullableInteger();
    customer.Born = NullableDate(TDateValue(EncodeDate(2000, 1, 2)));
    customer.Skipped = L"changed";
    ds->Edit();
    // Passing true also posts the record, which is why the state is back to dsBrowse afterwards.
    customer.SaveToDataset(*ds, true);
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(ds->FieldByName(L"ID").AsInteger(), 2) << "an auto-increment field is not written";
    EXPECT_EQ(ds->FieldByName(L"CUSTOMER_NAME").AsString(), L"Robert");
    // A Boolean goes into a text field as "True", whatever spelling the field held before; here it
    // was "no".
    EXPECT_EQ(ds->FieldByName(L"ACTIVE").AsString(), L"True");
    EXPECT_TRUE(ds->FieldByName(L"VISITS").IsNull()) << "an empty nullable clears the field";
    EXPECT_EQ(ds->FieldByName(L"BORN").AsDateTime(), EncodeDate(2000, 1, 2));
    EXPECT_EQ(ds->FieldByName(L"SKIPPED").AsString(), L"s2") << "saving is ignored";
}

#ifndef _WIN32
TEST(Model, OverAnSQLiteTable) {
    // The random number keeps runs that share the temporary folder from opening each other's file.
    const auto file = std::filesystem::temp_directory_path() / ("vorn_model_" + std::to_string(std::random_device()()) + ".db");
    {
        // Declared inside the block, with the data set after it, so the data set goes first, then
        // the database, and both are gone before the file is removed.
        TVornSQLiteDatabase db(Utf8ToWide(file.string()));
        // The table has no columns for Id, Other and Skipped. Those properties keep their defaults
        // in both customers, so the JSON comparison further down still holds.
        db.Execute(L"CREATE TABLE customers (CUSTOMER_NAME VARCHAR(40), ACTIVE BOOLEAN, VISITS INTEGER, BORN DATE, "
                   L"SCORE REAL); INSERT INTO customers VALUES ('Ann', 1, NULL, '1990-05-17', 1.5);");
        TVornSQLiteDataSet ds(db);
        ds.SetTableName(L"customers");
        ds.Open();
        TCustomer customer;
        customer.LoadFromDataset(ds);
        EXPECT_EQ(customer.CustomerName.Value(), L"Ann");
        EXPECT_TRUE(customer.Active.Value());
        EXPECT_TRUE(customer.Visits.Value().IsNull());
        EXPECT_EQ(customer.Born.Value().Value().Value, EncodeDate(1990, 5, 17));
        customer.CustomerName = L"Anna";
        customer.Visits = 3;
        // Append starts a new record, so the customer loaded from the first row is saved as a
        // second one.
        ds.Append();
        customer.SaveToDataset(ds, true);
        // Closing and opening again makes the data set fetch its rows from the database, so the
        // comparison does not merely see what was held in memory.
        ds.Close();
        ds.Open();
        ds.Last();
        TCustomer again;
        again.LoadFromDataset(ds);
        EXPECT_EQ(again.AsJSON(), customer.AsJSON()) << "written to the database and read back";
        EXPECT_EQ(ds.RecordCount(), 2);
    }
    std::filesystem::remove(file);
}
#endif

TEST(Model, ModelSourceForADataSet) {
    TVornMemDataSet ds;
    // The last flag on ID is what turns its type from NullableInteger, as for QTY, into plain
    // integer. PRICE, a ftBCD field, gets no line in the expected source.
    ds.FieldDefs() = {{L"ORDER_DATE", ftDate}, {L"QTY", ftSmallint}, {L"CUSTOMER_NAME", ftString, 9},
                      {L"ID", ftInteger, 0, false, true}, {L"PRICE", ftBCD}, {L"HIDDEN", ftString, 3}};
    ds.Open();
    // A field that is not visible is left out of the generated class.
    ds.FieldByName(L"HIDDEN").Visible = false;
    // The source is compared to the letter, including the two spaces after "property" and the CRLF
    // line ends. Field names lose their underscores: ORDER_DATE becomes orderDate.
    EXPECT_EQ(TVornModel::GetModel(ds, L"TOrder"),
              L"TOrder = class(TVornModel)\r\npublic\r\nproperty  orderDate : NullableDate;\r\n"
              L"property  qty : NullableInteger;\r\nproperty  customerName : string;\r\nproperty  id : integer;\r\nend;\r\n");
}

}  // namespace
