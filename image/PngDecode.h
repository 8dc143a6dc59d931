// SPDX-License-Identifier: GPL-3.0-or-later
// PNG files read with libspng: every bit depth and colour type, interlaced
// or not. Wrapped here once; the library's error text goes into the refusal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "image/ByteReader.h"
#include "image/Picture.h"
#include "image/PictureError.h"

// The colours as stored, alpha ignored; 16-bit samples cut to 8 bits. A
// palette picture keeps its table in m_palette. Rows are read one at a
// time into a picture that grows with them; chunks that cannot change a
// pixel (text, profiles, metadata) are passed over without being read into
// memory, and nothing past the end chunk is read.
bool ReadPng(CByteReader& reader, std::int64_t maxPixels, CPicture& picture, CPictureError& error);

// Brightness as depth, alpha (and tRNS transparency) composited on black;
// 16-bit files keep all 16 bits (m_nSourceBits = 16).
bool ReadPngDepth(CByteReader& reader, std::int64_t maxPixels, CDepthMap& depth, CPictureError& error);

// The same on a file in memory; `reason` is the refusal's text.
bool DecodePng(const std::uint8_t* data, std::size_t size, std::int64_t maxPixels, CPicture& picture,
               std::string& reason);
bool DecodePngDepth(const std::uint8_t* data, std::size_t size, std::int64_t maxPixels, CDepthMap& depth,
                    std::string& reason);
