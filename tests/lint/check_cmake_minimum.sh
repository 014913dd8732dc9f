#!/bin/sh
# SPDX-License-Identifier: MIT
# check_cmake_minimum.sh SOURCE_DIR
#
# The build's CMake files use nothing newer than the minimum that the
# top-level CMakeLists.txt declares.  Each line below is a command or form
# that CMake added after 3.16, with the version that added it; the check
# fails on any whose version is above the declared minimum.
set -u
lint=$(cd "$(dirname "$0")" && pwd)
tests=$lint/..
# shellcheck source=tests/lib.sh
. "$tests/lib.sh"
cd "$1" || exit 1
minimum=$(sed -n 's/^cmake_minimum_required(VERSION \([0-9]*\.[0-9]*\).*/\1/p' CMakeLists.txt)
[ -n "$minimum" ] || { fail "no cmake_minimum_required(VERSION x.y...) at the top"; exit 1; }
newer() { # newer VERSION: VERSION is above the minimum
    [ "$(printf '%s\n%s\n' "$1" "$minimum" | sort -V | tail -n 1)" != "$minimum" ]
}
# The project's CMake files, but for the test projects, which declare
# minimums of their own.
files=$(sh "$lint/../../scripts/project-files.sh" | grep -E '/CMakeLists\.txt$|\.cmake(\.in)?$' |
    grep -v -e 'tests/consumers/subproject/' -e 'tests/consumers/package/')
while IFS='|' read -r version pattern; do
    [ -n "$version" ] || continue
    newer "$version" || continue
    # shellcheck disable=SC2086
    hits=$(grep -nE "$pattern" $files | grep -v '^[^:]*:[0-9]*: *#')
    if [ -n "$hits" ]; then
        fail "needs CMake $version, above the declared $minimum:"
        echo "$hits"
    fi
done <<'TABLE'
3.17|CMAKE_CURRENT_FUNCTION|foreach\([^)]* ZIP_LISTS
3.18|find_(program|library|path|file)\([^)]* REQUIRED|cmake_language\(|file\(ARCHIVE_
3.19|file\((CHMOD|REAL_PATH)|string\(JSON|add_library\([^ )]* INTERFACE [^)]*\.c
3.20|cmake_path\(|\$<OUTPUT_CONFIG
3.21|PROJECT_IS_TOP_LEVEL|file\(COPY_FILE|\$<TARGET_RUNTIME_DLLS
3.23|FILE_SET|target_sources\([^)]* FILE_SET
3.24|\$<LINK_LIBRARY|\$<LINK_GROUP|find_package\([^)]* GLOBAL
3.25|^ *block\(|return\(PROPAGATE
3.27|\$<LIST:|\$<PATH:
TABLE

# The presets need the CMake of their schema's version, above the build's
# own minimum: CONTRIBUTING.md, which shows them, says which.
schema=$(sed -n 's/^  "version": \([0-9]*\),$/\1/p' CMakePresets.json)
needs=$(echo "1:3.19 2:3.20 3:3.21 4:3.23 5:3.24 6:3.25" | tr ' ' '\n' | sed -n "s/^$schema://p")
declared=$(tr -d ' \n' <CMakePresets.json |
    sed -n 's/.*"cmakeMinimumRequired":{"major":\([0-9]*\),"minor":\([0-9]*\).*/\1.\2/p')
[ -n "$needs" ] || fail "CMakePresets.json: schema version [$schema] is not in this check's table"
want "the presets' cmakeMinimumRequired, for schema $schema" "$needs" "$declared"
grep -q "presets need CMake $needs\b" CONTRIBUTING.md ||
    fail "CONTRIBUTING.md does not say that the presets need CMake $needs"
grep -q "builds with CMake $minimum\b" CONTRIBUTING.md ||
    fail "CONTRIBUTING.md does not say that the library builds with CMake $minimum"
finish "nothing needs more than CMake $minimum; the presets need $needs, as CONTRIBUTING.md says"
