#pragma once

#include "core/tagged_log.h"

// The account component's diagnostic prints (the provider, its session store and configuration
// feed), which never go to the client log.
inline const TaggedLog accountPrint(QStringLiteral("[account] "), TaggedLog::Output::printOnly);
