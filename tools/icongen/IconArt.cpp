// SPDX-License-Identifier: GPL-3.0-or-later
// The icon's motif at any size. Lengths are in icon units, 32 to the icon's
// width, the grid of the 32 x 32 resource icon; each size is sampled anew
// (4 x 4 samples a pixel), so the picture gains detail instead of blocks.
// The scalable picture carries the 256-pixel icon's detail.
#include "tools/icongen/IconArt.h"

#include <spng.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

namespace {

constexpr double kUnits = 32.0;
constexpr int kSamples = 4;

// The resource icon's colours.
constexpr std::uint32_t kBlack = 0x000000, kRed = 0xFF0000, kMaroon = 0x800000, kNavy = 0x000080;
constexpr std::uint32_t kTexture[] = {0x0000FF, 0x00FFFF, 0x008080, 0xFFFFFF, 0xC0C0C0, 0x00FFFF};

// The frame: a black band around the texture, its corners rounded off.
constexpr double kFrame = 1.0, kCorner = 1.6;
// The heart: its front face's centre across, its lobes' top and its width;
// it stands out towards the lower right, its side `depth` deep, then its shadow.
struct CHeart {
  double x, top, width, depth, shadow;
};
constexpr CHeart kHeart = {15.2, 2.6, 21.0, 2.6, 1.3};
// The face's height to its width: the outline below is 32 wide, 29 high.
constexpr double kHeartAspect = 29.0 / 32.0;
// Texture cells: one pixel, two from 256 pixels on; the texture repeats
// every quarter of the icon as a stereogram's does, at least every 5 cells.
constexpr int kRepeats = 4, kLeastRepeat = 5;
// The scalable picture's texture is the 256-pixel icon's, the largest drawn.
constexpr int kSvgTextureSize = 256;

// The heart's outline: x = 16 sin^3 t, y = 13 cos t - 5 cos 2t - 2 cos 3t -
// cos 4t (upwards), 32 wide and 29 high, placed and sized as `heart` says.
std::vector<std::pair<double, double>> HeartOutline(int points, const CHeart& heart) {
  const double scale = heart.width / 32.0;
  std::vector<std::pair<double, double>> outline;
  for (int i = 0; i < points; ++i) {
    const double t = 2.0 * std::numbers::pi * i / points;
    const double x = 16.0 * std::pow(std::sin(t), 3);
    const double y = 13.0 * std::cos(t) - 5.0 * std::cos(2 * t) - 2.0 * std::cos(3 * t) - std::cos(4 * t);
    // The lobes' top is at y = 12 (t near 0.8).
    outline.emplace_back(heart.x + x * scale, heart.top + (12.0 - y) * scale);
  }
  return outline;
}

// The heart at `size` pixels inside a frame `frame` units wide: as designed,
// unless it would come within a pixel of the frame (at 16 pixels), then
// shrunk about its middle and moved in until a pixel of texture shows all round.
CHeart HeartFor(int size, double frame) {
  const double margin = frame + kUnits / size;
  const double reach = kHeart.depth + kHeart.shadow;
  const double left = kHeart.x - kHeart.width / 2, width = kHeart.width + reach;
  const double top = kHeart.top, height = kHeart.width * kHeartAspect + reach;
  const double room = kUnits - 2 * margin;
  const double scale = std::min({1.0, room / width, room / height});
  auto place = [&](double from, double length) {
    const double scaled = length * scale;
    return std::clamp(from + (length - scaled) / 2, margin, kUnits - margin - scaled);
  };
  const double newLeft = place(left, width), newTop = place(top, height);
  return {newLeft + kHeart.width * scale / 2, newTop, kHeart.width * scale, kHeart.depth * scale, kHeart.shadow * scale};
}

struct CTexture {
  int m_nCell;    // pixels a cell
  int m_nRepeat;  // cells from one repeat to the next
};

CTexture TextureFor(int size) {
  const int cell = std::max(1, size / 128);
  return {cell, std::max(kLeastRepeat, size / kRepeats / cell)};
}

// The colour of a texture cell: a fixed hash of the cell and the size, so
// every build draws the same bytes and every size its own texture.
std::uint32_t CellColour(int size, int x, int y) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 0x9E3779B1u ^ (static_cast<std::uint32_t>(y) + 0x7F4A7C15u) * 0x85EBCA77u ^
                    static_cast<std::uint32_t>(size) * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return kTexture[h % std::size(kTexture)];
}

struct CLayers {
  int m_nGrid;                   // samples across
  std::vector<std::uint8_t> m_front, m_side, m_shadow;
};

// Which samples the heart covers: its front face, and the side and shadow it
// throws along the diagonal, by an even-odd fill of the outline row by row.
CLayers HeartLayers(int size, const CHeart& heart) {
  CLayers layers;
  const int n = size * kSamples;
  layers.m_nGrid = n;
  layers.m_front.assign(static_cast<std::size_t>(n) * n, 0);
  const double perUnit = n / kUnits;
  const auto outline = HeartOutline(720, heart);
  std::vector<double> crossings;
  for (int row = 0; row < n; ++row) {
    const double y = (row + 0.5) / perUnit;
    crossings.clear();
    for (std::size_t i = 0; i < outline.size(); ++i) {
      const auto [x0, y0] = outline[i];
      const auto [x1, y1] = outline[(i + 1) % outline.size()];
      if ((y0 <= y) != (y1 <= y)) crossings.push_back(x0 + (y - y0) * (x1 - x0) / (y1 - y0));
    }
    std::sort(crossings.begin(), crossings.end());
    for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
      const int from = std::max(0, static_cast<int>(std::ceil(crossings[i] * perUnit - 0.5)));
      const int to = std::min(n - 1, static_cast<int>(std::floor(crossings[i + 1] * perUnit - 0.5)));
      for (int col = from; col <= to; ++col) layers.m_front[static_cast<std::size_t>(row) * n + col] = 1;
    }
  }
  // A sample lies in the side when the front face covers a sample up to
  // `reach` steps up and to the left of it: one pass along each diagonal.
  auto extrude = [&](double units) {
    const int reach = static_cast<int>(std::lround(units * perUnit));
    std::vector<std::uint8_t> out(layers.m_front.size(), 0);
    for (int start = -(n - 1); start < n; ++start) {
      int last = -1 - reach;  // the step of the last covered sample
      for (int step = 0; step < n; ++step) {
        const int row = step, col = start + step;
        if (col < 0 || col >= n) continue;
        const std::size_t at = static_cast<std::size_t>(row) * n + col;
        if (layers.m_front[at]) last = step;
        if (step - last <= reach) out[at] = 1;
      }
    }
    return out;
  };
  layers.m_side = extrude(heart.depth);
  layers.m_shadow = extrude(heart.depth + heart.shadow);
  return layers;
}

// Inside the frame's rounded outline of radius `corner`?
bool InsideOutline(double x, double y, double corner) {
  const double cx = std::clamp(x, corner, kUnits - corner), cy = std::clamp(y, corner, kUnits - corner);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= corner * corner;
}

}  // namespace

const std::vector<int>& IconSizes() {
  static const std::vector<int> sizes = {16, 32, 48, 64, 128, 256};
  return sizes;
}

std::vector<std::uint8_t> DrawIcon(int size) {
  if (size < 16 || size > 1024) return {};
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4, 0);
  // The frame at least one pixel wide, the texture's cells whole pixels.
  const double frame = std::max(kFrame, kUnits / size);
  const CLayers layers = HeartLayers(size, HeartFor(size, frame));
  const int n = layers.m_nGrid;
  const double perUnit = n / kUnits;
  // Corners rounded by at least 3 pixels, so that the corner pixel is clear.
  const double corner = std::max(kCorner, 3 * kUnits / size);
  const CTexture texture = TextureFor(size);

  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      const std::uint32_t ground = CellColour(size, px / texture.m_nCell % texture.m_nRepeat, py / texture.m_nCell);
      double r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const int row = py * kSamples + sy, col = px * kSamples + sx;
          const double x = (col + 0.5) / perUnit, y = (row + 0.5) / perUnit;
          if (!InsideOutline(x, y, corner)) continue;
          const std::size_t at = static_cast<std::size_t>(row) * n + col;
          std::uint32_t colour = ground;
          if (x < frame || y < frame || x > kUnits - frame || y > kUnits - frame) colour = kBlack;
          else if (layers.m_front[at]) colour = kRed;
          else if (layers.m_side[at]) colour = kMaroon;
          else if (layers.m_shadow[at]) colour = kNavy;
          r += colour >> 16;
          g += (colour >> 8) & 0xFF;
          b += colour & 0xFF;
          a += 1;
        }
      }
      std::uint8_t* out = &rgba[(static_cast<std::size_t>(py) * size + px) * 4];
      if (a == 0) continue;
      out[0] = static_cast<std::uint8_t>(std::lround(r / a));
      out[1] = static_cast<std::uint8_t>(std::lround(g / a));
      out[2] = static_cast<std::uint8_t>(std::lround(b / a));
      out[3] = static_cast<std::uint8_t>(std::lround(a * 255.0 / (kSamples * kSamples)));
    }
  }
  return rgba;
}

namespace {

// Numbers for the SVG: three decimals at most (the texture's rows lie on
// eighths of a unit), no trailing zeros.
std::string SvgNumber(double value) {
  char number[64];
  std::snprintf(number, sizeof number, "%.3f", value);
  std::string text = number;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  if (text == "-0") text = "0";
  return text;
}

// The texture's cells, one path per colour, stroked a cell wide: each run of
// a colour along a row is one line through the cells' middle, reached by a
// move from the colour's last run. One repeat of the kSvgTextureSize-pixel
// icon's texture.
std::vector<std::string> TexturePaths(const CTexture& texture, double cell) {
  const int repeat = texture.m_nRepeat, rows = kSvgTextureSize / texture.m_nCell;
  std::vector<std::string> paths(std::size(kTexture));
  for (int y = 0; y < rows; ++y) {
    std::vector<int> penAt(std::size(kTexture), -1);  // the cell after each colour's last run in this row
    for (int x = 0; x < repeat;) {
      const std::uint32_t colour = CellColour(kSvgTextureSize, x, y);
      int run = 1;
      while (x + run < repeat && CellColour(kSvgTextureSize, x + run, y) == colour) ++run;
      const std::size_t index = static_cast<std::size_t>(std::find(std::begin(kTexture), std::end(kTexture), colour) - kTexture);
      std::string& path = paths[index];
      if (penAt[index] < 0)
        path += "M" + SvgNumber(x * cell) + " " + SvgNumber((y + 0.5) * cell);
      else if (x > penAt[index])
        path += "m" + SvgNumber((x - penAt[index]) * cell) + " 0";
      path += "h" + SvgNumber(run * cell);
      x += run;
      penAt[index] = x;
    }
  }
  return paths;
}

// The face swept `shift` units along the diagonal, as path data: the face at
// both ends and each edge's parallelogram, all wound one way so that the
// nonzero rule fills their union exactly.
std::string SweptHeart(const std::vector<std::pair<double, double>>& outline, double shift) {
  double area = 0;
  for (std::size_t i = 0; i < outline.size(); ++i) {
    const auto [x0, y0] = outline[i];
    const auto [x1, y1] = outline[(i + 1) % outline.size()];
    area += x0 * y1 - x1 * y0;
  }
  auto point = [](double x, double y) { return SvgNumber(x) + " " + SvgNumber(y); };
  std::string path;
  for (const double at : shift > 0 ? std::vector<double>{0.0, shift} : std::vector<double>{0.0}) {
    for (std::size_t i = 0; i < outline.size(); ++i)
      path += (i == 0 ? "M" : "L") + point(outline[i].first + at, outline[i].second + at);
    path += "Z";
  }
  for (std::size_t i = 0; shift > 0 && i < outline.size(); ++i) {
    const auto [x0, y0] = outline[i];
    const auto [x1, y1] = outline[(i + 1) % outline.size()];
    // The parallelogram p0 p1 p1+v p0+v winds as (p1 - p0) x v does.
    const bool sameWay = ((x1 - x0) * shift - (y1 - y0) * shift > 0) == (area > 0);
    const std::pair<double, double> second = sameWay ? std::pair{x1, y1} : std::pair{x0 + shift, y0 + shift};
    const std::pair<double, double> fourth = sameWay ? std::pair{x0 + shift, y0 + shift} : std::pair{x1, y1};
    path += "M" + point(x0, y0) + "L" + point(second.first, second.second) + "L" + point(x1 + shift, y1 + shift) +
            "L" + point(fourth.first, fourth.second) + "Z";
  }
  return path;
}

}  // namespace

std::string IconSvg() {
  // The texture's cells as the largest icon's, one repeat drawn once and
  // used again across the frame's inside: copies of shapes stay sharp
  // where a pattern's tile would be resampled.
  const CTexture texture = TextureFor(kSvgTextureSize);
  const double cell = kUnits * texture.m_nCell / kSvgTextureSize;
  const double tile = texture.m_nRepeat * cell;
  const std::vector<std::string> paths = TexturePaths(texture, cell);
  const std::string inside = "x=\"" + SvgNumber(kFrame) + "\" y=\"" + SvgNumber(kFrame) + "\" width=\"" +
                             SvgNumber(kUnits - 2 * kFrame) + "\" height=\"" + SvgNumber(kUnits - 2 * kFrame) + "\"";
  std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
      "width=\"256\" height=\"256\" viewBox=\"0 0 32 32\">\n"
      "<title>Olmaris</title>\n<defs>\n<clipPath id=\"inside\"><rect " + inside + "/></clipPath>\n"
      "<g id=\"texture\" fill=\"none\" stroke-width=\"" + SvgNumber(cell) + "\">\n";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (paths[i].empty()) continue;
    char colour[16];
    std::snprintf(colour, sizeof colour, "#%06X", static_cast<unsigned>(kTexture[i]));
    svg += std::string("<path stroke=\"") + colour + "\" d=\"" + paths[i] + "\"/>\n";
  }
  svg += "</g>\n</defs>\n";
  svg += "<rect width=\"32\" height=\"32\" rx=\"" + SvgNumber(kCorner) + "\" fill=\"#000000\"/>\n";
  svg += "<g clip-path=\"url(#inside)\">\n";
  for (double x = 0; x < kUnits; x += tile) svg += "<use xlink:href=\"#texture\" x=\"" + SvgNumber(x) + "\"/>\n";
  svg += "</g>\n";
  // The shadow, the side over it, the face on top: as DrawIcon's layers.
  const auto outline = HeartOutline(160, kHeart);
  svg += "<path fill=\"#000080\" d=\"" + SweptHeart(outline, kHeart.depth + kHeart.shadow) + "\"/>\n";
  svg += "<path fill=\"#800000\" d=\"" + SweptHeart(outline, kHeart.depth) + "\"/>\n";
  svg += "<path fill=\"#FF0000\" d=\"" + SweptHeart(outline, 0) + "\"/>\n</svg>\n";
  return svg;
}

bool EncodePng(const std::vector<std::uint8_t>& rgba, int width, int height, std::vector<std::uint8_t>& png,
               std::string& reason) {
  if (width <= 0 || height <= 0 || rgba.size() / 4 / static_cast<std::size_t>(width) != static_cast<std::size_t>(height)) {
    reason = "the picture's size does not match its pixels";
    return false;
  }
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  if (ctx == nullptr) {
    reason = "out of memory";
    return false;
  }
  spng_ihdr ihdr{};
  ihdr.width = static_cast<std::uint32_t>(width);
  ihdr.height = static_cast<std::uint32_t>(height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  int error = spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  if (error == 0) error = spng_set_ihdr(ctx, &ihdr);
  if (error == 0) error = spng_encode_image(ctx, rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  std::size_t length = 0;
  void* buffer = error == 0 ? spng_get_png_buffer(ctx, &length, &error) : nullptr;
  if (buffer != nullptr) {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    png.assign(bytes, bytes + length);
    std::free(buffer);
  }
  spng_ctx_free(ctx);
  if (error != 0) reason = spng_strerror(error);
  return error == 0;
}
