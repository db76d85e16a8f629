#include "VornModel.h"
#include "VornModelMarshallers.h"

#include <gtest/gtest.h>

#include <chrono>

#include "VornSync.h"

#ifndef _WIN32
#include <filesystem>
#include <random>

#include "VornSQLiteDataSet.h"
#endif

#include <memory>
#include <string>

using namespace vorn;

namespace {

class TAddress : public TVornModel {
public:
    VORN_MODEL(TAddress)
    VORN_PROPERTY(std::wstring, Street);
    VORN_PROPERTY(std::wstring, City);
};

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
    VORN_PROPERTY(std::wstring, Name);
    VORN_PROPERTY(std::wstring, Secret, VornModelIgnore());
    VORN_PROPERTY(std::wstring, Code, TReadOnly{});
    VORN_OBJECT_PROPERTY(TAddress, Address, VornModelManaged());
};

class TRenamed : public TVornModel {
public:
    VORN_MODEL(TRenamed)
    VORN_PROPERTY(std::wstring, ContactName, VornModelJSONPropertyName(L"first"), VornModelJSONPropertyName(L"name"));
    VORN_PROPERTY(int, Age);
};

nlohmann::ordered_json Parsed(const std::wstring& AText) { return nlohmann::ordered_json::parse(WideToUtf8(AText)); }

TEST(Model, ManagedObjectsAttributesAndFlags) {
    std::weak_ptr<TAddress> address;
    {
        TContact contact;
        ASSERT_NE(contact.Address.Object(), nullptr) << "made with the model";
        address = contact.Address.Object();
        EXPECT_EQ(contact.Properties().size(), 12u);
        EXPECT_EQ(contact.Properties()[0]->Name(), L"ContactName") << "in declaration order";
    }
    EXPECT_TRUE(address.expired()) << "freed with the model";

    TRenamed renamed;
    const auto* name = TVornModelRTTI::GetAttribute<VornModelJSONPropertyNameAttribute>(renamed, L"ContactName");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->PropertyName(), L"name") << "the last of two";
    EXPECT_FALSE(TVornModelRTTI::HasAttribute<VornModelIgnoreAttribute>(renamed, L"ContactName"));
    EXPECT_EQ(TVornModelRTTI::GetAttribute<VornModelIgnoreAttribute>(renamed, L"Missing"), nullptr);
    EXPECT_EQ(TVornModelRTTI::GetProperty(renamed, L"age")->TypeName(), L"Integer");

    TContact contact;
    EXPECT_EQ(contact.Visits.TypeName(), L"Nullable<Integer>");
    contact.SetModified(true);
    EXPECT_TRUE(contact.Modified());
    EXPECT_NEAR(contact.DirtyTimeStamp(), Now(), 1.0 / 86400);
    contact.SetModified(false);
    EXPECT_EQ(contact.DirtyTimeStamp(), 0);
}

TEST(Model, NullableValues) {
    NullableInteger empty, other;
    EXPECT_EQ(empty.ToString(), L"null");
    EXPECT_TRUE(empty == other);
    NullableInteger five = 5;
    EXPECT_EQ(five.ToString(), L"5");
    EXPECT_FALSE(empty == five);
    EXPECT_TRUE(five == NullableInteger(5));
    EXPECT_EQ(empty.GetValueOrDefault(7), 7);
    try {
        (void)empty.Value();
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
    EXPECT_EQ(target.Address.Object(), source.Address.Object()) << "object references are copied";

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
    contact.Balance = 9000000000LL;
    contact.Active = true;
    contact.Score = 2.5;
    contact.Name = L"never";
    contact.Secret = L"never";
    contact.Updated = EncodeDateTime(2024, 3, 13, 10, 30, 15, 250);
    contact.Address->City = L"Perth";
    const auto json = Parsed(contact.AsJSON());
    EXPECT_EQ(json, nlohmann::ordered_json::parse(
                        R"({"contactName":"Ann","age":41,"balance":9000000000,"active":true,"score":2.5,"visits":null,)"
                        R"("birthday":null,"updated":"2024-03-13T10:30:15.250Z","code":"","address":{"street":"","city":"Perth"}})"));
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
    contact.SetLoaded(true);
    contact.FromJSON(LR"({"age": 30, "visits": null, "birthday": "2001-02-03", "updated": "2024-03-13T12:30:15.250+02:00",
                          "name": "x", "secret": "x", "dirty": true, "address": {"city": "Hobart"}, "score": "bad",
                          "active": true, "balance": 9000000001})");
    EXPECT_EQ(contact.ContactName.Value(), L"before") << "no member: the value stays";
    EXPECT_EQ(contact.Age.Value(), 30);
    EXPECT_EQ(contact.Visits.Value(), NullableInteger(4)) << "a JSON null leaves a nullable as it was";
    EXPECT_EQ(contact.Birthday.Value().Value().Value, EncodeDate(2001, 2, 3));
    EXPECT_DOUBLE_EQ(contact.Updated.Value().Value, EncodeDateTime(2024, 3, 13, 10, 30, 15, 250)) << "the UTC moment";
    EXPECT_EQ(contact.Name.Value(), L"");
    EXPECT_EQ(contact.Secret.Value(), L"");
    EXPECT_EQ(contact.Address->City.Value(), L"Hobart");
    EXPECT_EQ(contact.Score.Value(), 0) << "a member of the wrong kind fails alone";
    EXPECT_TRUE(contact.Active.Value());
    EXPECT_EQ(contact.Balance.Value(), 9000000001LL);
    EXPECT_FALSE(contact.Loaded()) << "reading resets the flags";

    contact.FromJSON(LR"({"visits": 12, "age": "31", "contactName": ["a", 1, true]})");
    EXPECT_EQ(contact.Visits.Value(), NullableInteger(12));
    EXPECT_EQ(contact.Age.Value(), 31);
    EXPECT_EQ(contact.ContactName.Value(), L"a,1,true");

    for (const wchar_t* bad : {L"{", L"[1,2]", L"\"text\""}) {
        try {
            contact.FromJSON(bad);
            ADD_FAILURE() << "no exception";
        } catch (const EVornModelException& e) {
            EXPECT_EQ(e.Message(), L"Invalid JSON");
        }
    }
    contact.FromJSON(L"  ");
    EXPECT_EQ(contact.Age.Value(), 31);

    // Written and read back, every value survives (dates to the millisecond).
    TContact copy;
    copy.FromJSON(contact.AsJSON());
    EXPECT_EQ(copy.AsJSON(), contact.AsJSON());
    EXPECT_EQ(TVornModelJSONMarshaller::Format(L"{\"a\":1}"), L"{\n    \"a\": 1\n}");
    EXPECT_EQ(TVornModelJSONMarshaller::Format(L"{"), L"");
}

TEST(Model, DateTimeTexts) {
    const TDateTime value = EncodeDateTime(2024, 12, 31, 23, 59, 58, 999);
    EXPECT_EQ(TVornModelDateTimeHelper::DateTimeToString(value), L"2024-12-31T23:59:58.999Z");
    EXPECT_DOUBLE_EQ(TVornModelDateTimeHelper::StringToDateTime(TVornModelDateTimeHelper::DateTimeToString(value)), value);
    EXPECT_EQ(TVornModelDateTimeHelper::DateToString(value), L"2024-12-31");
    EXPECT_EQ(TVornModelDateTimeHelper::TimeToString(value), L"23:59");
    EXPECT_DOUBLE_EQ(TVornModelDateTimeHelper::StringToDateTime(L"2024-01-01T00:30:00-01:00"),
                     EncodeDateTime(2024, 1, 1, 1, 30, 0, 0));
}

TEST(Model, JsonOnAWorker) {
    SetMainThread();
    TContact contact;
    contact.Age = 5;
    std::wstring seen;
    bool onMain = false;
    auto written = contact.AsJSONAsync([&](const std::wstring& AText) { seen = AText, onMain = IsMainThread(); }, false, true);
    // The main thread serves the synchronised call while it waits.
    while (written.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) CheckSynchronize(10);
    EXPECT_EQ(written.get(), seen);
    EXPECT_TRUE(onMain);
    EXPECT_NE(seen.find(L"\"age\":5"), std::wstring::npos);

    bool called = false;
    auto read = contact.FromJSONAsync(L"{\"age\": 6}", [&](TVornModel&) { called = true; }, false, false);
    EXPECT_FALSE(called) << "not started until waited on";
    read.get();
    EXPECT_TRUE(called);
    EXPECT_EQ(contact.Age.Value(), 6);

    called = false;
    auto failed = contact.FromJSONAsync(L"[", [&](TVornModel&) { called = true; }, false);
    EXPECT_THROW(failed.get(), EVornModelException);
    EXPECT_TRUE(called) << "the handler runs whatever happened";
}

// ----- data sets

std::unique_ptr<TVornMemDataSet> Customers() {
    auto ds = std::make_unique<TVornMemDataSet>();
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
    VORN_PROPERTY(std::wstring, Skipped, VornModelDatasetIgnore(true, false));
};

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

    try {
        customer.SaveToDataset(*ds, true);
        ADD_FAILURE() << "no exception";
    } catch (const EVornException& e) {
        EXPECT_EQ(e.Message(), L"Dataset is not in insert or edit mode.");
    }

    customer.Id = 99;
    customer.CustomerName = L"Robert";
    customer.Active = true;
    customer.Visits = NullableInteger();
    customer.Born = NullableDate(TDateValue(EncodeDate(2000, 1, 2)));
    customer.Skipped = L"changed";
    ds->Edit();
    customer.SaveToDataset(*ds, true);
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(ds->FieldByName(L"ID").AsInteger(), 2) << "an auto-increment field is not written";
    EXPECT_EQ(ds->FieldByName(L"CUSTOMER_NAME").AsString(), L"Robert");
    EXPECT_EQ(ds->FieldByName(L"ACTIVE").AsString(), L"True");
    EXPECT_TRUE(ds->FieldByName(L"VISITS").IsNull()) << "an empty nullable clears the field";
    EXPECT_EQ(ds->FieldByName(L"BORN").AsDateTime(), EncodeDate(2000, 1, 2));
    EXPECT_EQ(ds->FieldByName(L"SKIPPED").AsString(), L"s2") << "saving is ignored";
}

#ifndef _WIN32
TEST(Model, OverAnSQLiteTable) {
    const auto file = std::filesystem::temp_directory_path() / ("vorn_model_" + std::to_string(std::random_device()()) + ".db");
    {
        TVornSQLiteDatabase db(Utf8ToWide(file.string()));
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
        ds.Append();
        customer.SaveToDataset(ds, true);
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
    ds.FieldDefs() = {{L"ORDER_DATE", ftDate}, {L"QTY", ftSmallint}, {L"CUSTOMER_NAME", ftString, 9},
                      {L"ID", ftInteger, 0, false, true}, {L"PRICE", ftBCD}, {L"HIDDEN", ftString, 3}};
    ds.Open();
    ds.FieldByName(L"HIDDEN").Visible = false;
    EXPECT_EQ(TVornModel::GetModel(ds, L"TOrder"),
              L"TOrder = class(TVornModel)\r\npublic\r\nproperty  orderDate : NullableDate;\r\n"
              L"property  qty : NullableInteger;\r\nproperty  customerName : string;\r\nproperty  id : integer;\r\nend;\r\n");
}

}  // namespace
