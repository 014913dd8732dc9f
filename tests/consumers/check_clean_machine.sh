#!/bin/sh
# SPDX-License-Identifier: MIT
# check_clean_machine.sh SOURCE_DIR WORK_DIR
#
# The paths a newcomer takes, on a clean Debian 12 system made with
# mmdebstrap (build-essential, cmake and pkg-config, nothing else), with
# this project's files copied in:
#   - from source, as the README says, as a normal user: configure (no
#     GoogleTest: no tests, and a message that says so), build, install
#     into /usr/local as root, and the README's program through
#     pkg-config; the same for a shared build, with ldconfig; then the
#     docs' uninstall leaves nothing behind;
#   - the one-minute path of CONTRIBUTING.md, as a normal user, with what
#     it names installed: no test fails;
#   - as a packager, as root: scripts/package.sh installs what it needs and
#     builds the packages (with nocheck: scripts/test.sh's debian-packages
#     step runs their tests), and apt installs every one of them, amd64 and
#     i386 (insremque-check of either), which then check a program; purged,
#     they leave nothing.
# Needs root and mmdebstrap, and reaches Debian's archive.
set -u
if [ "${1:-}" = --inside ]; then
    inside=yes
    shift
    chroot=$1 source=$2 work=$3
else
    inside=no
    source=$(cd "$1" && pwd) work=$2
fi
# shellcheck source=tests/lib.sh
. "$source/tests/lib.sh"

if [ $inside = no ]; then
    [ "$(id -u)" -eq 0 ] || skip "needs root, to make a Debian system with mmdebstrap"
    command -v mmdebstrap >/dev/null || skip "needs mmdebstrap"
    rm -rf "$work" && mkdir -p "$work" && work=$(cd "$work" && pwd)
    # The hook runs on this machine, with the new system's root as $1 and
    # /proc, /sys and /dev mounted there.
    mmdebstrap --variant=apt --architectures=amd64,i386 \
        --include=build-essential,cmake,pkg-config,passwd bookworm /dev/null \
        --customize-hook="sh '$source/tests/consumers/check_clean_machine.sh' --inside \"\$1\" '$source' '$work'" \
        >"$work/mmdebstrap.log" 2>&1 || { tail -n 30 "$work/mmdebstrap.log"; fail "mmdebstrap, or a step in its hook"; }
    grep -E '^(ok|FAIL|not checked|skipped|    skipped): ' "$work/mmdebstrap.log"
    grep -q '^FAIL: ' "$work/mmdebstrap.log" && status=1
    grep -q '^ok: the paths of a clean machine$' "$work/mmdebstrap.log" || fail "the steps did not all run"
    finish "a clean Debian 12 machine"
fi

# In the new system: a user, and the project's files in their home.
# as_root COMMANDS LOG, as_user COMMANDS LOG: run in the new system, each
# line of COMMANDS in turn until one fails, output appended to LOG.log.
as_root() { chroot "$chroot" sh -c "set -e; $1" >>"$work/$2.log" 2>&1; }
as_user() { chroot "$chroot" su - user -c "set -e; cd ~/src; $1" >>"$work/$2.log" 2>&1; }
chroot "$chroot" useradd -m user || { fail "useradd"; exit 1; }
mkdir -p "$chroot/home/user/src"
(cd "$source" && sh scripts/project-files.sh | tar --no-recursion -T - -cf -) |
    (cd "$chroot/home/user/src" && tar -xf -)
chroot "$chroot" chown -R user:user /home/user/src
# What the README shows, as it shows it.
awk '/^From source/ { on = 1 } on && /^```sh fragment$/ { inblock = 1; next }
     inblock && /^```$/ { exit } inblock' "$source/README.md" >"$work/from-source.sh"
readme_program "$source/README.md" >"$chroot/home/user/app.c"
grep -q '^cmake --install build --prefix /usr/local$' "$work/from-source.sh" ||
    { fail "the README's from-source commands are not as expected: $(cat "$work/from-source.sh")"; exit 1; }
run_readme_program() { # run_readme_program LOG: builds and runs the README's program
    if ! as_user "cc -o ~/app ~/app.c \$(pkg-config --cflags --libs insremque); ~/app | tr '\\n' ' ' >~/app.out" "$1" ||
        [ "$(cat "$chroot/home/user/app.out")" != "2 3 " ]; then
        fail "$1: the README's program: $(tail -n 5 "$work/$1.log")"
    fi
}

# From source, static (the default) and then shared (in a folder outside
# the tree, which holds no git checkout and so no list of its own files).
before=$(find "$chroot/usr/local" | sort)
for kind in static shared; do
    flags="" build=build
    [ $kind = shared ] && flags=" -DBUILD_SHARED_LIBS=ON" build=../build-shared
    user_part=$(grep -v '^cmake --install' "$work/from-source.sh" |
        sed "s| build\$| $build|; s| build | $build |g; s|^cmake -S \\. -B $build\$|&$flags|")
    if as_user "$user_part" "from-source-$kind" &&
        as_root "cd /home/user/src && cmake --install $build --prefix /usr/local && ldconfig" "from-source-$kind"; then
        run_readme_program "from-source-$kind"
    else
        fail "from source, $kind: $(tail -n 15 "$work/from-source-$kind.log")"
    fi
done
has "$work/from-source-static.log" 'GoogleTest is not found (Debian: apt-get install googletest), so no tests are built'
# The docs' uninstall, for each build.
for build in build ../build-shared; do
    as_root "cd /home/user/src && xargs rm -f < $build/install_manifest.txt && ldconfig" uninstall ||
        fail "uninstall: $(tail -n 5 "$work/uninstall.log")"
done
left=$(find "$chroot/usr/local" ! -type d | sort | grep -vxF "$before" | sed "s|^$chroot||")
[ -z "$left" ] || fail "after the uninstall, /usr/local still has: $left"
[ $status -eq 0 ] && echo "ok: from source, static and shared, as the README says; uninstalled"

# The one-minute path, with what CONTRIBUTING.md names installed.
# shellcheck disable=SC2016 # the backquotes are the Markdown's
prerequisites=$(sed -n 's/.*(Debian: `apt-get install \([^`]*\)`).*/\1/p' "$source/CONTRIBUTING.md" | head -n 1)
as_root "DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $prerequisites" one-minute ||
    fail "installing [$prerequisites]: $(tail -n 5 "$work/one-minute.log")"
minute=$(awk '/^## The one-minute path/ { on = 1 } on && /^```sh fragment$/ { inblock = 1; next }
     inblock && /^```$/ { exit } inblock' "$source/CONTRIBUTING.md")
if as_user "rm -rf build
$minute" one-minute; then
    summary=$(grep -E '^[0-9]+% tests passed' "$work/one-minute.log" | tail -n 1)
    echo "ok: the one-minute path as a normal user: $summary"
    grep -E '\(Skipped\)' "$work/one-minute.log" | sed 's/^/    skipped: /'
else
    cp "$chroot/home/user/src/build/Testing/Temporary/LastTest.log" "$work/one-minute-tests.log" 2>/dev/null
    fail "the one-minute path as a normal user: $(grep -E 'tests passed|\(Failed\)' "$work/one-minute.log" | tail -n 15) (all output: one-minute-tests.log)"
fi

# As a packager: package.sh installs what it needs, builds, runs lintian.
# (Without dh_auto_test's tests, which the debian-packages step runs.)
if as_root "cd /home/user/src && DEB_BUILD_OPTIONS=nocheck sh scripts/package.sh /root/packages" package; then
    echo "ok: scripts/package.sh: $(grep -c '\.deb$' "$work/package.log") packages"
else
    fail "scripts/package.sh: $(tail -n 15 "$work/package.log")"
fi
debs() { # debs ARCH [PACKAGE...]: the paths of those packages
    arch=$1; shift
    for p in "$@"; do echo "/root/packages/${p}_*_$arch.deb"; done | tr '\n' ' '
}
libraries="libinsremque1 libinsremque-dev insremque-preload"
install="DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends"
probe='printf "#include <insremque.h>\nint main(void) { static struct { void *n, *p; } a, b; insque(&a, 0); insque(&b, &a); remque(&b); return a.n != 0; }\n" >/root/probe.c'
# shellcheck disable=SC2086 # the package names, split
if as_root "$install $(debs amd64 $libraries insremque-check) $(debs i386 $libraries)" apt &&
    as_root "$probe && for m in '' -m32; do cc \$m -o /root/probe\$m /root/probe.c \$(pkg-config --cflags --libs insremque) || exit 1; done" apt &&
    as_root "insremque-check /root/probe && insremque-check /root/probe-m32" apt; then
    echo "ok: apt installs the amd64 and i386 packages; insremque-check checks programs of both"
else
    fail "installing the packages: $(tail -n 15 "$work/apt.log")"
fi
# insremque-check of i386 in place of amd64's: its dependencies are i386's.
if as_root "$install $(debs i386 insremque-check) && insremque-check /root/probe-m32 && insremque-check /root/probe" apt-i386; then
    echo "ok: apt installs insremque-check:i386, which checks programs of both"
else
    fail "installing insremque-check:i386: $(tail -n 15 "$work/apt-i386.log")"
fi
as_root "apt-get purge -y -qq libinsremque1:amd64 libinsremque1:i386 libinsremque-dev:amd64 libinsremque-dev:i386 insremque-preload:amd64 insremque-preload:i386 insremque-check" purge ||
    fail "purge: $(tail -n 5 "$work/purge.log")"
left=$(cd "$chroot" && find usr etc var/lib/dpkg/info -name '*insremque*' 2>/dev/null | grep -v '^usr/local' )
[ -z "$left" ] || fail "after the purge: $left"
[ $status -eq 0 ] && echo "ok: the paths of a clean machine"
exit 0
