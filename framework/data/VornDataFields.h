// Helpers about the fields of a data set.
#pragma once

#include "VornDataSet.h"

namespace vorn {

// A field is empty when it is null or, for the text kinds (string, memo, formatted memo, wide string, wide memo),
// blank after trimming; no field at all counts as not empty.
bool IsFieldEmpty(const TField* AField);

}  // namespace vorn
