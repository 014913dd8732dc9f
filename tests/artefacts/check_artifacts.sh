#!/bin/sh
# SPDX-License-Identifier: MIT
# check_artifacts.sh READELF KIND FILE
#
# What a built library holds and needs.  KIND is one of:
#   plain     an archive of machine code that exports insque and remque,
#             needs no symbol, and holds no writable data
#   lto       the same, and carrying gcc's intermediate code as well
#   checked-lto  the checked archive of a gcc build, which carries gcc's
#             intermediate code as well, for callers that link with -flto
#   profiled  the same, but needing mcount, the profiler's entry hook
#   checked   exporting also insremque_refused and insremque_report_refusal
#             (the report, and its entry for inline checks), and needing only the C
#             library functions that its report uses (see below)
#   shared    a shared object with a SONAME, exporting only the two names,
#             under the version node INSREMQUE_1.0, and depending on no C++
#             runtime
#   preload   the checked library to preload: exporting only the two names,
#             unversioned, and the exec functions and posix_spawn, through
#             which it follows the program's children; depending on no C++
#             runtime
#   c-program a C program linked with --no-as-needed, so that a link through
#             the C++ driver would show as a C++ runtime dependency
#   user-library  a user's shared library that links a static archive: it
#             exports its own user_push, and neither insque nor remque
#
# Only visible global symbols count as exported: local ones and hidden ones
# (32-bit position-independent code's __x86.get_pc_thunk.* helpers, the
# symbol that -g adds to fat LTO objects), never leave a link.  Every
# undefined reference counts as a need, except _GLOBAL_OFFSET_TABLE_, which
# the linker defines.
set -eu
readelf=$1 kind=$2 file=$3
tests=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tests/lib.sh
. "$tests/lib.sh"
context=$file

symbols() { # symbol table lines of FILE (readelf OPTION): bind vis ndx name
    "$readelf" -W "$1" "$file" |
        awk '$1 ~ /^[0-9]+:$/ && NF >= 8 { print $5, $6, $7, $8 }'
}
cxx_runtime() { # the C++ runtime libraries that FILE needs
    "$readelf" -dW "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' |
        grep -E 'libstdc\+\+|libc\+\+|libgcc_s' | tr '\n' ' ' || true
}

# What the checked archive may need, by the kind of build.  The report path
# needs nothing: it makes its system calls itself, so that no call of it
# is a cancellation point or bound lazily.  The rest runs when it is
# loaded, or at exit.
#   loading                  access at_quick_exit close environ fcntl fstat
#                            getauxval getpid open pthread_atfork
#                            __errno_location, and dup3 getppid for a log
#                            opened again through a parent's descriptor
#   the summary at exit      fflush getpid
#   large-file builds        fcntl64 fstat64 open64 (the log, on i386)
#   _FORTIFY_SOURCE          __open_2 __open64_2
#   -fstack-protector*       __stack_chk_fail (__stack_chk_fail_local on i386)
#   unoptimised builds       memcpy memset
checked_may_need="__errno_location __open_2 __open64_2 __stack_chk_fail __stack_chk_fail_local access
at_quick_exit close dup3 environ fcntl fcntl64 fflush fstat fstat64 getauxval getpid getppid open open64
memcpy memset pthread_atfork"
# It alone holds writable data: its options, the count of refusals let pass,
# and the functions that read the options at load and sum up at exit.
checked_may_write=".bss .data .init_array .fini_array"

# large_files NEEDED: in a 32-bit build, the log is opened and examined
# with the large-file calls, so that a log past 2 GiB, or on a file system
# with 64-bit inode numbers, still works.
large_files() {
    "$readelf" -hW "$file" | grep -q 'Class: *ELF32' || return 0
    for symbol in open fstat fcntl; do
        case " $1 " in *" $symbol "*) fail "needs $symbol: a 32-bit build without large-file support" ;; esac
    done
    case " $1 " in *" open64 "*) ;; *) fail "needs no open64: does it open its log?" ;; esac
}

case $kind in
plain | lto | profiled | checked | checked-lto)
    checked=no
    case $kind in checked*) checked=yes ;; esac
    exported=$(symbols --syms | awk '$1 != "LOCAL" && ($2 == "DEFAULT" || $2 == "PROTECTED") && $3 != "UND" { print $4 }' | sort | tr '\n' ' ')
    if [ $checked = yes ]; then
        want "exported symbols" "insque insremque_refused insremque_report_refusal remque " "$exported"
    else
        want "exported symbols" "insque remque " "$exported"
    fi
    # What the archive needs from outside: its members' references that
    # no member defines.
    defined=$(symbols --syms | awk '$3 != "UND" && $1 != "LOCAL" { print $4 }' | sort -u)
    needed=$(symbols --syms | awk '$3 == "UND" && $4 != "" && $4 != "_GLOBAL_OFFSET_TABLE_" { print $4 }' |
        sort -u | grep -vxF "$defined" | tr '\n' ' ')
    case $kind in
    plain | lto) want "needed symbols" "" "$needed" ;;
    profiled) want "needed symbols" "mcount " "$needed" ;;
    checked | checked-lto)
        for symbol in $needed; do
            case " $(echo "$checked_may_need" | tr '\n' ' ') " in
            *" $symbol "*) ;;
            *) fail "needs $symbol, which the checked archive may not" ;;
            esac
        done
        large_files "$needed"
        ;;
    esac
    # Sections: no writable data, and nothing for exceptions; nothing for
    # unwinding either, but in the checked archives, whose call-frame
    # information (data, with no personality routine) lets the helper that
    # names a report's callers unwind through the report.
    sections=$("$readelf" -SW "$file" | sed -n 's/^ *\[ *[0-9]*\] //p')
    writable=$(echo "$sections" | awk '$1 != "NULL" && $7 ~ /W/ && $5 !~ /^0+$/ { print $1 }' | tr '\n' ' ')
    if [ $checked = yes ]; then
        for section in $writable; do
            case " $checked_may_write " in
            *" $section "*) ;;
            *) fail "holds writable data in $section" ;;
            esac
        done
    else
        want "writable data" "" "$writable"
    fi
    unwind=$(echo "$sections" | awk '$1 ~ /^\.(eh_frame|gcc_except_table|rela?\.eh_frame)/ { print $1 }' | sed 's/^\.rela\./.rel./' | sort -u | tr '\n' ' ')
    if [ $checked = yes ]; then
        want "unwinding sections" ".eh_frame .rel.eh_frame " "$unwind"
    else
        want "unwinding sections" "" "$unwind"
    fi
    # Only the inlining archive may carry intermediate code; an LTO-only
    # object (gcc's slim objects; clang's bitcode is no ELF at all) would
    # need every caller to link with -flto.
    lto=$(echo "$sections" | awk '$1 ~ /^\.gnu\.lto_/ { n++ } END { print n ? "yes" : "no" }')
    if [ "$kind" = lto ] || [ "$kind" = checked-lto ]; then
        want "intermediate code" "yes" "$lto"
        # gcc names those sections after a seed, random unless fixed; with a
        # fixed one, every member has the same names, and two builds write
        # the same archive.
        seeds=$(echo "$sections" | sed -n 's/^\.gnu\.lto_\.decls\.\([0-9a-f]*\) .*/\1/p' | sort -u | wc -l)
        want "seeds of the intermediate code's section names" 1 "$seeds"
    else
        want "intermediate code" "no" "$lto"
    fi
    ;;
shared | preload)
    # (The version node's own symbol is no export.)
    exported=$(symbols --dyn-syms | awk '$1 != "LOCAL" && $3 != "UND" && !($3 == "ABS" && $4 ~ /^INSREMQUE_/) { print $4 }' | sed 's/@.*//' | sort -u | tr '\n' ' ')
    if [ "$kind" = shared ]; then
        want "exported symbols" "insque remque " "$exported"
    else
        want "exported symbols" "execl execle execlp execv execve execvp execvpe fexecve insque posix_spawn posix_spawnp remque " "$exported"
    fi
    want "C++ runtime dependencies" "" "$(cxx_runtime)"
    # The library's exports carry its version node, so that a reference
    # to them binds nowhere else; the preload's carry none, so that they
    # satisfy a reference of any version.
    versions=$(symbols --dyn-syms | awk '$3 != "UND" && $4 ~ /^(insque|remque)(@|$)/ { print $4 }' | sort | tr '\n' ' ')
    defined=$("$readelf" -VW "$file" | sed -n 's/.*Name: \(INSREMQUE[^ ]*\).*/\1/p' | tr '\n' ' ')
    if [ "$kind" = shared ]; then
        soname=$("$readelf" -dW "$file" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
        case $soname in libinsremque.so.[0-9]*) ;; *) fail "SONAME is [$soname]" ;; esac
        want "versioned exports" "insque@@INSREMQUE_1.0 remque@@INSREMQUE_1.0 " "$versions"
        want "version nodes" "INSREMQUE_1.0 " "$defined"
    else
        want "versioned exports" "insque remque " "$versions"
        want "version nodes" "" "$defined"
        large_files "$(symbols --dyn-syms | awk '$3 == "UND" && $4 != "" { print $4 }' | sed 's/@.*//' | tr '\n' ' ')"
    fi
    ;;
c-program)
    want "C++ runtime dependencies" "" "$(cxx_runtime)"
    ;;
user-library)
    exported=$(symbols --dyn-syms | awk '$1 != "LOCAL" && $3 != "UND" && ($4 == "insque" || $4 == "remque" || $4 == "user_push") { print $4 }' | sort | tr '\n' ' ')
    want "exported symbols" "user_push " "$exported"
    ;;
*)
    echo "unknown kind $kind"; exit 2 ;;
esac

finish "$file ($kind)"
