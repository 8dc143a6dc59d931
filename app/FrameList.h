// SPDX-License-Identifier: GPL-3.0-or-later
// The frames of a batch: its inputs in natural order, folders opened into
// their pictures, a slice of them, and where each frame's output goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Natural order: runs of decimal digits compare by their value (frame2
// before frame10), everything else byte by byte. Equal values with other
// leading zeros ("7" and "007"), and nothing else, fall back to the plain
// byte order, so the order is total.
bool NaturalLess(std::string_view a, std::string_view b);

// Whether a folder's file is taken as a picture: a name ending in .bmp,
// .png, .jpg or .jpeg in any ASCII case. Other files are left out, and so
// are hidden ones (ExpandFrameOperands).
bool IsPictureFileName(std::string_view name);

// A slice of the sorted inputs, counted from 0, both ends included.
struct CFrameRange {
  std::int64_t m_nFirst = 0;
  std::int64_t m_nLast = 0;
};

// Reads "FIRST:LAST" (decimal digits only, FIRST ≤ LAST; a number past 64
// bits is the largest, as far past the end as any); false with a one-clause
// reason otherwise.
bool ParseFrameRange(std::string_view text, CFrameRange& range, std::string& reason);

// The inputs of a batch from its operands: a folder gives the pictures in
// it (IsPictureFileName; subfolders and names starting with a dot are not
// taken), any other operand is
// kept as it is named (a file that cannot be read fails as its frame).
// All of them together are sorted in natural order of their paths. False,
// with a one-line reason naming the folder, when a folder cannot be read
// or holds no picture.
bool ExpandFrameOperands(const std::vector<std::string>& operands, std::vector<std::string>& frames,
                         std::string& reason);

// Keeps only `range` of `frames`; a LAST past the end stops at the last
// frame, and a FIRST past the end leaves none.
void SliceFrames(std::vector<std::string>& frames, const CFrameRange& range);

// The name without its folder and without its last extension
// ("in/frame0007.png" → "frame0007"; a leading dot starts no extension).
std::string FrameBaseName(std::string_view path);

// Where a frame's output goes: DIR/<base name>.<extension>; no folder part
// when `outDir` is empty.
std::string FrameOutputPath(std::string_view outDir, std::string_view objectPath, std::string_view extension);

// The first pair of positions (first < second) whose paths are equal, in
// the order the later one comes; false when all differ.
bool FindDuplicatePath(const std::vector<std::string>& paths, std::size_t& first, std::size_t& second);

// One frame of a batch: the object it is made from and where it is written
// (empty when the batch writes no separate frames).
struct CFramePlan {
  std::string m_strObject;
  std::string m_strOutput;
  std::string m_strDepth;      // where the depth it was made of goes; empty for nowhere
  std::int64_t m_nNumber = 0;  // its place among all the batch's frames, counted from 0 before any slice
};

// The frames of a batch in one call, from its objects as
// ExpandFrameOperands gives them: `range` applied when given (SliceFrames;
// none left when it starts past the end), each output named in `outDir`
// with `extension` when `outDir` is not empty. False, with one line, when
// two frames would be written to one file ("OUT: two frames would be
// written to it (A and B)").
bool PlanFrames(const std::vector<std::string>& objects, const CFrameRange* range, std::string_view outDir,
                std::string_view extension, std::vector<CFramePlan>& frames, std::string& reason);

// The frames of a model's turntable, numbered 0 to count - 1 and named in
// messages as "MODEL, frame K", `range` applied when given; with `outDir`
// each written to DIR/<model's base name>-<K in four digits>.<extension>
// ("knot.stl" → "knot-0007.png"), so that slices made apart fit together.
std::vector<CFramePlan> PlanTurnFrames(std::string_view model, std::int64_t count, const CFrameRange* range,
                                       std::string_view outDir, std::string_view extension);

// Each frame's depth, as a PNG in `depthDir` under its output's base name
// ("out/frame0007.bmp" → "DIR/frame0007.png").
void PlanFrameDepths(std::vector<CFramePlan>& frames, std::string_view depthDir);
