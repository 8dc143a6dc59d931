#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the benchmarks in Release and prints their summaries, medians of
# repetitions: the synthesis, plain and fast, and whole classic jobs (load,
# generate, save) over output sizes and viewing distances, each job's peak
# memory, and the baseline of reading the inputs and copying an output-sized
# file for the 4000 x 3000 job (olmaris-bench); reading and writing each
# picture format at 4000 x 3000 (olmaris-codec-bench); the studio renderer,
# random dots and the reveal on the 4000 x 3000 poster with their peak
# memory (olmaris-fine-bench); pairs, anaglyphs and one view from a
# 4000 x 3000 picture and its depth with a pair's peak memory
# (olmaris-pair-bench); the animation writers, GIF and WebP frames a
# second (olmaris-animation-bench); how still an animation's texture holds,
# changed pixels between frames of a moving ball (olmaris-stillness-bench);
# last the studio window's preview, one render after a depth change, on all
# cores and on two (olmaris-studio-bench); text depth and a model of a
# million triangles at 3840 x 2160 (olmaris-depth-bench). Whole batches of olmaris-cli have
# a script of their own, bench/batch.sh.
# BENCH_BUILD_DIR (default build-bench) is the build folder; further
# arguments go to olmaris-bench (--benchmark_filter=REGEX,
# --all-references, --repetitions=N).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BENCH_BUILD_DIR:-build-bench}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DOLMARIS_BUILD_BENCH=ON \
  -DOLMARIS_BUILD_GUI=OFF -DOLMARIS_BUILD_TESTS=OFF > /dev/null
cmake --build "$build_dir" -j "$(nproc)" --target olmaris-bench olmaris-codec-bench olmaris-fine-bench \
  olmaris-pair-bench olmaris-animation-bench olmaris-stillness-bench olmaris-studio-bench olmaris-depth-bench > /dev/null
bench="$build_dir/bench/olmaris-bench"

echo "Running the benchmarks (several minutes) on $(nproc) cores ..." >&2
"$bench" "$@" 2>/dev/null | sed -n '/^Cores/,$p'

echo
echo "Pictures read and written in memory (olmaris-codec-bench):"
"$build_dir/bench/olmaris-codec-bench" 2>/dev/null | sed -n '/^Medians/,$p' | sed 's/^/  /'

echo
echo "The studio renderer, random dots and the reveal (olmaris-fine-bench):"
"$build_dir/bench/olmaris-fine-bench" 2>/dev/null | sed -n '/^Cores/,$p' | sed 's/^/  /'

echo
echo "Pairs, anaglyphs and one view from a picture and its depth (olmaris-pair-bench):"
"$build_dir/bench/olmaris-pair-bench" 2>/dev/null | sed -n '/^Cores/,$p' | sed 's/^/  /'

echo
echo "Animations: frames a second and size of each frame, median of 5 runs of a 24-frame film:"
"$build_dir/bench/olmaris-animation-bench" 2>/dev/null | grep -E '_median' |
  sed -E 's#/repeats:5/real_time_median##' | awk '{ printf "  %-28s %s %s\n", $1, $8, $7 }'

echo
echo "A still texture: classic, --fine and --dots frames of a moving ball (lower is better):"
"$build_dir/bench/olmaris-stillness-bench" | sed 's/^/  /'

echo
echo "The studio window's preview, on all cores and then on two (taskset -c 0,1):"
"$build_dir/bench/olmaris-studio-bench"
if command -v taskset >/dev/null; then taskset -c 0,1 "$build_dir/bench/olmaris-studio-bench" | tail -n +4; fi

echo
echo "Depth from text and from a million triangles at 3840 x 2160, all cores (olmaris-depth-bench):"
"$build_dir/bench/olmaris-depth-bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null |
  grep -E '_median' | awk '{ printf "  %-40s %s %s\n", $1, $2, $3 }'

echo
echo "Whole batches of olmaris-cli against one run per frame: bash bench/batch.sh"
