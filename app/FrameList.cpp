// SPDX-License-Identifier: GPL-3.0-or-later
// The frames of a batch.
#include "app/FrameList.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <numeric>

#include "framework/AfxDirectory.h"
#include "framework/AfxString.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// -1, 0 or 1 as a sorts before, with or after b when digit runs count by value.
int NaturalCompare(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      while (i < a.size() && a[i] == '0') ++i;
      while (j < b.size() && b[j] == '0') ++j;
      std::size_t endA = i, endB = j;
      while (endA < a.size() && IsDigit(a[endA])) ++endA;
      while (endB < b.size() && IsDigit(b[endB])) ++endB;
      // Without leading zeros, a longer run is a larger number.
      if (endA - i != endB - j) return endA - i < endB - j ? -1 : 1;
      const int digits = a.substr(i, endA - i).compare(b.substr(j, endB - j));
      if (digits != 0) return digits < 0 ? -1 : 1;
      i = endA;
      j = endB;
      continue;
    }
    const auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
    if (ca != cb) return ca < cb ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

// A frame number from its decimal digits, numbers past 64 bits held at the
// largest (no batch has that many frames); false when empty or not all digits.
bool ParseCount(std::string_view text, std::int64_t& value) {
  if (text.empty()) return false;
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
  value = 0;
  for (char c : text) {
    if (!IsDigit(c)) return false;
    const int digit = c - '0';
    value = value > (kMost - digit) / 10 ? kMost : value * 10 + digit;
  }
  return true;
}

// The text in single quotes, built a piece at a time: GCC 12 at -O3 warns
// falsely of overlapping copies in "'" + std::string(text).
std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.push_back('\'');
  quoted.append(text.data(), text.size());
  quoted.push_back('\'');
  return quoted;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  return (std::filesystem::path(folder) / name).string();
}

}  // namespace

bool NaturalLess(std::string_view a, std::string_view b) {
  const int order = NaturalCompare(a, b);
  return order != 0 ? order < 0 : a < b;
}

bool IsPictureFileName(std::string_view name) {
  for (std::string_view extension : {".bmp", ".png", ".jpg", ".jpeg"})
    if (name.size() > extension.size() && AfxEndsWithNoCase(name, extension)) return true;
  return false;
}

bool ParseFrameRange(std::string_view text, CFrameRange& range, std::string& reason) {
  const std::size_t colon = text.find(':');
  CFrameRange parsed;
  if (colon == std::string_view::npos || !ParseCount(text.substr(0, colon), parsed.m_nFirst) ||
      !ParseCount(text.substr(colon + 1), parsed.m_nLast)) {
    reason = Quoted(text) + " is not FIRST:LAST (two frame numbers counted from 0)";
    return false;
  }
  if (parsed.m_nFirst > parsed.m_nLast) {
    reason = Quoted(text) + " ends before it starts";
    return false;
  }
  range = parsed;
  return true;
}

bool ExpandFrameOperands(const std::vector<std::string>& operands, std::vector<std::string>& frames,
                         std::string& reason) {
  std::vector<std::string> found;
  for (const std::string& operand : operands) {
    if (AfxGetPathKind(operand) != PathKind::directory) {
      found.push_back(operand);
      continue;
    }
    std::vector<std::string> names;
    CFileException error;
    if (!AfxListFiles(operand, names, &error)) {
      reason = operand + ": the folder cannot be read (" + AfxShortReason(error.m_nOsError) + ")";
      return false;
    }
    const std::size_t before = found.size();
    // Hidden files are left out, as shells and file managers leave them.
    for (const std::string& name : names)
      if (name[0] != '.' && IsPictureFileName(name)) found.push_back(JoinPath(operand, name));
    if (found.size() == before) {
      reason = operand + ": the folder holds no picture (.bmp, .png, .jpg or .jpeg)";
      return false;
    }
  }
  std::stable_sort(found.begin(), found.end(), NaturalLess);
  frames = std::move(found);
  return true;
}

namespace {

// The frames `range` keeps of `count`: from `first` up to before `end`.
void SliceBounds(std::int64_t count, const CFrameRange& range, std::int64_t& first, std::int64_t& end) {
  first = std::clamp<std::int64_t>(range.m_nFirst, 0, count);
  end = std::max(first, std::min(range.m_nLast, count - 1) + 1);
}

}  // namespace

void SliceFrames(std::vector<std::string>& frames, const CFrameRange& range) {
  std::int64_t first = 0, end = 0;
  SliceBounds(static_cast<std::int64_t>(frames.size()), range, first, end);
  frames.erase(frames.begin() + end, frames.end());
  frames.erase(frames.begin(), frames.begin() + first);
}

std::string FrameBaseName(std::string_view path) { return std::filesystem::path(path).stem().string(); }

std::string FrameOutputPath(std::string_view outDir, std::string_view objectPath, std::string_view extension) {
  return JoinPath(outDir, FrameBaseName(objectPath) + "." + std::string(extension));
}

bool FindDuplicatePath(const std::vector<std::string>& paths, std::size_t& first, std::size_t& second) {
  std::vector<std::size_t> order(paths.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return paths[a] < paths[b]; });
  bool found = false;
  for (std::size_t k = 1; k < order.size(); ++k) {
    // Within a run of equal paths the positions ascend: the run's first two are its earliest pair.
    if (paths[order[k]] != paths[order[k - 1]] || (k >= 2 && paths[order[k - 2]] == paths[order[k]])) continue;
    if (!found || order[k] < second) {
      first = order[k - 1];
      second = order[k];
      found = true;
    }
  }
  return found;
}

bool PlanFrames(const std::vector<std::string>& objects, const CFrameRange* range, std::string_view outDir,
                std::string_view extension, std::vector<CFramePlan>& frames, std::string& reason) {
  std::int64_t start = 0, end = static_cast<std::int64_t>(objects.size());
  if (range != nullptr) SliceBounds(end, *range, start, end);
  std::vector<std::string> sliced(objects.begin() + start, objects.begin() + end);
  std::vector<std::string> outputs(sliced.size());
  if (!outDir.empty()) {
    for (std::size_t i = 0; i < sliced.size(); ++i) outputs[i] = FrameOutputPath(outDir, sliced[i], extension);
    std::size_t first = 0, second = 0;
    if (FindDuplicatePath(outputs, first, second)) {
      reason = outputs[second] + ": two frames would be written to it (" + sliced[first] + " and " + sliced[second] + ")";
      return false;
    }
  }
  std::vector<CFramePlan> planned(sliced.size());
  for (std::size_t i = 0; i < sliced.size(); ++i)
    planned[i] = {std::move(sliced[i]), std::move(outputs[i]), {}, start + static_cast<std::int64_t>(i)};
  frames = std::move(planned);
  return true;
}

std::vector<CFramePlan> PlanTurnFrames(std::string_view model, std::int64_t count, const CFrameRange* range,
                                       std::string_view outDir, std::string_view extension) {
  std::int64_t first = 0, end = count;
  if (range != nullptr) SliceBounds(count, *range, first, end);
  const std::string base = FrameBaseName(model);
  std::vector<CFramePlan> frames;
  for (std::int64_t k = first; k < end; ++k) {
    CFramePlan frame;
    frame.m_strObject = std::string(model) + ", frame " + std::to_string(k);
    if (!outDir.empty()) {
      char number[24];
      std::snprintf(number, sizeof number, "-%04lld.", static_cast<long long>(k));
      frame.m_strOutput = JoinPath(outDir, base + number + std::string(extension));
    }
    frame.m_nNumber = k;
    frames.push_back(std::move(frame));
  }
  return frames;
}

void PlanFrameDepths(std::vector<CFramePlan>& frames, std::string_view depthDir) {
  for (CFramePlan& frame : frames) frame.m_strDepth = FrameOutputPath(depthDir, frame.m_strOutput, "png");
}
