// SPDX-License-Identifier: GPL-3.0-or-later
// Seeds of the video reader's fuzz target: small films of each container
// and codec the libraries make, whole and cut short.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> VideoReaderSeeds();
