#!/bin/sh
# SPDX-License-Identifier: MIT
# coverage.sh: build with gcov instrumentation, run the tests, and print the
# branch coverage of the library's code (src/ and the linking steps that it
# inlines from include/insremque/steps.hpp) for each archive separately.
# Exits non-zero unless every archive reaches 100% of branches.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build/coverage}
jobs=$(nproc 2>/dev/null || echo 2)
rm -rf "$dir"
# (The callers' helper runs in the tests of the real artefacts, which a
# coverage build leaves out; it is not measured, so it is not built.)
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DINSREMQUE_COVERAGE=ON \
    -DINSREMQUE_WERROR=ON -DINSREMQUE_TESTS=ON -DINSREMQUE_CALLERS=OFF >"$dir.configure.log"
cmake --build "$dir" -j "$jobs" >"$dir.build.log"
(cd "$dir" && ctest -j "$jobs" --output-on-failure) >"$dir.ctest.log" || {
    tail -n 40 "$dir.ctest.log"
    exit 1
}
grep -E '^[0-9]+% tests passed' "$dir.ctest.log"
status=0
for archive in insremque insremque_p insremque_checked; do
    echo "== branch coverage of lib$archive.a"
    gcovr --root "$root" --filter "$root/src/" --filter "$root/include/insremque/" \
        --branches --exclude-unreachable-branches --exclude-throw-branches \
        --fail-under-branch 100 "$dir/CMakeFiles/$archive.dir" || status=1
done
# insremque-check's decisions; its main() only joins them and execs, and
# runs in the tool's tests on real programs, which coverage builds leave out.
echo "== branch coverage of insremque-check's decisions"
gcovr --root "$root" --filter "$root/tools/" --exclude "$root/tools/main.cpp" \
    --branches --exclude-unreachable-branches --exclude-throw-branches \
    --fail-under-branch 100 "$dir/tools" || status=1
exit $status
