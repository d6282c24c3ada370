// An answer of the account services, the stored brand cache, colour and version texts.
#include "fuzz_entry.h"

TAVRIK_FUZZ_TARGET(reader_checks::accountServices)
