// Windows part of Synchronize.
#include "VornSync.h"
