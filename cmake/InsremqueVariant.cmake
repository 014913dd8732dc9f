# SPDX-License-Identifier: MIT
# insremque_add_variant(<name> [STATIC|SHARED|MODULE] [LTO|FAT_LTO]
#                       [CHECKED [PRELOAD [COUNTING]]] [SOURCE <file>])
#
# One library target built from the entry points' one source unit, and for
# a CHECKED variant the refusal path in src/checked/ besides (PRELOAD: the
# checked library to preload, which writes a verdict; COUNTING: and counts
# its calls, for --keep-going's summary).
# Variants differ only in these and in the options that the caller adds
# afterwards (profiling), never in the entry points' source; SOURCE names a
# file that includes the unit (the benchmark's placed copies).  LTO marks
# the variant that carries the compiler's intermediate code (fat with gcc:
# the machine code besides; clang 14 has no fat objects, so its is
# intermediate code alone).  FAT_LTO marks one that carries it only where
# the objects can be fat (gcc), so that any link still finds machine code.
# Every other variant is machine code whatever the project-wide LTO setting,
# so that any linker accepts it and the profiled build keeps its entry into
# mcount.
function(insremque_add_variant name)
    cmake_parse_arguments(PARSE_ARGV 1 arg
        "STATIC;SHARED;MODULE;LTO;FAT_LTO;CHECKED;PRELOAD;COUNTING" "SOURCE" "")
    if(NOT arg_SOURCE)
        set(arg_SOURCE ${PROJECT_SOURCE_DIR}/src/insremque.cpp)
    endif()
    set(sources ${arg_SOURCE})
    if(arg_CHECKED)
        foreach(part report options summary counting_entries call_site callers)
            list(APPEND sources ${PROJECT_SOURCE_DIR}/src/checked/${part}.cpp)
        endforeach()
        # The preloaded library follows the program's children.
        if(arg_PRELOAD)
            foreach(part child_environment exec)
                list(APPEND sources ${PROJECT_SOURCE_DIR}/src/checked/${part}.cpp)
            endforeach()
        endif()
    endif()
    if(arg_FAT_LTO AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT INSREMQUE_COVERAGE
       AND NOT INSREMQUE_SANITIZE)
        set(arg_LTO ON)
    endif()
    set(kind "")
    foreach(k STATIC SHARED MODULE)
        if(arg_${k})
            set(kind ${k})
        endif()
    endforeach()
    add_library(${name} ${kind} ${sources})
    if(arg_CHECKED)
        # Large-file support for the log on 32-bit x86 too.
        target_compile_definitions(${name} PRIVATE INSREMQUE_CHECKED=1 _FILE_OFFSET_BITS=64
            $<$<BOOL:${arg_PRELOAD}>:INSREMQUE_PRELOAD=1>
            $<$<BOOL:${arg_COUNTING}>:INSREMQUE_COUNTING=1>)
        # The helper that names a report's callers, where it is installed.
        if(NOT arg_PRELOAD)
            set(helper ${CMAKE_INSTALL_FULL_LIBDIR}/insremque/insremque-stack)
            target_compile_definitions(${name} PRIVATE
                "$<$<TARGET_EXISTS:insremque_stack>:INSREMQUE_STACK_HELPER=\"${helper}\">")
        endif()
    endif()
    add_library(insremque::${name} ALIAS ${name})
    target_include_directories(${name} PUBLIC
        $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
        $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
    target_compile_features(${name} PRIVATE cxx_std_17)
    # Linkable from C with no C++ runtime: no exceptions, no RTTI and no
    # unwinding tables, so nothing refers to a personality routine.
    # The checked variants keep their call-frame information (data, no
    # runtime): the helper that names a refused call's callers unwinds
    # through the report's frames to reach them.
    if(arg_CHECKED)
        set(unwind -fasynchronous-unwind-tables)
    else()
        set(unwind -fno-asynchronous-unwind-tables -fno-unwind-tables)
    endif()
    target_compile_options(${name} PRIVATE ${INSREMQUE_WARNINGS}
        -fno-exceptions -fno-rtti ${unwind})
    # The unit's own optimisation is pinned in every optimised build: -Os,
    # and whatever level a distribution's flags give, would cost the common
    # path instructions.  Debug builds keep the caller's level (for stepping
    # through), and so do coverage builds, whose branches are the source's.
    if(NOT INSREMQUE_COVERAGE)
        target_compile_options(${name} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O2>)
    endif()
    # gcc's SLP vectoriser would pack an element's two link writes into one
    # 16-byte store: more instructions on the common path, and a later read
    # of one link then waits on store forwarding.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${name} PRIVATE -fno-tree-slp-vectorize)
    endif()
    if(arg_LTO)
        set_target_properties(${name} PROPERTIES INTERPROCEDURAL_OPTIMIZATION ON)
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
            # Fat objects: the intermediate code and the machine code.
            # A fixed seed: gcc names the intermediate code's sections after
            # it, and a random one would make every build's archive differ.
            target_compile_options(${name} PRIVATE -ffat-lto-objects -frandom-seed=${name})
        endif()
    else()
        # -fno-lto also overrides an -flto in the caller's CXXFLAGS.
        set_target_properties(${name} PROPERTIES INTERPROCEDURAL_OPTIMIZATION OFF)
        target_compile_options(${name} PRIVATE -fno-lto)
    endif()
    if(INSREMQUE_COVERAGE)
        # Atomic counters: the thread test runs the library on 8 threads at
        # once, and racing increments would corrupt the branch counts.
        target_compile_options(${name} PRIVATE --coverage -fprofile-update=atomic)
        target_link_options(${name} PUBLIC --coverage)
    endif()
    if(kind STREQUAL "SHARED" OR kind STREQUAL "MODULE")
        # A shared build exports the two operations and nothing else: the
        # library under its version node, the module to preload unversioned.
        if(kind STREQUAL "SHARED")
            set(map ${PROJECT_SOURCE_DIR}/cmake/insremque.map)
        else()
            set(map ${PROJECT_SOURCE_DIR}/cmake/insremque-preload.map)
        endif()
        set_target_properties(${name} PROPERTIES LINK_DEPENDS ${map})
        target_link_options(${name} PRIVATE "LINKER:--version-script=${map}"
            "LINKER:--no-undefined")
    endif()
    if(kind STREQUAL "SHARED")
        # A program linked with -flto and --as-needed (Debian's gcc passes
        # it) would otherwise, with GNU ld 2.40, bind its references to the
        # C library's insque and remque: the references come from the
        # compiler's plugin, which does not make a versioned library
        # needed.  Its consumers link it as needed whatever they use.
        # (-Wl, not LINKER:, which Meson's CMake method passes as it stands.)
        target_link_options(${name} INTERFACE -Wl,--no-as-needed)
    endif()
    set_target_properties(${name} PROPERTIES
        EXPORT_NAME ${name}
        # No C++ runtime is needed: a shared build links with the C driver.
        LINKER_LANGUAGE C
        POSITION_INDEPENDENT_CODE ON
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
endfunction()
