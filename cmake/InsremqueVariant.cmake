# insremque_add_variant(<name> [STATIC|SHARED])
#
# One library target built from the one source unit.  Variants differ only
# in the options that the caller adds afterwards (profiling, checks), never
# in their sources.
function(insremque_add_variant name)
    add_library(${name} ${ARGN} ${PROJECT_SOURCE_DIR}/src/insremque.cpp)
    add_library(insremque::${name} ALIAS ${name})
    target_include_directories(${name} PUBLIC
        $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
        $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
    target_compile_features(${name} PRIVATE cxx_std_17)
    # Linkable from C with no C++ runtime: no exceptions, no RTTI and no
    # unwinding tables, so nothing refers to a personality routine.
    target_compile_options(${name} PRIVATE ${INSREMQUE_WARNINGS}
        -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables)
    # gcc's SLP vectoriser would pack an element's two link writes into one
    # 16-byte store: more instructions on the common path, and a later read
    # of one link then waits on store forwarding.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${name} PRIVATE -fno-tree-slp-vectorize)
    endif()
    if(INSREMQUE_COVERAGE)
        target_compile_options(${name} PRIVATE --coverage)
        target_link_options(${name} INTERFACE --coverage)
    endif()
    set_target_properties(${name} PROPERTIES
        EXPORT_NAME ${name}
        POSITION_INDEPENDENT_CODE ON
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
endfunction()
