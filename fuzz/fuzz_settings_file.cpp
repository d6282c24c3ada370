// The settings store's file.
#include "fuzz_entry.h"

TAVRIK_FUZZ_TARGET(reader_checks::settingsFile)
