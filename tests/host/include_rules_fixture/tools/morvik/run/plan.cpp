// A fixture for check_include_rules.cmake: no include climbs with "..", and
// the tool's rooms never include its commands.
#include "../input/sound_file.h"
#include "commands/pitch.h"
#include "run/plan.h"
