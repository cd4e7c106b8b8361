// Temporary files that must not outlive an interrupted run: every one is
// created, renamed and removed under one lock, and a watcher thread removes
// the ones left when SIGINT, SIGTERM or SIGHUP arrives. No fixed limit.
#pragma once

#include <string>

namespace morvik_cli {

// Blocks the three signals in the calling thread (and so in every thread it
// starts later) and starts the watcher. Call once, before any other thread
// exists; later calls do nothing.
void WatchSignalsForTemporaries();

// mkstemp of pattern (ending in XXXXXX, replaced by the name made),
// registered for removal. Returns the descriptor, or -1 with errno set.
int CreateTemporary(std::string& pattern);

// Renames a registered temporary into place and forgets it; false with errno
// set when the rename fails (the temporary is then removed).
bool RenameTemporary(const std::string& temporary, const std::string& path);

// Removes a registered temporary and forgets it.
void RemoveTemporary(const std::string& temporary);

}  // namespace morvik_cli
