#!/bin/sh
# SPDX-License-Identifier: MIT
# check_test_script.sh SOURCE_DIR WORK_DIR
#
# scripts/test.sh, which CI runs, on stand-in configurations: a copy of it
# runs with cmake and ctest replaced by stubs that fail where a row says,
# and must exit 0 only when every configuration built and passed.
set -u
source=$1 work=$2
# shellcheck source=tests/lib.sh
. "$source/tests/lib.sh"
rm -rf "$work" && mkdir -p "$work/tree/scripts" "$work/tree/tests" "$work/bin" || exit 1
cp "$source/scripts/test.sh" "$work/tree/scripts/"
cp "$source/tests/lib.sh" "$work/tree/tests/"
printf '#!/bin/sh\nexit 0\n' >"$work/tree/scripts/setup.sh"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/dpkg-buildflags"
# The stubs: STUB_FAIL names the steps that fail, as STEP:PRESET words,
# where STEP is configure, build, test, empty (a ctest that finds none) or
# litter (tests that pass but leave a folder in TMPDIR).
cat >"$work/bin/cmake" <<'STUB'
#!/bin/sh
case "$1 $2" in
"--list-presets ") printf 'Available configure presets:\n\n  "good"   - a build that passes\n  "other"  - another\n'; exit 0 ;;
"--preset "*) step=configure name=$2 ;;
"--build --preset") step=build name=$3 ;;
*) echo "stub cmake: $*"; exit 2 ;;
esac
case " $STUB_FAIL " in *" $step:$name "*) echo "stub: $step of $name fails"; exit 1 ;; esac
exit 0
STUB
cat >"$work/bin/ctest" <<'STUB'
#!/bin/sh
name=$2
echo "$*" >>"$STUB_CALLS"
case " $STUB_FAIL " in
*" test:$name "*) echo "67% tests passed, 1 tests failed out of 3"; exit 8 ;;
*" empty:$name "*) echo "No tests were found!!!"; exit 0 ;;
*" litter:$name "*) mkdir "$TMPDIR/left-behind" ;;
esac
echo "100% tests passed, 0 tests failed out of 3"
STUB
chmod 755 "$work/bin"/* "$work/tree/scripts/setup.sh"

# FAILING|STATUS|LAST LINE|THE CONFIGURATIONS THAT RUN THE CHECKS OF THE
# SOURCES, for a run of the two configurations: the first that is tested.
cases="|0|tests: 6 passed, 0 failed|good
configure:other|1|tests: 3 passed, 0 failed|good
build:other|1|tests: 3 passed, 0 failed|good
build:good|1|tests: 3 passed, 0 failed|other
build:good build:other|1|tests: 0 passed, 0 failed|
test:other|1|tests: 5 passed, 1 failed|good
empty:good|1|tests: 3 passed, 0 failed|good
litter:good|1|tests: 6 passed, 0 failed|good"
n=0
while IFS='|' read -r failing want_status want_last want_sources; do
    n=$((n + 1))
    context="[${failing:-nothing}] failing"
    STUB_FAIL=$failing STUB_CALLS=$work/$n.calls PATH=$work/bin:$PATH \
        sh "$work/tree/scripts/test.sh" good other >"$work/$n.out" 2>&1
    got=$?
    want "status" "$want_status" "$got"
    want "last line" "$want_last" "$(tail -n 1 "$work/$n.out")"
    want "configurations that run the checks of the sources" "$want_sources" \
        "$(grep -v -- ' -LE ^source\$$' "$work/$n.calls" 2>/dev/null | cut -d' ' -f2 | tr '\n' ' ' | sed 's/ $//')"
    grep -v -- '^--preset [a-z]* -j [0-9]*\( -LE ^source\$\)\{0,1\}$' "$work/$n.calls" 2>/dev/null &&
        fail "ctest called otherwise than expected"
    for broken in $failing; do
        grep -q "^failing configurations:.* ${broken#*:}\( \|$\)" "$work/$n.out" ||
            fail "${broken#*:} is not named as failing: $(cat "$work/$n.out")"
    done
done <<EOF_CASES
$cases
EOF_CASES
context=""
STUB_FAIL="" PATH=$work/bin:$PATH sh "$work/tree/scripts/test.sh" no-such >"$work/unknown.out" 2>&1
want "status for an unknown configuration" 2 "$?"
finish "scripts/test.sh: $n runs, each with its status"
