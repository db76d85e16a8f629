// TVornJSONExport: the rows of a data set as a JSON document with paging members.
#pragma once

#include <string>
#include <vector>

#include "VornDataSet.h"

namespace vorn {

class TVornJSONExport : public TPersistent {
public:
    // {"pages": APages, "page": APage, "totalRecordCount": ATotalRecordCount (each only when 0 or more),
    //  "recordCount": the record count, ADatasetName: [one object per record]} - the array only when there are
    // records. Members are named from the field names (FIRST_NAME gives firstName); AFields lists the fields (all
    // when empty; an unknown name raises EDatabaseError). Empty text for no data set. The cursor and the controls
    // are restored whatever happens.
    std::wstring DatasetToJSON(TDataSet* ADataset, const std::vector<std::wstring>& AFields, bool AFormat, int APage,
                               int APages, int ATotalRecordCount, const std::wstring& ADatasetName) const;
    // {"AName": AValue}.
    std::wstring ValueToJSON(int AValue, const std::wstring& AName, bool AFormat) const;

    // The member name of a field: lower case, a letter after an underscore upper case, underscores and white space
    // dropped.
    static std::wstring MemberName(const std::wstring& AFieldName);
};

}  // namespace vorn
