// SPDX-License-Identifier: GPL-3.0-or-later
// A depth video to a picture video, decoding, rendering and encoding at once.
#include "video/VideoPipeline.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/AfxSystem.h"
#include "framework/AfxThreads.h"

namespace {

// One frame on its way: as decoded, then as the encoder takes it.
struct CFrameWork {
  std::int64_t m_nIndex = 0;
  CVideoFrame m_frame;
  std::vector<CPacketPtr> m_soundBefore;  // the sound the file holds before this frame
};

// The frames between the stages, under one lock.
class CFrameQueues {
 public:
  explicit CFrameQueues(std::int32_t inFlight) : m_nInFlightMax(std::max(1, inFlight)) {}

  // Decoding: waits for room; false once the job stops.
  bool WaitForRoom() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_bStop || m_nInFlight < m_nInFlightMax; });
    return !m_bStop;
  }
  void PushDecoded(CFrameWork work) {
    std::lock_guard lock(m_mutex);
    ++m_nInFlight;
    m_decoded.push_back(std::move(work));
    m_changed.notify_all();
  }
  void EndDecoding() {
    std::lock_guard lock(m_mutex);
    m_bDecodingDone = true;
    m_changed.notify_all();
  }
  // Rendering: the next decoded frame; false when none will come.
  bool PopDecoded(CFrameWork& work) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_bStop || !m_decoded.empty() || m_bDecodingDone; });
    if (m_bStop || m_decoded.empty()) return false;
    work = std::move(m_decoded.front());
    m_decoded.pop_front();
    return true;
  }
  void PushRendered(CFrameWork work) {
    std::lock_guard lock(m_mutex);
    const std::int64_t index = work.m_nIndex;
    m_rendered.emplace(index, std::move(work));
    m_changed.notify_all();
  }
  void EndRendering() {
    std::lock_guard lock(m_mutex);
    ++m_nRenderersDone;
    m_changed.notify_all();
  }
  // Encoding: frame `index`, in order; false when it will not come.
  bool PopRendered(std::int64_t index, std::int32_t renderers, CFrameWork& work) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_bStop || m_rendered.count(index) != 0 || m_nRenderersDone == renderers; });
    const auto found = m_rendered.find(index);
    if (m_bStop || found == m_rendered.end()) return false;
    work = std::move(found->second);
    m_rendered.erase(found);
    --m_nInFlight;
    m_changed.notify_all();
    return true;
  }
  // Any stage: stops the others, keeping the first error.
  void Stop(const std::string& error, CVideoPipelineResult::Stage stage) {
    std::lock_guard lock(m_mutex);
    if (m_strError.empty()) m_strError = error, m_eFailed = stage;
    m_bStop = true;
    m_changed.notify_all();
  }
  void TakeError(CVideoPipelineResult& result) {
    std::lock_guard lock(m_mutex);
    result.m_strError = m_strError;
    result.m_eFailed = m_eFailed;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  const std::int32_t m_nInFlightMax;
  std::int32_t m_nInFlight = 0;
  std::deque<CFrameWork> m_decoded;
  std::map<std::int64_t, CFrameWork> m_rendered;
  bool m_bDecodingDone = false;
  std::int32_t m_nRenderersDone = 0;
  bool m_bStop = false;
  std::string m_strError;
  CVideoPipelineResult::Stage m_eFailed = CVideoPipelineResult::Stage::none;
};

// One frame's depth, stereogram and encoder frame; false, the job stopped, on a failure.
bool RenderOne(const VideoFrameRender& render, const VideoDecodedRender& renderDecoded, const CVideoWriter& writer,
               CFrameWork& work, CFrameQueues& queues) {
  std::string error;
  CDepthMap depth;
  CPicture picture;
  const std::int64_t pts = work.m_frame.m_nPts;
  if (!renderDecoded && !CVideoReader::FrameToDepth(work.m_frame, depth, error)) {
    queues.Stop(error, CVideoPipelineResult::Stage::reading);
    return false;
  }
  if (renderDecoded ? !renderDecoded(work.m_frame, work.m_nIndex, picture, error)
                    : !render(depth, work.m_nIndex, picture, error)) {
    queues.Stop(error, CVideoPipelineResult::Stage::rendering);
    return false;
  }
  if (!writer.ConvertPicture(picture, work.m_frame, error)) {
    queues.Stop(error, CVideoPipelineResult::Stage::writing);
    return false;
  }
  work.m_frame.m_nPts = pts;
  return true;
}

void Decode(CVideoReader& reader, const CVideoPipelineSettings& settings, CFrameQueues& queues) {
  for (std::int64_t index = settings.m_nFirst; settings.m_nLast < 0 || index <= settings.m_nLast; ++index) {
    if (!queues.WaitForRoom()) break;
    CFrameWork work;
    std::string error;
    const CVideoReader::Result got = reader.ReadFrame(work.m_frame, error);
    if (got == CVideoReader::Result::end) break;
    if (got == CVideoReader::Result::error) {
      queues.Stop(error, CVideoPipelineResult::Stage::reading);
      break;
    }
    work.m_nIndex = index;
    while (CPacketPtr packet = reader.TakeCarriedPacket()) work.m_soundBefore.push_back(std::move(packet));
    queues.PushDecoded(std::move(work));
  }
  queues.EndDecoding();
}

// Converting the frames both ways happens here too, beside decoding and
// encoding, with a thread of the budget; the frame's rows take what it has free.
void Render(const VideoFrameRender& render, const VideoDecodedRender& renderDecoded, const CVideoWriter& writer,
            CFrameQueues& queues, CThreadBudget& budget) {
  const CThreadBudget::CUse use(&budget);
  CFrameWork work;
  while (queues.PopDecoded(work)) {
    budget.Take();
    const bool rendered = RenderOne(render, renderDecoded, writer, work, queues);
    budget.Give(1);
    if (!rendered) break;
    queues.PushRendered(std::move(work));
  }
  queues.EndRendering();
}

}  // namespace

CVideoThreading VideoThreadingFor(std::int32_t width, std::int32_t height, std::int32_t cores) {
  // The most of each at 1920 x 1080, and the share larger frames get of them.
  constexpr std::int64_t kFullHdPixels = 1920 * 1088;
  constexpr std::int32_t kMostRenderers = 5, kMostEncoderThreads = 12, kMostLookahead = 10;
  const std::int64_t pixels = std::max<std::int64_t>(std::int64_t{std::max(width, 1)} * std::max(height, 1), 1);
  auto share = [&](std::int32_t most, std::int32_t least) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(most * kFullHdPixels / pixels, least, most));
  };
  CVideoThreading threading;
  cores = std::max(cores, 1);
  threading.m_nRenderers = std::min(share(kMostRenderers, 3), cores);
  threading.m_nRowThreads = std::min((cores + threading.m_nRenderers - 1) / threading.m_nRenderers + 1, cores);
  threading.m_nFramesInFlight = 2 * threading.m_nRenderers;
  threading.m_nEncoderThreads = std::min(share(kMostEncoderThreads, 8), cores);
  threading.m_nLookahead = share(kMostLookahead, 5);
  return threading;
}

CVideoPipelineResult RunVideoPipeline(CVideoReader& reader, CVideoWriter& writer, const VideoFrameRender& render,
                                      const CVideoPipelineSettings& settings) {
  CVideoPipelineResult result;
  std::string error;
  if (settings.m_nFirst > 0 && !reader.SeekToFrame(settings.m_nFirst, error)) {
    result.m_strError = error;
    result.m_eFailed = CVideoPipelineResult::Stage::reading;
    return result;
  }
  AfxReturnLargeBlocks();  // memory bounded by the frames in flight, however long the film
  const std::int32_t renderers = std::max(1, settings.m_nRenderThreads);
  CFrameQueues queues(std::max(settings.m_nFramesInFlight, renderers + 1));
  CThreadBudget budget(ThreadCount(settings.m_nThreads));
  std::vector<std::thread> threads;
  threads.emplace_back(Decode, std::ref(reader), std::cref(settings), std::ref(queues));
  for (std::int32_t i = 0; i < renderers; ++i)
    threads.emplace_back(Render, std::cref(render), std::cref(settings.m_renderDecoded), std::cref(writer),
                         std::ref(queues), std::ref(budget));

  CFrameWork work;
  for (std::int64_t index = settings.m_nFirst; queues.PopRendered(index, renderers, work); ++index) {
    bool written = true;
    for (CPacketPtr& packet : work.m_soundBefore) written = written && writer.WriteCarried(std::move(packet), error);
    const std::int64_t pts = work.m_frame.m_nPts;
    if (!written || !writer.WriteFrame(std::move(work.m_frame), pts, error)) {
      queues.Stop(error, CVideoPipelineResult::Stage::writing);
      break;
    }
    ++result.m_nFrames;
    if (settings.m_progress) settings.m_progress(result.m_nFrames);
    if (settings.m_pCancel != nullptr && settings.m_pCancel->load()) {
      result.m_bCancelled = true;
      queues.Stop("cancelled", CVideoPipelineResult::Stage::none);
      break;
    }
  }
  for (std::thread& thread : threads) thread.join();
  if (result.m_bCancelled) return result;
  queues.TakeError(result);
  if (!result.m_strError.empty()) return result;

  // Decoding is over: the sound after the last frame, when the film was made to its end.
  if (settings.m_nLast < 0 || settings.m_nFirst + result.m_nFrames <= settings.m_nLast) {
    result.m_bEndedEarly = reader.EndedEarly();
    while (CPacketPtr packet = reader.TakeCarriedPacket()) {
      if (!writer.WriteCarried(std::move(packet), error)) {
        result.m_strError = error;
        result.m_eFailed = CVideoPipelineResult::Stage::writing;
        return result;
      }
    }
  }
  // A video without frames plays nothing: it is not made.
  if (result.m_nFrames == 0) {
    result.m_strError = kVideoNoFrames;
    result.m_eFailed = CVideoPipelineResult::Stage::reading;
    return result;
  }
  if (!writer.Finish(error)) {
    result.m_strError = error;
    result.m_eFailed = CVideoPipelineResult::Stage::writing;
  }
  return result;
}
