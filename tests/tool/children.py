# SPDX-License-Identifier: MIT
"""A project's test suite whose cases start children in every way that
test suites do, some with an LD_PRELOAD of their own (as git's test-lib.sh
sets one for every test body), some that preloading cannot reach.  Prints
one line a case; exits 1 if any failed.

    children.py DIR PRELOAD [plant]

DIR holds the programs that check_children.sh builds (children, built from
children.c; static; setuid; setgid; capable, if it could be made; other,
of the other ELF class; script, a #! script run by static), and is the
only directory on PATH.  PRELOAD is a harmless library for the children's
own LD_PRELOAD.  With "plant", one more case runs a double insert in a
grandchild whose LD_PRELOAD a shell replaced, and ignores how it ends, so
that only a checker can tell.
"""
import os
import subprocess
import sys

here, preload = sys.argv[1], sys.argv[2]
child = os.path.join(here, "children")
replaced = dict(os.environ, LD_PRELOAD=preload)
queue = "queue: 1 2\n"
cases = [
    ("subprocess", [child, "queue"], replaced, queue),
    ("a clean environment", [child, "queue"], {"PATH": here}, queue),
    ("shell", ["sh", "-c", 'LD_PRELOAD="$1" "$0" queue', child, preload], None, queue),
    ("suite", ["sh", "-c", 'LD_PRELOAD="$1"; export LD_PRELOAD\n'
               'for body in 1 2; do "$0" queue || exit 1; done', child, preload], None, queue * 2),
    ("static", [os.path.join(here, "static")], replaced, "static\n"),
    ("setuid", [os.path.join(here, "setuid"), "none"], None, "none\n"),
    ("setgid", [os.path.join(here, "setgid"), "none"], None, "none\n"),
    ("other class", [os.path.join(here, "other")], replaced, "other class\n"),
    ("script", [os.path.join(here, "script")], None, "static\n"),
]
if os.path.exists(os.path.join(here, "capable")):
    cases.append(("capabilities", [os.path.join(here, "capable"), "none"], None, "none\n"))
for how in ["execve", "execv", "execvp", "execvpe", "execl", "execlp", "execle", "fexecve",
            "posix_spawn", "posix_spawnp", "vfork", "handler"]:
    program = "children" if how in ["execvp", "execvpe", "execlp", "posix_spawnp"] else child
    cases.append((how, [child, how, preload, program, "queue"], None, queue))
failed = 0
for name, argv, env, expected in cases:
    done = subprocess.run(argv, env=env, capture_output=True, text=True)
    if (done.returncode, done.stdout, done.stderr) == (0, expected, ""):
        print("ok", name)
    else:
        failed += 1
        print("FAIL", name, repr((done.returncode, done.stdout, done.stderr)))
if sys.argv[3:] == ["plant"]:
    subprocess.run(["sh", "-c", 'LD_PRELOAD="$1" "$0" plant >/dev/null 2>&1', child, preload])
    print("planted")
sys.exit(1 if failed else 0)
