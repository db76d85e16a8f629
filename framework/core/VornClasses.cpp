#include "VornClasses.h"
