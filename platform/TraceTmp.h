/*
 * Prints timestamped labels to stderr when an environment variable is set.
 */
#pragma once
#include <cstdio>
#include <cstdlib>
#include <ctime>
inline void twbTrace(const char *what)
{
    /* Read once, at the first call; even an empty value enables it. */
    static const bool on = std::getenv("TWB_TRACE") != nullptr;
    if (!on)
        return;
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    std::fprintf(stderr, "TRACE %.1f %s\n", t.tv_sec * 1000.0 + t.tv_nsec / 1e6, what);
}
