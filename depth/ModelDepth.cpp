// SPDX-License-Identifier: GPL-3.0-or-later
// The model turned into view space, fitted, drawn by the z-buffer and mapped to depth.
#include "depth/ModelDepth.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include "depth/ModelReader.h"
#include "depth/ZBuffer.h"
#include "framework/AfxThreads.h"

namespace {

struct CVector {
  double x = 0, y = 0, z = 0;
};

// The rotation that brings the up axis to +Y with the format's front toward +Z.
CVector Upright(EModelUp up, const CVector& p) {
  // Each case is a proper rotation, not a mirror image, so the model keeps its handedness. With +Z
  // up, (1, 2, 3) becomes (1, 3, -2): the old height 3 is now y.
  switch (up) {
    case EModelUp::kPlusX: return {-p.y, p.x, p.z};
    case EModelUp::kMinusX: return {p.y, -p.x, p.z};
    case EModelUp::kMinusY: return {p.x, -p.y, -p.z};
    case EModelUp::kPlusZ: return {p.x, p.z, -p.y};  // seen from −Y
    case EModelUp::kMinusZ: return {p.x, -p.z, p.y};
    case EModelUp::kPlusY:
    case EModelUp::kFormat: break;
  }
  return p;
}

// Starts inside out, so the first point added sets both corners. With no points the spans are
// minus infinity, which Fit treats like a span of zero.
struct CBox {
  CVector m_low{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                std::numeric_limits<double>::infinity()};
  CVector m_high{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                 -std::numeric_limits<double>::infinity()};
  void Add(const CVector& p) {
    m_low = {std::min(m_low.x, p.x), std::min(m_low.y, p.y), std::min(m_low.z, p.z)};
    m_high = {std::max(m_high.x, p.x), std::max(m_high.y, p.y), std::max(m_high.z, p.z)};
  }
  CVector Centre() const { return {(m_low.x + m_high.x) / 2, (m_low.y + m_high.y) / 2, (m_low.z + m_high.z) / 2}; }
};

EModelUp UpAxis(const CTriangleMesh& mesh, const CModelView& view) {
  // Resolves kFormat to a real axis, so Upright gets a named one from here.
  if (view.m_up != EModelUp::kFormat) return view.m_up;
  return mesh.m_bZUp ? EModelUp::kPlusZ : EModelUp::kPlusY;
}

CVector Corner(const CTriangleMesh& mesh, EModelUp up, std::size_t vertex) {
  const float* p = &mesh.m_positions[3 * vertex];
  return Upright(up, {p[0], p[1], p[2]});
}

// Every vertex upright about the centre of its box, then yawed and pitched.
std::vector<CVector> ViewSpace(const CTriangleMesh& mesh, const CModelView& view, double& sphereRadius) {
  const EModelUp up = UpAxis(mesh, view);
  const std::size_t count = mesh.m_positions.size() / 3;
  std::vector<CVector> points(count);
  CBox box;
  for (std::size_t i = 0; i < count; ++i) {
    points[i] = Corner(mesh, up, i);
    box.Add(points[i]);
  }
  const CVector centre = box.Centre();
  const double yaw = view.m_dYaw * std::numbers::pi / 180, pitch = view.m_dPitch * std::numbers::pi / 180;
  const double cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
  // The radius is taken about the box's centre before turning. Rotation keeps lengths, so it is
  // the same at every yaw and pitch, and a turntable's frames share one scale.
  sphereRadius = 0;
  for (CVector& p : points) {
    const CVector q{p.x - centre.x, p.y - centre.y, p.z - centre.z};
    sphereRadius = std::max(sphereRadius, std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z));
    // Yaw comes first and pitch uses the z it gives. At yaw 90 the front point (0, 0, 1) moves to
    // (1, 0, 0), the right; at pitch 90 the top (0, 1, 0) moves to (0, 0, 1), toward the viewer.
    const double x = cy * q.x + sy * q.z, z = -sy * q.x + cy * q.z;
    p = {x, cp * q.y - sp * z, sp * q.y + cp * z};
  }
  return points;
}

// Screen space: x right and y down in pixels, z from 0 (farthest) to 1.
bool Fit(const std::vector<CVector>& points, double sphereRadius, const CModelView& view, std::vector<float>& xyz) {
  CBox box;
  for (const CVector& p : points) box.Add(p);
  // The sphere's box can sit about the origin because ViewSpace has already moved the model's
  // centre there.
  if (view.m_bFitSphere) box = {{-sphereRadius, -sphereRadius, -sphereRadius}, {sphereRadius, sphereRadius, sphereRadius}};
  const double margin = FrameMargin(view.m_nWidth, view.m_nHeight);
  const double spanX = box.m_high.x - box.m_low.x, spanY = box.m_high.y - box.m_low.y;
  const double spanZ = box.m_high.z - box.m_low.z;
  // The tighter direction wins, so both fit. With 700 by 500 pixels inside the margins and spans
  // of 2 and 1, the scales are 350 and 500, and 350 is used. A span of zero sets no limit.
  const double scale = std::min(spanX > 0 ? (view.m_nWidth - 2 * margin) / spanX : HUGE_VAL,
                                spanY > 0 ? (view.m_nHeight - 2 * margin) / spanY : HUGE_VAL);
  // The scale is infinite when the model is a single point on screen or has no vertices, and not
  // positive when the margins use up the frame.
  if (!std::isfinite(scale) || !(scale > 0)) return false;
  const CVector centre = box.Centre();
  xyz.resize(points.size() * 3);
  for (std::size_t i = 0; i < points.size(); ++i) {
    xyz[3 * i] = static_cast<float>((points[i].x - centre.x) * scale + view.m_nWidth / 2.0);
    // Negated because view space has y up while rows count downward.
    xyz[3 * i + 1] = static_cast<float>(-(points[i].y - centre.y) * scale + view.m_nHeight / 2.0);
    // Depth is scaled by its own span, apart from the x and y scale. A model without depth lies
    // wholly at 1, the nearest.
    xyz[3 * i + 2] = static_cast<float>(spanZ > 0 ? (points[i].z - box.m_low.z) / spanZ : 1.0);
  }
  return true;
}

// The z-buffer as depth: the visible range (or the sphere's) over 0 ... 65535,
// times coverage; false when no sample is covered. Rows spread over threads.
bool MapDepth(const CZBuffer& buffer, bool wholeRange, std::int32_t threads, CDepthMap& depth) {
  const std::int32_t workers = ThreadCount(threads);
  // One slot per worker, so no lock is needed. The starting 1 and 0 lie at the opposite ends of
  // the depth range, so a worker that met no covered pixel does not affect the overall minimum and
  // maximum.
  std::vector<float> lows(std::size_t(workers), 1), highs(std::size_t(workers), 0);
  // char rather than bool, because std::vector<bool> packs its elements into shared words and
  // workers writing neighbouring slots would race.
  std::vector<char> seen(std::size_t(workers), 0);
  const std::size_t width = std::size_t(buffer.m_nWidth);
  std::atomic<std::int32_t> nextRow{0};
  RunOnThreads(workers, [&](std::int32_t worker) {
    float low = 1, high = 0;
    for (std::int32_t y; (y = nextRow.fetch_add(1)) < buffer.m_nHeight;)
      for (std::size_t i = std::size_t(y) * width; i < (std::size_t(y) + 1) * width; ++i)
        if (buffer.m_samples[i]) low = std::min(low, buffer.m_nearest[i]), high = std::max(high, buffer.m_nearest[i]);
    lows[std::size_t(worker)] = low, highs[std::size_t(worker)] = high, seen[std::size_t(worker)] = low <= high;
  });
  // A turntable's frame may show nothing (a card edge-on): it is background.
  if (std::none_of(seen.begin(), seen.end(), [](char s) { return s; })) return wholeRange;
  float low = *std::min_element(lows.begin(), lows.end()), high = *std::max_element(highs.begin(), highs.end());
  // A turntable keeps the sphere's full range, so the same depth gets the same level in every
  // frame instead of being stretched to what each one shows.
  if (wholeRange) low = 0, high = 1;
  const double range = high - low;
  // The first pass leaves the counter at or past the height; without the reset no row would be
  // drawn.
  nextRow = 0;
  RunOnThreads(workers, [&](std::int32_t) {
    for (std::int32_t y; (y = nextRow.fetch_add(1)) < buffer.m_nHeight;)
      for (std::size_t i = std::size_t(y) * width; i < (std::size_t(y) + 1) * width; ++i) {
        if (!buffer.m_samples[i]) continue;
        // A nearly flat range would divide by almost zero, so such a surface is put at the nearest
        // level. With low 0.25 and high 0.75, a depth of 0.5 gives level 0.5.
        const double level = range > 1e-6 ? (buffer.m_nearest[i] - low) / range : 1.0;
        // Each set bit is a covered sample. Level 0.5 with half the samples covered gives 65535 ×
        // 0.25, rounded to 16384, so edges fade toward 0.
        const double coverage = std::popcount(buffer.m_samples[i]) / double(kZBufferSamples);
        depth.m_depth[i] = static_cast<std::uint16_t>(std::lround(65535 * std::clamp(level, 0.0, 1.0) * coverage));
      }
  });
  return true;
}

}  // namespace

bool ParseModelUp(const std::string& text, EModelUp& up) {
  // Names match exactly, so "X" or "+y" is refused, and `up` is then left as it was.
  for (const auto& [name, value] : {std::pair{"x", EModelUp::kPlusX}, {"-x", EModelUp::kMinusX},
                                    {"y", EModelUp::kPlusY}, {"-y", EModelUp::kMinusY}, {"z", EModelUp::kPlusZ},
                                    {"-z", EModelUp::kMinusZ}})
    if (text == name) {
      up = value;
      return true;
    }
  return false;
}

bool RenderModelDepth(const CTriangleMesh& mesh, const CModelView& view, CDepthMap& depth, std::string& reason) {
  // Built aside and moved out only at the end, so the caller's map is unchanged on failure.
  CDepthMap frame;
  if (!frame.Allocate(view.m_nWidth, view.m_nHeight)) {
    reason = "a frame of " + std::to_string(view.m_nWidth) + "x" + std::to_string(view.m_nHeight) + " is too large";
    return false;
  }
  frame.m_nSourceBits = 16;
  double sphereRadius = 0;
  const std::vector<CVector> points = ViewSpace(mesh, view, sphereRadius);
  std::vector<float> xyz;
  CZBuffer buffer;
  if (!Fit(points, sphereRadius, view, xyz)) {
    reason = "nothing of it can be seen from the front";
    return false;
  }
  if (!DrawZBuffer(xyz, mesh.m_triangles, view.m_nWidth, view.m_nHeight, view.m_nThreads, buffer)) {
    reason = "a frame of " + std::to_string(view.m_nWidth) + "x" + std::to_string(view.m_nHeight) + " is too large";
    return false;
  }
  if (!MapDepth(buffer, view.m_bFitSphere, view.m_nThreads, frame)) {
    reason = "nothing of it can be seen from the front";
    return false;
  }
  depth = std::move(frame);
  return true;
}

// The view's yaw plays no part, since the test covers a whole turn. Vertices are only set upright,
// not turned.
bool ShowsOnATurn(const CTriangleMesh& mesh, const CModelView& view) {
  const EModelUp up = UpAxis(mesh, view);
  CBox box;
  for (std::size_t i = 0; i < mesh.m_positions.size() / 3; ++i) box.Add(Corner(mesh, up, i));
  const double size = std::max({box.m_high.x - box.m_low.x, box.m_high.y - box.m_low.y, box.m_high.z - box.m_low.z});
  const double pitch = view.m_dPitch * std::numbers::pi / 180;
  // Absolute values, here and on the normal below, let either side of a triangle count, whatever
  // its winding.
  const double cp = std::abs(std::cos(pitch)), sp = std::abs(std::sin(pitch));
  for (std::size_t t = 0; t + 2 < mesh.m_triangles.size(); t += 3) {
    const CVector a = Corner(mesh, up, mesh.m_triangles[t]), b = Corner(mesh, up, mesh.m_triangles[t + 1]),
                  c = Corner(mesh, up, mesh.m_triangles[t + 2]);
    const CVector u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - a.x, c.y - a.y, c.z - a.z};
    // The cross product of two edges: its direction is the triangle's normal and its length twice
    // the area.
    const CVector n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // The normal's largest component toward the viewer over all yaws: the
    // pitch's share of its vertical part and the rest of its horizontal part.
    const double facing = sp * std::abs(n.y) + cp * std::hypot(n.x, n.z);
    // Both limits are relative, so the model's units do not matter: at size 10 the length must
    // exceed 1e-10. A floor with normal (0, 1, 0) has facing 0 at pitch 0 and fails, but 0.5 at
    // pitch 30 and passes.
    if (length > 1e-12 * size * size && facing > 1e-9 * length) return true;
  }
  return false;
}
