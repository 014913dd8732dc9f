#!/bin/sh
# SPDX-License-Identifier: MIT
# child_ways.sh WAY PRELOAD CHILD ARGUMENT
#
# Starts CHILD ARGUMENT with LD_PRELOAD=PRELOAD as a project's tests do,
# by WAY: python (a subprocess with an environment of its own), shell (a
# command's own variable), or suite (exported for every test body, as
# git's test-lib.sh does); exits with its status.  PYTHON names python3.
way=$1 preload=$2 child=$3 argument=$4
case $way in
python)
    exec "${PYTHON:-python3}" -c 'import os, subprocess, sys
env = dict(os.environ, LD_PRELOAD=sys.argv[1])
sys.exit(subprocess.run(sys.argv[2:], env=env).returncode)' "$preload" "$child" "$argument" ;;
shell)
    LD_PRELOAD=$preload "$child" "$argument" ;;
suite)
    LD_PRELOAD=$preload
    export LD_PRELOAD
    "$child" "$argument" ;;
*)
    echo "child_ways.sh: unknown way $way" >&2
    exit 2 ;;
esac
