// SPDX-License-Identifier: GPL-3.0-or-later
// Writing studio pictures to memory, PNG and BMP, on several threads. The
// bytes never depend on the thread count.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image/OrderedBands.h"
#include "image/Picture.h"

// The deflate level EncodePng takes for -1, with unfiltered rows: about
// twice the time of writing the same pixels as BMP (bench/CodecBench.cpp).
constexpr int kFastPngLevel = 1;

// An 8-bit RGB PNG, or an 8-bit palette PNG when picture.m_palette is
// non-empty, has at most 256 entries and holds every pixel's colour.
// level: -1 for the fast default, or 0 (stored) to 9 (smallest). A
// non-empty `software` goes into a tEXt chunk "Software" before the pixels.
// False, with a short reason, for an empty picture, a bad level or a
// library error. threads: as many threads at most, 0 for one per processor.
bool EncodePng(const CPicture& picture, int level, std::vector<std::uint8_t>& file, std::string& reason,
               const std::string& software = {}, std::int32_t threads = 0);

// A 16-bit greyscale PNG of a depth map: 0 black, 65535 white. level as
// for EncodePng (the fast default filters nothing). False, with a short
// reason, for an empty map, a bad level or a library error.
bool EncodeDepthPng(const CDepthMap& depth, int level, std::vector<std::uint8_t>& file, std::string& reason,
                    const std::string& software = {}, std::int32_t threads = 0);

// A bottom-up BMP with a 40-byte header: 8 bits with the palette under the
// same condition as EncodePng, else 24 bits. False for an empty picture or
// one too large for a BMP file the classic reader takes (2^31 - 1 bytes).
bool EncodeBmpPicture(const CPicture& picture, std::vector<std::uint8_t>& file, std::int32_t threads = 0);

// The same files handed to `sink` piece by piece, in order, as the threads
// make them: writing overlaps encoding. False, with a short reason, also
// when the sink refuses a piece.
bool WritePngPicture(const CPicture& picture, int level, const ByteSink& sink, std::string& reason,
                     const std::string& software = {}, std::int32_t threads = 0);
bool WriteBmpPicture(const CPicture& picture, const ByteSink& sink, std::string& reason, std::int32_t threads = 0);

// The RGB PNG that WritePngPicture makes of a width × height picture with no
// palette, its rows (3 × width bytes) put at `to` by row(y, to): called from
// several threads at once, for any row in any order, some rows more than once.
bool WriteRgbPng(std::int32_t width, std::int32_t height, int level,
                 const std::function<void(std::uint32_t y, std::uint8_t* to)>& row, const ByteSink& sink,
                 std::string& reason, const std::string& software = {}, std::int32_t threads = 0);

// Each pixel's index in picture.m_palette (its first entry of that colour),
// or false when the picture has no palette of at most 256 entries or a
// colour is missing from it.
bool PaletteIndices(const CPicture& picture, std::vector<std::uint8_t>& indices, std::int32_t threads = 0);
