#include "settings.h"

// Implementation to come.
