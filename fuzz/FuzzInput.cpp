// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz/FuzzInput.h"

#include <cstdio>
#include <cstdlib>

void BreakFuzzRule(const char* target, const char* rule) {
  std::fprintf(stderr, "fuzz %s: broken rule: %s\n", target, rule);
  std::abort();
}
