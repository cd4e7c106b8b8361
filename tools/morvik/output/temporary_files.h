// Temporary files that must not outlive an interrupted run: every one is
// created, renamed and removed under one lock, and a watcher thread removes
// the ones left when SIGINT, SIGTERM or SIGHUP arrives (unless a live run
// keeps its output: then the first signal only wakes it). No fixed limit.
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

// A run whose output is worth keeping when interrupted (a live input that
// only a signal can end): while it is registered, the first SIGINT, SIGTERM
// or SIGHUP removes nothing; it is noted and the descriptor returned here
// becomes readable, so that the run can finish its output and then call
// EndBySignal. A second signal ends the process as usual. -1 (with errno)
// when the descriptor cannot be made.
int KeepOutputOnInterrupt();

// The signal noted while keeping, or 0.
int InterruptSignal();

// Removes the temporaries still registered and ends the process with the
// signal's default action (so the shell sees 130, 143 or 129).
[[noreturn]] void EndBySignal(int signalNumber);

}  // namespace morvik_cli
