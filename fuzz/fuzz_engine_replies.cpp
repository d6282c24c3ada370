// The engine's statistics text and probe replies.
#include "fuzz_entry.h"

TAVRIK_FUZZ_TARGET(reader_checks::engineReplies)
