// A stored tunnel configuration, read and written back in both forms.
#include "fuzz_entry.h"

TAVRIK_FUZZ_TARGET(reader_checks::tunnelConfig)
