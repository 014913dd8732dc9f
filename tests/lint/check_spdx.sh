#!/bin/sh
# SPDX-License-Identifier: MIT
# check_spdx.sh SOURCE_DIR
#
# Every source, header, script and CMake file names its licence.
set -eu
lint=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/lib.sh
. "$lint/../lib.sh"
cd "$1"
missing=$(sh "$lint/../../scripts/project-files.sh" | grep -E '\.(c|h|cpp|hpp|S|sh|cmake|cmake\.in|pc\.in|map|gp|3insremque|1)$|/CMakeLists\.txt$|/debian/rules$|^\./\.ci/run$' |
    sort | while read -r file; do
    [ -L "$file" ] && continue
    head -n 3 "$file" | grep -q 'SPDX-License-Identifier: MIT' || echo "$file"
done)
if [ -n "$missing" ]; then
    fail "no SPDX-License-Identifier line at the top of:"
    echo "$missing"
fi
finish "every source, header, script and CMake file names its licence"
