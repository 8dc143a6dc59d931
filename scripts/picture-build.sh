# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the scripts that remake the README's pictures: from the
# project's root, with the build in BUILD_DIR (default build, configured
# when it is not yet), builds the targets named and, when asked, writes the
# samples into a scratch folder removed at the end.
#
#   build_for_pictures TARGET...   builds the targets; sets build_dir
#   make_samples                   sets scratch (the samples in it) and cli
build_dir=${BUILD_DIR:-build}

build_for_pictures() {
  [ -f "$build_dir/CMakeCache.txt" ] || cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build_dir" -j 8 --target "$@" >/dev/null
}

make_samples() {
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  "$build_dir/tools/samplegen/olmaris-samples" "$scratch"
  cli="$build_dir/app/olmaris-cli"
}
