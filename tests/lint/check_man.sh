#!/bin/sh
# SPDX-License-Identifier: MIT
# check_man.sh MANDOC GROFF MAN_DIR
#
# The man pages are clean under mandoc's and groff's strictest checks, have
# the sections that every page needs (NAME, SYNOPSIS, DESCRIPTION), and
# every page renders when read from any directory: remque's page is a link
# to insque's, which needs no man root to resolve.
set -eu
mandoc=$1 groff=$2 dir=$3
tests=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tests/lib.sh
. "$tests/lib.sh"
cd /
for page in "$dir"/*.3insremque "$dir"/*.1; do
    report=$("$mandoc" -Tlint "$page" 2>&1; "$groff" -man -ww -z "$page" 2>&1)
    if [ -n "$report" ]; then
        fail "$page:"
        echo "$report"
    fi
    for section in NAME SYNOPSIS DESCRIPTION; do
        grep -q "^\.SH $section\$" "$page" || fail "$page has no $section section"
    done
    case $page in
    *.1) synopsis='insremque-check' ;;
    *.hpp.*) synopsis='insremque::insert_after(T *element' ;;
    *) synopsis='void insque(void *element' ;;
    esac
    if ! "$mandoc" -Tascii "$page" | sed 's/.\x08//g' | grep -qF "$synopsis"; then
        fail "$page does not render the synopsis"
    fi
done
finish "every page in $dir is clean and renders"
