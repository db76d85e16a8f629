#include "VornSync.h"
