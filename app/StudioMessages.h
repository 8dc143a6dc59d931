// SPDX-License-Identifier: GPL-3.0-or-later
// The words of studio jobs' messages about files and folders, each one
// line as "NAME: what is wrong (detail)", lower case after the colon.
#pragma once

#include <string>

class CFileException;

// Why writing `path` failed with `reason`: a missing folder, or a symbolic
// link into one, is named as the cause rather than "no such file".
std::string WriteFailureLine(const std::string& path, const std::string& reason);

// Why the output folder `folder` could not be made, from the error of the
// component that failed: "f/sub: cannot make this folder (f is a file)".
std::string FolderNotMadeLine(const std::string& folder, const CFileException& error);
