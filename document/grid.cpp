#include "grid.h"

// Implementation to come.
