#!/bin/sh
# SPDX-License-Identifier: MIT
# check_spdx.sh SOURCE_DIR
#
# Every source, header, script and CMake file names its licence.
set -eu
cd "$1"
# The project's own files: those that git tracks, in a checkout (so that a
# build folder of any name inside it is left alone), else the whole tree.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    list() { git ls-files | sed 's|^|./|'; }
else
    list() { find . -path ./build -prune -o -path ./.git -prune -o -type f -print; }
fi
missing=$(list | grep -E '\.(c|h|cpp|hpp|S|sh|cmake|cmake\.in|pc\.in|map|gp|3insremque|1)$|/CMakeLists\.txt$|^\./\.ci/run$' |
    sort | while read -r file; do
    [ -L "$file" ] && continue
    head -n 3 "$file" | grep -q 'SPDX-License-Identifier: MIT' || echo "$file"
done)
if [ -n "$missing" ]; then
    echo "FAIL: no SPDX-License-Identifier line at the top of:"
    echo "$missing"
    exit 1
fi
echo "ok: every source, header, script and CMake file names its licence"
