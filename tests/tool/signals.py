# SPDX-License-Identifier: MIT
# signals.py INSREMQUE_CHECK STANDIN: what a caller that is not a shell
# sees of the program's signals under insremque-check: the program's own
# deaths, as return codes, and Ctrl-C in a loop of bash's.
import os, signal, subprocess, sys
check, standin = sys.argv[1:3]
r = subprocess.run([check, standin, "--no-insert", "--raise", "11"], capture_output=True)
print("segv", r.returncode)
p = subprocess.Popen([check, standin, "--no-insert", "--pause"], stdout=subprocess.PIPE)
while p.stdout.readline() not in (b"ready\n", b""):
    pass
p.send_signal(signal.SIGTERM)
print("term", p.wait())
# Ctrl-C in a loop of bash's stops the loop: the program dies of SIGINT
# itself, so bash stops too.  The loop gets SIGINT at its default, as from
# a terminal, in a process group of its own, as a terminal's job.
loop = 'for i in 1 2 3; do "$0" "$1" --no-insert --pause; echo next; done'
p = subprocess.Popen(["bash", "-c", loop, check, standin], stdout=subprocess.PIPE,
                     start_new_session=True,
                     preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
first = None
while first not in (b"ready\n", b""):
    first = p.stdout.readline()
os.killpg(p.pid, signal.SIGINT)
try:
    rest = p.communicate(timeout=20)[0]
except subprocess.TimeoutExpired:
    os.killpg(p.pid, signal.SIGKILL)
    rest = b"(still running)"
print("loop", first.decode().strip(), repr(rest.decode()))
# Standard error a pipe that nobody reads: the command's own refusal keeps
# its status, and a program that exits well is not killed by its summary.
r, w = os.pipe()
os.close(r)
print("closed refusal", subprocess.run([check, "/nonexistent-program"], stderr=w).returncode)
print("closed summary", subprocess.run([check, "--keep-going", standin, "--no-insert"],
                                       stdout=subprocess.DEVNULL, stderr=w).returncode)
os.close(w)
