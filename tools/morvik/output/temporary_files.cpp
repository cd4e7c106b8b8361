// The registry is a set of names under a mutex. Signals are taken by
// sigwait on a thread of their own rather than by a handler, so removing the
// files needs no async-signal-safe tricks: the watcher takes the lock (no
// file is then half created or half renamed), unlinks every name, and ends
// the process with the signal's default action.
#include "output/temporary_files.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

namespace morvik_cli {

namespace {

// Both live until the process ends (never destroyed at exit), so that a
// signal during exit still finds them.
std::mutex& RegistryLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

std::set<std::string>& Registry() {
    static std::set<std::string>* names = new std::set<std::string>;
    return *names;
}

sigset_t WatchedSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

// The keeping run's wake pipe ({-1, -1} when none) and the signal noted,
// under RegistryLock.
int gWake[2] = {-1, -1};
int gInterrupt = 0;

// Called with RegistryLock held; never returns.
[[noreturn]] void RemoveAllAndRaise(int signalNumber) {
    for (const std::string& name : Registry()) unlink(name.c_str());
    signal(signalNumber, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signalNumber);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(signalNumber);  // the default action ends the whole process
    _exit(128 + signalNumber);
}

[[noreturn]] void Watch(sigset_t set) {
    for (;;) {
        int signalNumber = 0;
        while (sigwait(&set, &signalNumber) != 0) {
        }
        RegistryLock().lock();  // held until the end: nothing new is created
        if (gWake[1] >= 0 && gInterrupt == 0) {
            // A live run finishes its output first, then ends by the signal.
            gInterrupt = signalNumber;
            const char byte = 1;
            while (write(gWake[1], &byte, 1) < 0 && errno == EINTR) {
            }
            RegistryLock().unlock();
            continue;
        }
        RemoveAllAndRaise(signalNumber);
    }
}

}  // namespace

void WatchSignalsForTemporaries() {
    static std::once_flag started;
    std::call_once(started, [] {
        sigset_t set = WatchedSignals();
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        std::thread(Watch, set).detach();
    });
}

int CreateTemporary(std::string& pattern) {
    std::lock_guard<std::mutex> hold(RegistryLock());
    const int fd = mkstemp(&pattern[0]);
    if (fd >= 0) {
        try {
            Registry().insert(pattern);
        } catch (...) {
            unlink(pattern.c_str());
            close(fd);
            errno = ENOMEM;
            return -1;
        }
    }
    return fd;
}

bool RenameTemporary(const std::string& temporary, const std::string& path) {
    std::lock_guard<std::mutex> hold(RegistryLock());
    const bool renamed = std::rename(temporary.c_str(), path.c_str()) == 0;
    const int savedErrno = errno;
    if (!renamed) unlink(temporary.c_str());
    Registry().erase(temporary);
    errno = savedErrno;
    return renamed;
}

int KeepOutputOnInterrupt() {
    std::lock_guard<std::mutex> hold(RegistryLock());
    if (gWake[0] < 0 && pipe2(gWake, O_CLOEXEC) != 0) {
        gWake[0] = gWake[1] = -1;
        return -1;
    }
    return gWake[0];
}

int InterruptSignal() {
    std::lock_guard<std::mutex> hold(RegistryLock());
    return gInterrupt;
}

void EndBySignal(int signalNumber) {
    RegistryLock().lock();
    RemoveAllAndRaise(signalNumber);
}

void RemoveTemporary(const std::string& temporary) {
    std::lock_guard<std::mutex> hold(RegistryLock());
    unlink(temporary.c_str());
    Registry().erase(temporary);
}

}  // namespace morvik_cli
