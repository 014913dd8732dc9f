# SPDX-License-Identifier: MIT
"""A project's test suite in miniature, as such harnesses are written: each
case runs a child with subprocess (which closes the child's descriptors
above 2, its default), captures its output and compares it, and the status,
with what the case expects.  Prints one line a case; exits 1 if any failed.

    suite.py STANDIN [plant]

STANDIN is the stand-in program (its sound run with --no-insert); with
"plant", one more case runs it with its double insert as a grandchild,
through a shell, and ignores how it ends, so that only a checker can tell.
"""
import subprocess
import sys

standin = sys.argv[1]
sound = "built: 1 2 3\nafter: 1 2 3\nfinished: 1 2\n"
cases = [
    ("direct", [standin, "--no-insert"], {}),
    ("shell", ["sh", "-c", standin + " --no-insert"], {}),
    ("every descriptor closed", [standin, "--no-insert"], {"pass_fds": ()}),
    ("nested", [sys.executable, "-c",
                "import subprocess, sys; sys.exit(subprocess.run(sys.argv[1:]).returncode)",
                standin, "--no-insert"], {}),
]
failed = 0
for name, argv, extra in cases:
    done = subprocess.run(argv, capture_output=True, text=True, **extra)
    if (done.returncode, done.stdout, done.stderr) == (0, sound, ""):
        print("ok", name)
    else:
        failed += 1
        print("FAIL", name, repr((done.returncode, done.stdout, done.stderr)))
if sys.argv[2:] == ["plant"]:
    subprocess.run(["sh", "-c", standin + " >/dev/null 2>&1"])
    print("planted")
sys.exit(1 if failed else 0)
