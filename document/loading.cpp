#include "loading.h"

// Implementation to come.
