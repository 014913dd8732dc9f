#!/bin/sh
# SPDX-License-Identifier: MIT
# demo.sh: install what the demo needs (a compiler, CMake, and binutils'
# gprof; see setup.sh), build the library and run the demo against the
# profiled archive, ending with the profiler's call counts.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
sh "$root/scripts/setup.sh" cmake make gcc g++ binutils
cmake -S "$root" -B "$root/build/demo" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$root/build/demo" --target demo
