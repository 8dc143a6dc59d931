// SPDX-License-Identifier: GPL-3.0-or-later
// How the studio window words what the jobs say: a file's name, a job's
// reason without the path it starts with, a sentence.
#pragma once

#include <string>

// The last part of `path`, and everything before it.
std::string StudioBaseName(const std::string& path);
std::string StudioFolderOf(const std::string& path);

// A message for the window: a capital first letter and a full stop.
std::string StudioSentence(std::string text);

// The reason of a job's "PATH: REASON" line.
std::string StudioReasonOf(const std::string& path, const std::string& error);
