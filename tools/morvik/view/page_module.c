/*
 * The WebAssembly module of the view page: the core library and the
 * companion library as a standalone module (no JavaScript glue), so that the
 * page analyses a file dropped onto it with the very code of the native
 * build. The exported functions are listed in CMakeLists.txt beside this
 * file; this file only names the versions the page shows.
 */
#include "morvik.h"
#include "morvik_track.h"

int32_t MorvikPageVersions(void) { return MK_GetDllVer() * 1000 + MKT_GetVersion(); }
