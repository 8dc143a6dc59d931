// SPDX-License-Identifier: GPL-3.0-or-later
// The views of a scene from a picture and its depth (depth-image-based
// rendering): stereo pairs, anaglyphs and wiggle animations start here.
//
// Each pixel moves horizontally by its share of the disparity. Black is the
// screen plane (no disparity) and white comes out of the screen with the
// largest disparity, crossed: for parallel viewing a near point's image in
// the left view lies right of its image in the right view. A view at
// position t (-1 the left eye, 0 the picture itself, 1 the right eye) moves
// each pixel by -t / 2 of its disparity, so the two eyes share it equally.
//
// The rows are warped forward in the order that lets nearer points hide
// farther ones (a painter's order: where two points meet, the one processed
// later is the nearer). Neighbouring pixels stay joined as a surface while
// they land less than two pixels apart; wider gaps open where a farther
// surface comes out from behind a nearer one. What no surface reaches there
// is filled from the farther side: its own pixels in the picture, mirrored
// at its edge, never the nearer one's edge stretched. Within a run of
// one disparity a view takes the nearest source pixel, an exact copy, so
// flat areas stay sharp; where the disparity changes the colours are
// interpolated, so that slopes move smoothly instead of in steps.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image/Picture.h"

struct CViewOptions {
  // The disparity between the nearest and the farthest depth, % of the
  // picture's width; 3 % is the usual limit of comfortable viewing.
  double m_dParallaxPercent = 3;
  // Where the screen plane (no disparity) lies in the depth range, % from
  // black: 0 keeps everything at or before the screen, 100 behind it.
  double m_dScreenPercent = 0;
  bool m_bInvert = false;          // black nearest
  std::int32_t m_nThreads = 0;     // 0: one per core
  // When set, every worker asks it before each row; once it holds true the
  // render fails with "cancelled", leaving the output untouched.
  const std::atomic<bool>* m_pStop = nullptr;

  bool operator==(const CViewOptions&) const = default;
};

// Limits of the options, for callers that check them first.
constexpr double kMinParallaxPercent = 0.1;
constexpr double kMaxParallaxPercent = 10;
constexpr double kMinScreenPercent = 0;
constexpr double kMaxScreenPercent = 100;
// The widest picture a view may have: its positions, in 1/256 pixel, stay within 32 bits.
constexpr std::int32_t kMaxViewWidth = std::int32_t{1} << 22;

// Positions of the left and the right eye.
constexpr double kLeftEye = -1;
constexpr double kRightEye = 1;

// Where view `index` of `count` (2 or more) lies: evenly from the left eye to the right.
double ViewPosition(std::int32_t index, std::int32_t count);

// Where neighbours of a row tore apart in a view: the view pixels between
// them, and the farther of the two, whose surface fills them.
struct CViewTear {
  std::int64_t m_nFirst = 0;       // the first view pixel between them
  std::int64_t m_nEnd = 0;         // the one after the last
  std::int64_t m_nBackground = 0;  // the source pixel of the farther neighbour
};

// One thread's row buffers, and the bytes they take for each pixel of a row.
struct CViewRowBuffers {
  std::vector<std::int32_t> m_shift;     // each source pixel's move, in 1/256 pixel
  std::vector<std::int32_t> m_drawn;     // the move of what each view pixel shows, or none
  std::vector<std::uint8_t> m_mirrored;  // source or view row read or written right to left
  std::vector<std::uint8_t> m_view;      // a view row before it is turned round
  std::vector<std::uint8_t> m_compose;   // view rows an output is made of, for its own use
  std::vector<CViewTear> m_tears;        // at most one a source pixel
};
constexpr std::int64_t kViewRowBytesPerPixel = 4 + 4 + 3 + 3 + sizeof(CViewTear);

// The views of one picture at some positions: checks the inputs once, then
// renders any row of any of them, on any number of threads at once.
class CViewSynthesizer {
 public:
  // False with a one-line reason for options out of range, an empty
  // picture, a depth map of another size or a picture wider than kMaxViewWidth.
  bool Prepare(const CPicture& picture, const CDepthMap& depth, const CViewOptions& options,
               const std::vector<double>& positions, std::string& error);

  std::int32_t Width() const { return m_pPicture->m_nWidth; }
  std::int32_t Height() const { return m_pPicture->m_nHeight; }
  std::size_t Views() const { return m_views.size(); }
  const CViewOptions& Options() const { return m_options; }

  // Row y of view `view`, 3 × Width() bytes, into `out`.
  void RenderRow(std::size_t view, std::int32_t y, CViewRowBuffers& buffers, std::uint8_t* out) const;
  // The whole of view `view`, on the options' threads; `output` is left
  // untouched on failure (ForEachViewRow's reasons).
  bool Render(std::size_t view, CPicture& output, std::string& error) const;

 private:
  // A view's move for each depth value, in 1/256 pixel, and whether the
  // rows are warped right to left (a view whose nearer points move left).
  struct CView {
    std::vector<std::int32_t> m_shiftOfDepth;
    bool m_bMirrored = false;
  };
  const CPicture* m_pPicture = nullptr;
  const CDepthMap* m_pDepth = nullptr;
  CViewOptions m_options;
  std::vector<CView> m_views;
};

// Runs rows(y, buffers) for every row 0 ... height - 1 on the options'
// threads (RunRows of stereo/Threads.h), each thread with buffers of its
// own: `work` the pixels a row makes, `bufferBytes` what one thread's
// buffers take. False with "cancelled" once the stop flag is seen, or "out
// of memory".
bool ForEachViewRow(const CViewOptions& options, std::int32_t height, std::int64_t work, std::int64_t bufferBytes,
                    const std::function<void(std::int32_t y, CViewRowBuffers& buffers)>& rows, std::string& error);

// The view from `position`, the picture's size.
bool RenderView(const CPicture& picture, const CDepthMap& depth, const CViewOptions& options, double position,
                CPicture& view, std::string& error);
