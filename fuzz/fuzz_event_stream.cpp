// The configuration event stream's body, in chunks the input chooses.
#include "fuzz_entry.h"

TAVRIK_FUZZ_TARGET(reader_checks::eventStream)
