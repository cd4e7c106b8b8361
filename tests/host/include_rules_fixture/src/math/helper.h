// A fixture for check_include_rules.cmake: math may not include the engine.
#pragma once
#include <cstdint>
#include "engine/engine.h"
