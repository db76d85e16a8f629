// Outside Windows the main thread runs synchronized calls when it calls CheckSynchronize.
#include "VornSync.h"

namespace vorn {
namespace detail {
void RecordMainThread();
}

void SetMainThread() { detail::RecordMainThread(); }

}  // namespace vorn
