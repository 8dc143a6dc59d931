// SPDX-License-Identifier: GPL-3.0-or-later
// What the program asks of the operating system besides files.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The current working directory, of any length; empty when it cannot be read.
std::string AfxGetCurrentDirectory();

// The full path of the running executable; empty when unknown.
std::string AfxGetModulePath();

// The executable's file name without its directory and without its extension
// (everything from the last period on).
std::string AfxGetAppTitle();

// The processors the calling thread may run on (its affinity mask, which
// `taskset` and container limits set), at least 1.
std::int32_t AfxProcessorCount();

// Process set-up both front ends run first: a file-size limit then makes a
// write fail with a disk-full error instead of ending the program.
void AfxInitProcess();

// A picture's block of `size` bytes, zeroed when `clear`, else left as it
// comes; freed by delete[] like any other. A large block is backed by huge
// pages where the system offers them on request, so that touching it takes
// a fault per 2 MB instead of per 4 KB, and freeing it is quicker too.
std::unique_ptr<std::uint8_t[]> AfxAllocateBlock(std::size_t size, bool clear);

// From now on blocks of 512 KiB and more come from the system and go back
// to it when freed. By default the C library raises that threshold to the
// largest block freed so far, and the large blocks of a long job then stay
// in the many threads' heaps after use, growing the job's memory with its
// length; with the threshold fixed a job keeps only the frames it holds.
void AfxReturnLargeBlocks();

// From now on Ctrl+C (SIGINT) and SIGTERM set `*stop` instead of ending the
// process, so that a job can stop and remove what it has not finished; a
// second one ends the process at once. `stop` must outlive the process.
void AfxStopOnInterrupt(std::atomic<bool>* stop);

// Replaces this process with the program at `path`, run with `args` (the
// first its own name), keeping the environment and the open files. Returns
// only when that fails, with the short reason.
std::string AfxExecProgram(const std::string& path, const std::vector<std::string>& args);
