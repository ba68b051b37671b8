#include "splitjob.h"

// Implementation to come.
