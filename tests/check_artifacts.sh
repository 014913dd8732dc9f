#!/bin/sh
# check_artifacts.sh READELF KIND FILE
#
# What a built library holds and needs.  KIND is one of:
#   plain     an archive that exports insque and remque, needs no symbol,
#             and holds no writable data
#   profiled  the same, but needing mcount
#   checked   exporting also insremque_refused, and needing only the C
#             library functions that its report uses
#   shared    a shared object with a SONAME, exporting only the two names
#             and depending on no C++ runtime
#
# Symbols that the toolchain itself supplies do not count as needs: the
# linker defines _GLOBAL_OFFSET_TABLE_, and 32-bit position-independent code
# carries hidden __x86.get_pc_thunk.* helpers that never leave the link.
set -eu
readelf=$1 kind=$2 file=$3
status=0
fail() { echo "FAIL: $file: $*"; status=1; }

symbols() { # symbol table lines of FILE (readelf OPTION): bind vis ndx name
    "$readelf" -W "$1" "$file" |
        awk '$1 ~ /^[0-9]+:$/ && NF >= 8 { print $5, $6, $7, $8 }'
}
want() { # want WHAT EXPECTED ACTUAL
    if [ "$2" != "$3" ]; then fail "$1: expected [$2], found [$3]"; fi
}

case $kind in
plain | profiled | checked)
    exported=$(symbols --syms | awk '$1 != "LOCAL" && $2 == "DEFAULT" && $3 != "UND" { print $4 }' | sort | tr '\n' ' ')
    if [ "$kind" = checked ]; then
        want "exported symbols" "insque insremque_refused remque " "$exported"
    else
        want "exported symbols" "insque remque " "$exported"
    fi
    hidden=$(symbols --syms | awk '$1 != "LOCAL" && $2 != "DEFAULT" && $3 != "UND" && $4 !~ /^__x86\.get_pc_thunk\./ { print $4 }' | tr '\n' ' ')
    want "other global symbols" "" "$hidden"
    needed=$(symbols --syms | awk '$3 == "UND" && $4 != "" && $4 != "_GLOBAL_OFFSET_TABLE_" { print $4 }' | sort -u | tr '\n' ' ')
    case $kind in
    plain) want "needed symbols" "" "$needed" ;;
    profiled) want "needed symbols" "mcount " "$needed" ;;
    checked) want "needed symbols" "abort fputc fputs snprintf stderr " "$needed" ;;
    esac
    # Sections: no writable data and nothing for unwinding or exceptions.
    sections=$("$readelf" -SW "$file" | sed -n 's/^ *\[ *[0-9]*\] //p')
    writable=$(echo "$sections" | awk '$1 != "NULL" && $7 ~ /W/ && $5 !~ /^0+$/ { print $1 }' | tr '\n' ' ')
    want "writable data" "" "$writable"
    unwind=$(echo "$sections" | awk '$1 ~ /^\.(eh_frame|gcc_except_table|rela?\.eh_frame)/ { print $1 }' | tr '\n' ' ')
    want "unwinding sections" "" "$unwind"
    ;;
shared)
    exported=$(symbols --dyn-syms | awk '$1 != "LOCAL" && $3 != "UND" { print $4 }' | sed 's/@.*//' | sort -u | tr '\n' ' ')
    want "exported symbols" "insque remque " "$exported"
    soname=$("$readelf" -dW "$file" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    case $soname in libinsremque.so.[0-9]*) ;; *) fail "SONAME is [$soname]" ;; esac
    cxx=$("$readelf" -dW "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | grep -E 'libstdc\+\+|libc\+\+|libgcc_s' || true)
    want "C++ runtime dependencies" "" "$cxx"
    ;;
*)
    echo "unknown kind $kind"; exit 2 ;;
esac

[ $status -eq 0 ] && echo "ok: $file ($kind)"
exit $status
