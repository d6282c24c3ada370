// The stored speed-test history.
#include "fuzz_entry.h"

TAVRIK_FUZZ_TARGET(reader_checks::speedTestHistory)
