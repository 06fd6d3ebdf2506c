// Kept for test files that include it by this name: the harness of the
// whole routine is tests/support/conversion_harness.h, shared by the tests
// of every folder. New tests include that one.
#pragma once

#include "tests/support/conversion_harness.h"
