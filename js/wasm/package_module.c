/*
 * The WebAssembly module of the npm package: the core library and the
 * companion library as one standalone module (no JavaScript glue), loaded
 * by the package's own small loader (js/lib/engine.js). The exported
 * functions are listed in js/CMakeLists.txt; this file only names the
 * versions the package reports.
 */
#include "morvik.h"
#include "morvik_track.h"

int32_t MorvikPackageVersions(void) { return MK_GetDllVer() * 1000 + MKT_GetVersion(); }
