// SPDX-License-Identifier: GPL-3.0-or-later
// Red-cyan anaglyphs from two views, plain, by least squares or in grey.
#include "stereo/Anaglyph.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

// Dubois' least-squares projections for red-cyan glasses, on linear light:
// each row gives one output channel from red, green and blue of a view.
constexpr double kDuboisLeft[3][3] = {{0.437, 0.449, 0.164}, {-0.062, -0.062, -0.024}, {-0.048, -0.050, -0.017}};
constexpr double kDuboisRight[3][3] = {{-0.011, -0.032, -0.007}, {0.377, 0.761, 0.009}, {-0.026, -0.093, 1.234}};
constexpr int kCoefficientBits = 14;

// sRGB levels to linear light in 1/65535 and back, and the projections in fixed point.
struct CDuboisTables {
  std::array<std::int32_t, 256> m_linear{};
  std::vector<std::uint8_t> m_level = std::vector<std::uint8_t>(65536);
  std::int32_t m_left[3][3]{};
  std::int32_t m_right[3][3]{};

  CDuboisTables() {
    for (int v = 0; v < 256; ++v) {
      const double c = v / 255.0;
      const double linear = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
      m_linear[std::size_t(v)] = static_cast<std::int32_t>(std::lround(linear * 65535));
    }
    for (int v = 0; v < 65536; ++v) {
      const double linear = v / 65535.0;
      const double c = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
      m_level[std::size_t(v)] = static_cast<std::uint8_t>(std::lround(std::clamp(c, 0.0, 1.0) * 255));
    }
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        m_left[r][c] = static_cast<std::int32_t>(std::lround(std::ldexp(kDuboisLeft[r][c], kCoefficientBits)));
        m_right[r][c] = static_cast<std::int32_t>(std::lround(std::ldexp(kDuboisRight[r][c], kCoefficientBits)));
      }
  }
};

const CDuboisTables& DuboisTables() {
  static const CDuboisTables tables;
  return tables;
}

// Brightness with the weights of television (ITU-R BT.601), on the levels as stored.
std::uint8_t Luma(const std::uint8_t* rgb) {
  return static_cast<std::uint8_t>((299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2] + 500) / 1000);
}

void DuboisRow(const std::uint8_t* left, const std::uint8_t* right, std::int32_t width, std::uint8_t* out) {
  const CDuboisTables& t = DuboisTables();
  for (std::size_t i = 0; i < std::size_t(width) * 3; i += 3) {
    const std::int32_t l[3] = {t.m_linear[left[i]], t.m_linear[left[i + 1]], t.m_linear[left[i + 2]]};
    const std::int32_t r[3] = {t.m_linear[right[i]], t.m_linear[right[i + 1]], t.m_linear[right[i + 2]]};
    for (int c = 0; c < 3; ++c) {
      // At most 1.3 × 65535 × 2^14 in size: within 32 bits.
      std::int32_t sum = 1 << (kCoefficientBits - 1);
      for (int k = 0; k < 3; ++k) sum += t.m_left[c][k] * l[k] + t.m_right[c][k] * r[k];
      out[i + std::size_t(c)] = t.m_level[std::size_t(std::clamp(sum >> kCoefficientBits, 0, 65535))];
    }
  }
}

}  // namespace

bool AnaglyphColoursFromName(std::string_view name, EAnaglyphColours& colours) {
  if (name == "plain") colours = EAnaglyphColours::kPlain;
  else if (name == "dubois") colours = EAnaglyphColours::kDubois;
  else if (name == "grey") colours = EAnaglyphColours::kGrey;
  else return false;
  return true;
}

void MakeAnaglyphRow(const std::uint8_t* left, const std::uint8_t* right, std::int32_t width,
                     EAnaglyphColours colours, std::uint8_t* out) {
  switch (colours) {
    case EAnaglyphColours::kPlain:
      for (std::size_t i = 0; i < std::size_t(width) * 3; i += 3) {
        out[i] = left[i];
        out[i + 1] = right[i + 1];
        out[i + 2] = right[i + 2];
      }
      break;
    case EAnaglyphColours::kGrey:
      for (std::size_t i = 0; i < std::size_t(width) * 3; i += 3) {
        out[i] = Luma(left + i);
        out[i + 1] = out[i + 2] = Luma(right + i);
      }
      break;
    case EAnaglyphColours::kDubois:
      DuboisRow(left, right, width, out);
      break;
  }
}

bool RenderAnaglyph(const CPicture& picture, const CDepthMap& depth, const CViewOptions& options,
                    EAnaglyphColours colours, CPicture& output, std::string& error) {
  CViewSynthesizer views;
  if (!views.Prepare(picture, depth, options, {kLeftEye, kRightEye}, error)) return false;
  CPicture result;
  if (!result.Allocate(views.Width(), views.Height())) {
    error = "the anaglyph is too large to hold";
    return false;
  }
  const std::size_t rowBytes = std::size_t(views.Width()) * 3;
  const auto row = [&](std::int32_t y, CViewRowBuffers& buffers) {
    buffers.m_compose.resize(rowBytes * 2);
    std::uint8_t* left = buffers.m_compose.data();
    std::uint8_t* right = left + rowBytes;
    views.RenderRow(0, y, buffers, left);
    views.RenderRow(1, y, buffers, right);
    MakeAnaglyphRow(left, right, views.Width(), colours, result.Row(y));
  };
  const std::int64_t width = views.Width();
  if (!ForEachViewRow(options, views.Height(), 2 * width, width * (kViewRowBytesPerPixel + 6), row, error))
    return false;
  output = std::move(result);
  return true;
}
