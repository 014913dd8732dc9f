#!/bin/sh
# SPDX-License-Identifier: MIT
# check_spdx.sh SOURCE_DIR
#
# Every source, header, script and CMake file names its licence.
set -eu
cd "$1"
missing=$(find . -path ./build -prune -o -path ./.git -prune -o -type f \
    \( -name '*.c' -o -name '*.h' -o -name '*.cpp' -o -name '*.hpp' -o -name '*.S' \
    -o -name '*.sh' -o -name CMakeLists.txt -o -name '*.cmake' -o -name '*.cmake.in' \
    -o -name '*.pc.in' -o -name '*.map' -o -name '*.gp' -o -name '*.3insremque' -o -path ./.ci/run \) \
    -print | sort | while read -r file; do
    head -n 3 "$file" | grep -q 'SPDX-License-Identifier: MIT' || echo "$file"
done)
if [ -n "$missing" ]; then
    echo "FAIL: no SPDX-License-Identifier line at the top of:"
    echo "$missing"
    exit 1
fi
echo "ok: every source, header, script and CMake file names its licence"
