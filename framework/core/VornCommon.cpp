#include "VornCommon.h"
