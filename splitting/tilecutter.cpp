#include "tilecutter.h"

// Implementation to come.
