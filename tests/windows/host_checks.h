/*
 * What the Windows test hosts share: the tally of their checks and the
 * lookup of an exported function by its undecorated name, which ends the
 * host (exit code 2) when the DLL lacks it.
 */
#ifndef MORVIK_HOST_CHECKS_H
#define MORVIK_HOST_CHECKS_H

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

static long passed, failed;

static void Expect(int ok, const char *what) {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        fprintf(stderr, "FAILED: %s\n", what);
    }
}

/* Through void (*)(void), the generic function pointer type of C. */
typedef void (*AnyFunction)(void);

static AnyFunction Lookup(HMODULE dll, const char *name) {
    AnyFunction p = (AnyFunction)GetProcAddress(dll, name);
    if (!p) {
        char path[MAX_PATH] = "the DLL";
        GetModuleFileNameA(dll, path, MAX_PATH);
        fprintf(stderr, "%s exports no %s\n", path, name);
        exit(2);
    }
    return p;
}

#endif
