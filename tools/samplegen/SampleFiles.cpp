// Encoding the sample pictures as BMP files.
#include "tools/samplegen/SampleFiles.h"

#include <cstdint>
#include <functional>

#include "image/DibImage.h"
#include "tools/samplegen/SamplePictures.h"

namespace {

constexpr std::uint32_t kPelsPerMetre = 2835;  // 72 dots an inch

void Put16(std::uint8_t* p, std::uint32_t value) {
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(std::uint8_t* p, std::uint32_t value) {
  Put16(p, value & 0xFFFF);
  Put16(p + 2, value >> 16);
}

// pixel(x, y), y counted from the top, gives a colour-table index at 8 bits
// and 0xRRGGBB otherwise.
void Encode(CDibImage& image, std::int32_t width, std::int32_t height, std::int32_t bitCount,
            const std::vector<std::uint32_t>& palette,
            const std::function<std::uint32_t(std::int32_t, std::int32_t)>& pixel) {
  const std::int32_t paletteBytes = static_cast<std::int32_t>(palette.size()) * 4;
  const std::int32_t stride = static_cast<std::int32_t>(DibStride(width, bitCount));
  const std::int32_t head = kInfoHeaderSize + paletteBytes;

  image.m_nWidth = width;
  image.m_nHeight = height;
  image.m_nBitCount = bitCount;
  image.m_nDibSize = head + stride * height;
  image.m_pDib = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(image.m_nDibSize));
  std::uint8_t* dib = image.m_pDib.get();

  Put16(image.m_fileHeader + kBfType, kBmpSignature);
  Put32(image.m_fileHeader + kBfSize, static_cast<std::uint32_t>(image.m_nDibSize + kFileHeaderSize));
  Put32(image.m_fileHeader + 6, 0);  // both reserved words
  Put32(image.m_fileHeader + kBfOffBits, static_cast<std::uint32_t>(kFileHeaderSize + head));

  Put32(dib + kBiSize, kInfoHeaderSize);
  Put32(dib + kBiWidth, static_cast<std::uint32_t>(width));
  Put32(dib + kBiHeight, static_cast<std::uint32_t>(height));  // positive: bottom-up
  Put16(dib + kBiPlanes, 1);
  Put16(dib + kBiBitCount, static_cast<std::uint32_t>(bitCount));
  Put32(dib + kBiCompression, 0);
  Put32(dib + kBiSizeImage, static_cast<std::uint32_t>(stride * height));
  Put32(dib + 24, kPelsPerMetre);
  Put32(dib + 28, kPelsPerMetre);
  Put32(dib + kBiClrUsed, static_cast<std::uint32_t>(palette.size()));
  Put32(dib + 36, 0);  // every colour is important

  for (std::size_t i = 0; i < palette.size(); ++i) {
    std::uint8_t* entry = dib + kInfoHeaderSize + 4 * i;
    entry[0] = static_cast<std::uint8_t>(BlueOf(palette[i]));
    entry[1] = static_cast<std::uint8_t>(GreenOf(palette[i]));
    entry[2] = static_cast<std::uint8_t>(RedOf(palette[i]));
    entry[3] = 0;
  }

  for (std::int32_t y = 0; y < height; ++y) {
    std::uint8_t* row = image.StorageRow(height - 1 - y);
    for (std::int32_t x = 0; x < width; ++x) {
      const std::uint32_t c = pixel(x, y);
      switch (bitCount) {
        case 8:
          row[x] = static_cast<std::uint8_t>(c);
          break;
        case 16: {
          // 5-5-5, rounded to the nearest level; the top bit stays clear.
          auto five = [](std::int32_t v) { return static_cast<std::uint32_t>((v * 31 + 127) / 255); };
          Put16(row + 2 * x, five(RedOf(c)) << 10 | five(GreenOf(c)) << 5 | five(BlueOf(c)));
          break;
        }
        default: {
          std::uint8_t* q = row + x * (bitCount / 8);
          q[0] = static_cast<std::uint8_t>(BlueOf(c));
          q[1] = static_cast<std::uint8_t>(GreenOf(c));
          q[2] = static_cast<std::uint8_t>(RedOf(c));
          if (bitCount == 32) q[3] = 0;
          break;
        }
      }
    }
  }
}

void EncodeCanvas(CDibImage& image, const CCanvas& canvas, std::int32_t bitCount) {
  Encode(image, canvas.m_nWidth, canvas.m_nHeight, bitCount, {},
         [&](std::int32_t x, std::int32_t y) { return canvas.Get(x, y); });
}

std::uint32_t Grey(std::int32_t v) { return Rgb(v, v, v); }

// Greyscale at 8 bits goes through a ramp colour table, so index = brightness.
void EncodeGrey(CDibImage& image, const CGreyPicture& picture, std::int32_t bitCount) {
  std::vector<std::uint32_t> ramp;
  if (bitCount == 8) {
    for (std::int32_t i = 0; i < 256; ++i) ramp.push_back(Grey(i));
  }
  Encode(image, picture.m_nWidth, picture.m_nHeight, bitCount, ramp,
         [&](std::int32_t x, std::int32_t y) {
           const std::int32_t v = picture.m_values[static_cast<std::size_t>(y * picture.m_nWidth + x)];
           return bitCount == 8 ? static_cast<std::uint32_t>(v) : Grey(v);
         });
}

struct CSample {
  const char* m_pszFileName;
  std::function<void(CDibImage&)> m_make;
};

const std::vector<CSample>& Samples() {
  static const std::vector<CSample> samples = {
      {"MaskPanda.bmp", [](CDibImage& image) { EncodeCanvas(image, DrawMaskPanda(), 24); }},
      {"MaskDot.bmp",
       [](CDibImage& image) {
         const CIndexedPicture dots = DrawMaskDot();
         Encode(image, dots.m_canvas.m_nWidth, dots.m_canvas.m_nHeight, 8, dots.m_palette,
                [&](std::int32_t x, std::int32_t y) { return dots.m_canvas.Get(x, y); });
       }},
      {"MaskPatch.bmp", [](CDibImage& image) { EncodeCanvas(image, DrawMaskPatch(), 32); }},
      {"MaskWolf.bmp", [](CDibImage& image) { EncodeCanvas(image, DrawMaskWolf(), 16); }},
      {"ObjHeart.bmp", [](CDibImage& image) { EncodeGrey(image, DrawObjHeart(), 24); }},
      {"ObjEllipse.bmp", [](CDibImage& image) { EncodeGrey(image, DrawObjEllipse(), 8); }},
      {"ObjMan.bmp", [](CDibImage& image) { EncodeGrey(image, DrawObjMan(), 8); }},
      {"ObjTovu.bmp", [](CDibImage& image) { EncodeGrey(image, DrawObjTovu(), 24); }},
  };
  return samples;
}

}  // namespace

const std::vector<std::string>& SampleFileNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    for (const CSample& sample : Samples()) list.emplace_back(sample.m_pszFileName);
    return list;
  }();
  return names;
}

bool MakeSample(const std::string& fileName, CDibImage& image) {
  for (const CSample& sample : Samples()) {
    if (fileName == sample.m_pszFileName) {
      sample.m_make(image);
      return true;
    }
  }
  return false;
}

void WriteSamples(const std::string& directory) {
  for (const std::string& name : SampleFileNames()) {
    CDibImage image;
    MakeSample(name, image);
    image.WriteFile(directory + "/" + name);
  }
}
