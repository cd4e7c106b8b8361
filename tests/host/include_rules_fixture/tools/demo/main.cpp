// A fixture for check_include_rules.cmake: a tool sees the public headers only.
#include "morvik.h"
#include "interface/analyze.h"
