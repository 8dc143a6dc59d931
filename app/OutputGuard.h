// SPDX-License-Identifier: GPL-3.0-or-later
// The mark a studio job leaves in its outputs, and the check that keeps a
// job from replacing an existing file that is no output of its own: a
// depth map or texture named by mistake where OUTPUT goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The text of the "Software" tEXt chunk of every studio PNG.
constexpr char kStudioSoftware[] = "Olmaris";

// The bytes of a studio BMP's two reserved file-header fields (bfReserved1
// and bfReserved2, at offset 6), which readers ignore.
constexpr std::uint8_t kStudioBmpMark[4] = {'O', 'l', 'm', 'S'};
constexpr std::size_t kBmpReservedOffset = 6;

// Puts the mark into a BMP file's reserved fields.
void MarkStudioBmp(std::vector<std::uint8_t>& file);

// Whether the first bytes of a file carry the mark: a BMP's reserved
// fields, or a PNG's Software chunk before its image data.
bool HasStudioMark(const std::uint8_t* head, std::size_t size);

// Whether a studio job may replace `path` without being told to: nothing
// is there (or nothing a write could replace: the write then fails with
// its own reason), it carries the mark, or it has the default output's name.
bool IsOwnOrNoOutput(const std::string& path);

// False, with one line, when `output` may not be replaced and `overwrite`
// is not given: `usage` names the job's operands ("--dots takes OBJECT
// [OUTPUT]"), the likely mistake.
bool CheckOutputReplaceable(const std::string& output, bool overwrite, const std::string& usage,
                            std::string& error);
