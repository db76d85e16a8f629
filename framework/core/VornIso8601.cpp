#include "VornIso8601.h"
