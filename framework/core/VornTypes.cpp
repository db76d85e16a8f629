#include "VornTypes.h"
