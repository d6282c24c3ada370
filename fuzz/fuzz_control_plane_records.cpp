// A control-plane answer body, through every record reader.
#include "fuzz_entry.h"

TAVRIK_FUZZ_TARGET(reader_checks::controlPlaneRecords)
