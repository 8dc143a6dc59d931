// SPDX-License-Identifier: GPL-3.0-or-later
// The sentences the studio window shows, made from the jobs' one-line errors.
#pragma once

#include <string>

// A file's name without its folder, as the window names files.
std::string StudioBaseName(const std::string& path);

// A message for the window: a capital first letter and a full stop.
std::string StudioSentence(std::string text);

// The reason of a job's "PATH: REASON" line (the line itself when it names another file).
std::string StudioReasonOf(const std::string& path, const std::string& error);
