// SPDX-License-Identifier: GPL-3.0-or-later
// JPEG files read with libjpeg-turbo's libjpeg interface, a scanline at a
// time from a stream. Wrapped here once; the library's error text goes into
// the refusal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "image/ByteReader.h"
#include "image/Picture.h"
#include "image/PictureError.h"

// Grey, colour and CMYK files as RGB, turned as the EXIF Orientation says
// (as viewers show the photo). Any warning of the library (data that ends
// early, a damaged stream) refuses the file rather than giving a picture
// with made-up parts. Rows go into a picture that grows with them; a file
// of several scans, whose coefficients the library holds whole, must hold
// at least its first scan's bytes before they are allocated.
bool ReadJpeg(CByteReader& reader, std::int64_t maxPixels, CPicture& picture, CPictureError& error);
// Brightness as depth (DepthOfRgb8), without the colours being held whole.
bool ReadJpegDepth(CByteReader& reader, std::int64_t maxPixels, CDepthMap& depth, CPictureError& error);

// ReadJpeg on a file in memory; `reason` is the refusal's text.
bool DecodeJpeg(const std::uint8_t* data, std::size_t size, std::int64_t maxPixels, CPicture& picture,
                std::string& reason);
