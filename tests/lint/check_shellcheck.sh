#!/bin/sh
# SPDX-License-Identifier: MIT
# check_shellcheck.sh SHELLCHECK SOURCE_DIR: every shell script of the
# project (those git tracks, in a checkout) is clean under shellcheck.
set -u
shellcheck=$1
cd "$2" || exit 1
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    scripts=$(git ls-files '*.sh')
else
    scripts=$(find . -name '*.sh' ! -path './build*')
fi
# shellcheck disable=SC2086
"$shellcheck" -s sh $scripts .ci/run && echo "ok: $(echo "$scripts" | wc -l) scripts and .ci/run are clean"
