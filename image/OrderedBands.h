// SPDX-License-Identifier: GPL-3.0-or-later
// A file's bytes made in bands on several threads and handed on in the
// file's order as soon as every band before them is: writing overlaps the
// making, and a band's bytes are freed once handed on.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "framework/AfxThreads.h"

// Where a writer's bytes go, in the file's order; false stops the writing.
using ByteSink = std::function<bool(const std::uint8_t* data, std::size_t size)>;

// How WriteBandsInOrder ended.
enum class EBandsEnd { kDone, kFailed, kSinkFailed, kOutOfMemory };

// Bands 0 ... work.m_nRows - 1: makeBand(band, buffers, bytes) fills `bytes`
// (empty when called) with a band's share of the file, false on a failure;
// each thread makes its buffers with makeBuffers(). The sink is called from
// one thread at a time, band after band.
template <class TMakeBuffers, class TMakeBand>
EBandsEnd WriteBandsInOrder(CRowWork work, TMakeBuffers&& makeBuffers, TMakeBand&& makeBand, const ByteSink& sink) {
  const std::size_t count = static_cast<std::size_t>(std::max(work.m_nRows, 0));
  std::vector<std::vector<std::uint8_t>> bands(count);
  std::vector<char> made(count, 0);
  std::mutex lock;
  std::size_t next = 0;   // the first band not yet handed on
  bool handing = false;   // a thread is handing bands on
  std::atomic<bool> stop{false}, failed{false}, sinkFailed{false};
  work.m_nRowsPerRun = 1;
  work.m_pStop = &stop;
  // The bands ready in order, handed on by the thread that finds them; a
  // band made while another thread hands on is taken by that thread.
  auto handOn = [&](std::size_t band) {
    std::unique_lock<std::mutex> held(lock);
    made[band] = 1;
    if (handing) return;
    handing = true;
    while (next < count && made[next] && !stop) {
      std::vector<std::uint8_t> bytes = std::move(bands[next]);
      ++next;
      held.unlock();
      if (!sink(bytes.data(), bytes.size())) {
        sinkFailed = true;
        stop = true;
      }
      std::vector<std::uint8_t>().swap(bytes);
      held.lock();
    }
    handing = false;
  };
  const ERowsEnd end = RunRows(work, makeBuffers, [&](std::int32_t band, auto& buffers) {
    const std::size_t b = static_cast<std::size_t>(band);
    if (!makeBand(band, buffers, bands[b])) {
      failed = true;
      stop = true;
      return;
    }
    handOn(b);
  });
  if (sinkFailed) return EBandsEnd::kSinkFailed;
  if (failed) return EBandsEnd::kFailed;
  if (end == ERowsEnd::kOutOfMemory) return EBandsEnd::kOutOfMemory;
  return next == count ? EBandsEnd::kDone : EBandsEnd::kFailed;
}
