# SPDX-License-Identifier: MIT
# Installation: headers, man pages, the libraries, the CMake package and
# one pkg-config file per variant.  Files go in four components, one for
# each Debian package: "runtime" (the shared library), "development",
# "preload" (the preloadable checked libraries) and "check" (insremque-check).
#
# A static and a shared build may be installed into one prefix: each writes
# the plain library's targets to a file of its own, and the package's
# config file chooses between them.  The always-static variants and every
# other file are the same from either build.

install(FILES include/insremque.h include/insremque.hpp
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(FILES include/insremque/steps.hpp
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/insremque COMPONENT development)
# The man pages: the library's and the typed header's in section
# 3insremque, beside the C library's own pages for these names, and
# insremque-check's in section 1.
# They are compressed as distributions install them (gzip -n, so that every
# build writes the same bytes); remque's page is a link to insque's.
find_program(INSREMQUE_GZIP NAMES gzip)
# insremque_gzip(<source> <output>): compresses at configure time.
function(insremque_gzip source output)
    execute_process(COMMAND ${INSREMQUE_GZIP} -9nc ${source}
        OUTPUT_FILE ${output} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "insremque: gzip failed on ${source}: ${result}")
    endif()
endfunction()

set(_insremque_man ${CMAKE_CURRENT_BINARY_DIR}/man)
file(MAKE_DIRECTORY ${_insremque_man})
foreach(_insremque_page insque.3insremque insremque.hpp.3insremque insremque-check.1)
    set(_insremque_source ${PROJECT_SOURCE_DIR}/man/${_insremque_page})
    if(INSREMQUE_GZIP)
        set(_insremque_page ${_insremque_page}.gz)
        insremque_gzip(${_insremque_source} ${_insremque_man}/${_insremque_page})
    else()
        configure_file(${_insremque_source} ${_insremque_man}/${_insremque_page} COPYONLY)
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_insremque_source})
    if(_insremque_page MATCHES "^insque")
        string(REPLACE insque remque _insremque_link ${_insremque_page})
        file(CREATE_LINK ${_insremque_page} ${_insremque_man}/${_insremque_link} SYMBOLIC)
        install(FILES ${_insremque_man}/${_insremque_page} ${_insremque_man}/${_insremque_link}
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT development)
    elseif(_insremque_page MATCHES "\\.3insremque")
        install(FILES ${_insremque_man}/${_insremque_page}
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT development)
    else()
        install(FILES ${_insremque_man}/${_insremque_page}
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT check)
    endif()
endforeach()
# The user's documents: the licence, the changelog, the overview and the
# guides to using and installing the library.
install(FILES LICENSE CHANGELOG.md README.md docs/usage.md docs/install.md
    DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT development)

if(BUILD_SHARED_LIBS)
    set(_insremque_kind shared)
else()
    set(_insremque_kind static)
endif()
install(TARGETS insremque
    EXPORT insremque-${_insremque_kind}-targets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
        NAMELINK_COMPONENT development
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS insremque_p insremque_checked insremque_lto
    EXPORT insremque-variants-targets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(INSREMQUE_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/insremque)
foreach(_insremque_set ${_insremque_kind} variants)
    install(EXPORT insremque-${_insremque_set}-targets
        NAMESPACE insremque::
        DESTINATION ${INSREMQUE_CMAKEDIR} COMPONENT development)
endforeach()
configure_package_config_file(cmake/insremqueConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/insremqueConfig.cmake
    INSTALL_DESTINATION ${INSREMQUE_CMAKEDIR})
# The version file also checks the pointer size, so a 32-bit consumer never
# picks up a 64-bit install or the reverse.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/insremqueConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${CMAKE_CURRENT_BINARY_DIR}/insremqueConfig.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/insremqueConfigVersion.cmake
    DESTINATION ${INSREMQUE_CMAKEDIR} COMPONENT development)

# The .pc files name the prefix that they are installed under, as a
# distribution's own do, so that pkgconf drops the system directories from
# the flags; it is filled in when installing, so that --prefix holds too.
# (A tree unpacked elsewhere is read with PKG_CONFIG_SYSROOT_DIR.)
set(INSREMQUE_PC_PREFIX "@INSREMQUE_INSTALLED_PREFIX@")
# A directory given as an absolute path stays one; a relative one lies
# under the prefix.
foreach(_insremque_dir LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${_insremque_dir}}")
        set(INSREMQUE_PC_${_insremque_dir} "${CMAKE_INSTALL_${_insremque_dir}}")
    else()
        set(INSREMQUE_PC_${_insremque_dir} "\${prefix}/${CMAKE_INSTALL_${_insremque_dir}}")
    endif()
endforeach()
# One file per variant: NAME, what it is, its compile flags besides the
# include directory, and the flags that its link needs besides the archive.
# The variants are archives only, so their programs define INSREMQUE_STATIC,
# for direct calls.  The plain library's file serves the static and the
# shared build alike, and a link through it reaches the shared library
# wherever one is installed, even with --static, so it gives no macro.  The
# profiled one links with -pg, so that the program writes gmon.out.
foreach(_insremque_pc
        "insremque|plain||"
        "insremque_p|profiled, for gprof's call counts in programs built with -pg| -DINSREMQUE_STATIC|-pg "
        "insremque_checked|checked, refusing the calls that its checks find would corrupt a queue| -DINSREMQUE_STATIC|"
        "insremque_lto|inlining, for programs compiled and linked with -flto, where it holds gcc's intermediate code (built from source, not Debian's package)| -DINSREMQUE_STATIC|")
    string(REPLACE "|" ";" _insremque_pc "${_insremque_pc}")
    list(GET _insremque_pc 0 INSREMQUE_PC_NAME)
    list(GET _insremque_pc 1 INSREMQUE_PC_WHAT)
    list(GET _insremque_pc 2 INSREMQUE_PC_CFLAGS)
    list(GET _insremque_pc 3 INSREMQUE_PC_LINK_FLAGS)
    # The plain library may be the shared one: linked as needed whatever the
    # caller's flags, for -flto with --as-needed (see InsremqueVariant.cmake).
    set(INSREMQUE_PC_LIB -l${INSREMQUE_PC_NAME})
    if(INSREMQUE_PC_NAME STREQUAL "insremque")
        set(INSREMQUE_PC_LIB "-Wl,--push-state,--no-as-needed -linsremque -Wl,--pop-state")
    endif()
    set(_insremque_pc_file ${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/${INSREMQUE_PC_NAME}.pc)
    configure_file(cmake/insremque.pc.in ${_insremque_pc_file}.in @ONLY)
    install(CODE "set(INSREMQUE_INSTALLED_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
        configure_file(\"${_insremque_pc_file}.in\" \"${_insremque_pc_file}\" @ONLY)"
        COMPONENT development)
    install(FILES ${_insremque_pc_file} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT development)
endforeach()
