// The JSON and data set marshallers of models: they walk a model's properties, skip the ones its
// attributes exclude, convert each value by a fixed table of types, and log (rather than raise) a failure on one
// property so that the others still transfer. A descendant takes over single properties through the Custom
// functions and is put in place through TVornModel's marshaller classes.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "VornModel.h"

namespace vorn {

class TVornModelDatasetMarshallerBase : public TVornObject {
public:
    explicit TVornModelDatasetMarshallerBase(TVornModel& AModel) : FVornModel(&AModel) {}
    ~TVornModelDatasetMarshallerBase() override { FVornModel = nullptr; }
    // Loaded, DirtyTimeStamp, Dirty and Name (any letter case), and properties marked VornModelIgnore.
    virtual bool IsIgnoredProperty(const TModelProperty& AProperty) const;
    // The rule of IsIgnoredProperty itself, for any property.
    static bool IsIgnoredByDefault(const TModelProperty& AProperty);

protected:
    TVornModel* FVornModel;
};

class TVornModelDatasetMarshaller : public TVornModelDatasetMarshallerBase {
public:
    using TVornModelDatasetMarshallerBase::TVornModelDatasetMarshallerBase;

    static void LoadFromDataset(TVornModel& AModel, TDataSet& ADataset);
    // The data set must be in edit or insert state (EVornException "Dataset is not in insert or edit mode.");
    // with APost the row is posted, and a failed post cancels the edit and raises.
    static void SaveToDataset(TVornModel& AModel, TDataSet& ADataset, bool APost);

    virtual void LoadModel(TDataSet& ADataset);
    virtual void SaveModel(TDataSet& ADataset, bool APost);

protected:
    virtual bool IsReadOnlyField(const TField& AField, bool ASave) const;
    virtual std::wstring DatasetFieldName(const std::wstring& APropertyName) const;
    virtual bool IsIgnoredForDataset(const TModelProperty& AProperty, bool ASave, bool ALoad) const;
    // The field for a property: by DatasetFieldName, else the first field whose name without underscores equals
    // the property's name in any letter case (CUSTOMER_NAME for CustomerName).
    virtual bool FindDatasetField(TDataSet& ADataset, const std::wstring& APropertyName, std::wstring& AFieldName) const;
    virtual void LoadFieldValueCustom(TField& /*AField*/, TModelProperty& /*AProperty*/, bool& /*AHandled*/) {}
    virtual void SaveFieldValueCustom(TField& /*AField*/, TModelProperty& /*AProperty*/, bool& /*AHandled*/) {}
    void LoadFieldValueInternal(TField& AField, TModelProperty& AProperty, bool& AHandled);
    void SaveFieldValueInternal(TField& AField, TModelProperty& AProperty, bool& AHandled);
};

class TVornModelJSONMarshaller : public TVornModelDatasetMarshallerBase {
public:
    using TVornModelDatasetMarshallerBase::TVornModelDatasetMarshallerBase;

    static std::wstring Serialize(TVornModel& AModel, bool AFormat);
    // Resets the model's flags, then reads the members of a JSON object; text that is not a JSON object raises
    // EVornModelException "Invalid JSON". A blank text does nothing more.
    static void Deserialize(const std::wstring& AJSON, TVornModel& AModel);
    // The text indented by four; empty when it does not parse.
    static std::wstring Format(const std::wstring& AJSON);

    virtual std::wstring SerializeModel(bool AFormat);
    virtual void DeserializeModel(const std::wstring& AJSON);
    virtual std::wstring FormatJSONText(const std::wstring& AJSON);
    virtual std::wstring FormatJSONValue(const nlohmann::ordered_json& AValue);
    // VornModelJSONPropertyName's name, else the property's name with its first letter in lower case.
    virtual std::wstring JSONPropertyName(const TModelProperty& AProperty) const;
    // The rule of JSONPropertyName itself, for any property.
    static std::wstring DefaultJSONPropertyName(const TModelProperty& AProperty);

protected:
    virtual void ReadPropertyCustom(TModelProperty& /*AProperty*/, const nlohmann::ordered_json& /*AValue*/,
                                    bool& /*AHandled*/) {}
    virtual std::optional<nlohmann::ordered_json> WritePropertyCustom(const TModelProperty& /*AProperty*/) { return {}; }
    virtual std::optional<nlohmann::ordered_json> WriteObjectCustom(const TModelProperty& /*AProperty*/) { return {}; }

private:
    // This very class, not a descendant: none of the virtual steps is overridden, so the member names and skips
    // come from the properties' declarations and the text is written directly.
    bool IsPlain() const;
    bool IsIgnoredForJSON(const TModelProperty& AProperty) const;
    std::string JSONKey(const TModelProperty& AProperty) const;
    // The compact text written member by member; false when two properties share a member name (the object then
    // decides which value stays).
    bool WriteCompact(std::string& AOut);
    std::optional<nlohmann::ordered_json> WriteProperty(const TModelProperty& AProperty);
    void ReadProperty(TModelProperty& AProperty, const nlohmann::ordered_json& AValue);
};

}  // namespace vorn
