#!/bin/sh
# SPDX-License-Identifier: MIT
# project-files.sh: run in the source directory, prints the project's own
# files, one a line, as ./PATH: those that git tracks, in a checkout, so
# that a build folder of any name inside it is left alone; else the tree,
# but for build/ and .git/.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files | sed 's|^|./|'
else
    find . -path ./build -prune -o -path ./.git -prune -o -type f -print
fi
