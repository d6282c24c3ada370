#pragma once

#include "checks/reader_checks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// The two entry points of a libFuzzer target that runs one reader check. A violated property is
// reported and aborts, so libFuzzer keeps the input as a crash.
#define TAVRIK_FUZZ_TARGET(check)                                                                  \
    extern "C" int LLVMFuzzerInitialize(int*, char***) {                                           \
        reader_checks::prepareProcess();                                                           \
        return 0;                                                                                  \
    }                                                                                              \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {            \
        try {                                                                                      \
            check(QByteArrayView(data, static_cast<qsizetype>(size)));                             \
        } catch (const reader_checks::PropertyViolation& violation) {                              \
            std::fprintf(stderr, "property violated: %s\n", violation.what());                     \
            std::abort();                                                                          \
        }                                                                                          \
        return 0;                                                                                  \
    }
