#!/bin/sh
# SPDX-License-Identifier: MIT
# check_shellcheck.sh SHELLCHECK SOURCE_DIR: every shell script of the
# project (those git tracks, in a checkout) is clean under shellcheck.
set -u
shellcheck=$1
lint=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/lib.sh
. "$lint/../lib.sh"
cd "$2" || exit 1
scripts=$(sh "$lint/../../scripts/project-files.sh" | grep '\.sh$')
# shellcheck disable=SC2086
"$shellcheck" -x -s sh $scripts .ci/run || fail "shellcheck finds the above"
finish "$(echo "$scripts" | wc -l) scripts and .ci/run are clean"
