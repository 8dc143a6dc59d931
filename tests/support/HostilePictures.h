// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile picture files built in memory: PNG chunks of any type, deflate
// data that inflates a thousandfold or ends early, and headers that claim
// pictures far larger than the data behind them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/PictureFiles.h"

// A chunk as a PNG file holds it: length, type, data, checksum.
Bytes Chunk(const char* type, const Bytes& data);
// `bytes` zeros deflated: a small block that inflates to `bytes`.
Bytes DeflatedZeros(std::size_t bytes);
// Deflate's stored blocks of zeros, left unfinished: image data that gives
// `bytes` raw bytes and then ends.
Bytes StoredZeros(std::size_t bytes);
// A side × side PNG (colour type 3 with a 2-entry palette) whose image data
// gives `raw` bytes and then ends.
Bytes ShortPng(std::uint32_t side, std::uint8_t depth, std::uint8_t colourType, bool interlaced, std::size_t raw);
// A JPEG header claiming 9900 x 9900, cut after its first scan header.
Bytes JpegHeaderAlone(JpegKind kind);
// The JPEG with an APP1 EXIF block (little- or big-endian) giving
// `orientation`, put after the start of image.
Bytes WithExifOrientation(const Bytes& jpeg, int orientation, bool bigEndian);
