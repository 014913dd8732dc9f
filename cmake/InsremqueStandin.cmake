# SPDX-License-Identifier: MIT
# insremque_standin(<target>): makes <target> a stand-in for a program
# linked long ago that nobody will rebuild: C99, linked dynamically against
# the plain shared library (a shared build of its own in a static build,
# made only for such programs).  The demo and the tests run one under
# insremque-check.
function(insremque_standin target)
    if(BUILD_SHARED_LIBS)
        set(library insremque)
    else()
        set(library insremque_dynamic)
        if(NOT TARGET ${library})
            insremque_add_variant(${library} SHARED)
            set_target_properties(${library} PROPERTIES EXCLUDE_FROM_ALL ON
                OUTPUT_NAME insremque VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
                LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/dynamic)
        endif()
    endif()
    target_link_libraries(${target} PRIVATE ${library})
    set_target_properties(${target} PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)
    target_compile_definitions(${target} PRIVATE _POSIX_C_SOURCE=200809L)
    target_compile_options(${target} PRIVATE ${INSREMQUE_WARNINGS})
    add_dependencies(${target} insremque_check)
endfunction()
