// Shared by the exports: the cursor and the controls kept for the length of an export.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "VornDataSet.h"

namespace vorn {

// Stops the attached controls and notes the cursor; the destructor goes back to the noted record and lets the
// controls follow again, also when the export ends with an exception.
class TCursorKeeper {
public:
    explicit TCursorKeeper(TDataSet& ADataSet) : FDataSet(ADataSet) {
        FDataSet.DisableControls();
        FBookmark = FDataSet.GetBookmark();
    }
    ~TCursorKeeper() {
        try {
            if (FDataSet.State() == dsBrowse && FDataSet.BookmarkValid(FBookmark)) FDataSet.GotoBookmark(FBookmark);
        } catch (...) {
            // The cursor stays where the export left it; the controls follow again below.
        }
        FDataSet.FreeBookmark(FBookmark);
        FDataSet.EnableControls();
    }
    TCursorKeeper(const TCursorKeeper&) = delete;
    TCursorKeeper& operator=(const TCursorKeeper&) = delete;

private:
    TDataSet& FDataSet;
    TBookmark FBookmark;
};

// The JSON text of TVornJSONExport::DatasetToJSON in UTF-8, handed to ASink in pieces (ASink takes what it is given
// and leaves the text empty).
void WriteDatasetJSON(TDataSet& ADataset, const std::vector<std::wstring>& AFields, bool AFormat, int APage,
                      int APages, int ATotalRecordCount, const std::wstring& ADatasetName,
                      const std::function<void(std::string& AText)>& ASink);

}  // namespace vorn
