#!/bin/sh
# check_package.sh CMAKE BUILD_DIR TESTS_DIR WORK_DIR CC CFLAGS CXX CXXFLAGS [TOOLCHAIN_FILE]
#
# Installs the build into a fresh prefix, then builds and runs a consumer
# against it twice: as a CMake project with find_package, and by hand with
# the flags that pkg-config gives.
set -eu
cmake=$1 build=$2 tests=$3 work=$4 cc=$5 cflags=$6 cxx=$7 cxxflags=$8 toolchain=${9:-}
prefix=$work/prefix
rm -rf "$work" && mkdir -p "$work"
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log"
libdirs=$(find "$prefix" -name 'libinsremque*' -exec dirname {} \; | sort -u | tr '\n' ':')
export LD_LIBRARY_PATH="$libdirs${LD_LIBRARY_PATH:-}"

echo "== find_package"
set -- -S "$tests/package" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$cflags" \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$cxxflags"
[ -n "$toolchain" ] && set -- "$@" -DCMAKE_TOOLCHAIN_FILE="$toolchain"
"$cmake" "$@" >"$work/configure.log" || { cat "$work/configure.log"; exit 1; }
"$cmake" --build "$work/cmake" >"$work/build.log" || { cat "$work/build.log"; exit 1; }
for variant in insremque insremque_p; do
    "$work/cmake/consumer_$variant"
    sh "$tests/check_artifacts.sh" readelf c-program "$work/cmake/consumer_$variant"
done

echo "== pkg-config"
pcdir=$(dirname "$(find "$prefix" -name insremque.pc)")
flags=$(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs insremque)
echo "pkg-config --cflags --libs insremque: $flags"
# shellcheck disable=SC2086
"$cc" $cflags -o "$work/pc_consumer" "$tests/consumer.c" "$tests/own_symbols.c" $flags -ldl
"$work/pc_consumer"
