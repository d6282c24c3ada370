#pragma once

// The root container lives with the toolkit, where screens and widgets reach it; the shell's
// files and the tests name it here as well.
#include "toolkit/providers.h"
