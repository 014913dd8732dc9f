# SPDX-License-Identifier: MIT
# Toolchain file for 32-bit x86 (i686, System V ELF) on an x86_64 host with
# multilib compilers: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake
#
# The host's compilers build for its other ABI, the same as with -m32 in the
# flags.  It sets no CMAKE_SYSTEM_NAME: that would make the build a cross
# build, and GNUInstallDirs would then skip Debian's multiarch layout
# (lib/i386-linux-gnu under /usr).
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_ASM_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")

set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
