#pragma once

#include "core/tagged_log.h"

// The engine binding's diagnostic prints; the bridge prints some of its calls under the same tag.
inline const TaggedLog ffiLog(QStringLiteral("[tavrik-ffi] "), TaggedLog::Output::printOnly);
