#pragma once
// A property that a fuzz target holds its code to: broken, it names the place and the condition
// on standard error and aborts, so that libFuzzer keeps the input that broke it.

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void Violated(const char *file, int line, const char *rule) {
    std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, rule);
    std::abort();
}

#define RULE(condition)                                                                            \
    do {                                                                                           \
        if (!(condition))                                                                          \
            Violated(__FILE__, __LINE__, #condition);                                              \
    } while (0)
