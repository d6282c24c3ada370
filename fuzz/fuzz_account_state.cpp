// What the account keeps between runs, read back at start and written again.
#include "fuzz_entry.h"

TAVRIK_FUZZ_TARGET(reader_checks::accountState)
