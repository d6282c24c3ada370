// The routing policy's readers: the engine's status, the device's rules and the account's overlay.
#include "fuzz_entry.h"

TAVRIK_FUZZ_TARGET(reader_checks::policy)
