// SPDX-License-Identifier: GPL-3.0-or-later
// The straightforward reveal of the separations, the yardstick for the fast
// one: every window's cost summed anew from the pixels for every pixel and
// separation, every path along the row followed in plain integers, on one
// thread, the choices written out pixel by pixel as RevealSeparations
// describes them.
#pragma once

#include <vector>

#include "image/Picture.h"

// RevealSeparations of a whole picture with a repeat of 8 to 4096 pixels.
std::vector<float> ReferenceRevealSeparations(const CPicture& picture, double repeat, bool crossEyed);
