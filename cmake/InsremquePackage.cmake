# SPDX-License-Identifier: MIT
# Debian packages through CPack, in the form Debian uses: a runtime package
# with the shared library and a development package with everything else.
# Both are Multi-Arch: same, so the amd64 and i386 packages install side by
# side: every path that they share has the same content.
#
# One package build combines two build trees, a static and a shared one,
# both configured with the prefix /usr; scripts/package.sh does it all.

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(_insremque_arch amd64)
else()
    set(_insremque_arch i386)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME insremque)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the insremque authors")
set(CPACK_PACKAGE_CONTACT "insremque authors <insremque@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(INSREMQUE_DEBIAN_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development preload check)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${_insremque_arch})
set(CPACK_DEBIAN_PACKAGE_MULTIARCH same)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libinsremque1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(_insremque_about
    "insremque gives C and C++ programs the XSI queue operations insque and
remque: link an element into a caller-owned doubly linked queue directly
after another, and unlink it again, on linear queues and rings alike.
")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
    "XSI queue operations insque and remque - shared library
${_insremque_about}
This package holds the shared library.")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# ldconfig runs through a trigger; the empty maintainer scripts stand in
# for the ldconfig calls that CPack would otherwise write.
set(_insremque_debian ${CMAKE_CURRENT_BINARY_DIR}/debian)
configure_file(cmake/debian/symbols.in ${_insremque_debian}/symbols @ONLY)
foreach(_insremque_script postinst postrm)
    file(WRITE ${_insremque_debian}/${_insremque_script} "#!/bin/sh\nset -e\n")
endforeach()
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${_insremque_debian}/symbols
    ${PROJECT_SOURCE_DIR}/cmake/debian/triggers ${_insremque_debian}/postinst
    ${_insremque_debian}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libinsremque-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "libinsremque1 (= ${INSREMQUE_DEBIAN_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "XSI queue operations insque and remque - development files
${_insremque_about}
This package holds the headers (C and typed C++), the plain, profiled,
checked and inlining static archives, the CMake package, the pkg-config
files and the man pages, in section 3insremque.")

# insremque-check: a command, for one architecture at a time (Multi-Arch:
# foreign), which checks programs of every architecture whose
# insremque-preload is installed.
set(CPACK_DEBIAN_CHECK_PACKAGE_NAME insremque-check)
set(CPACK_DEBIAN_CHECK_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_CHECK_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_CHECK_PACKAGE_DEPENDS "insremque-preload (= ${INSREMQUE_DEBIAN_VERSION})")
set(CPACK_DEBIAN_CHECK_DESCRIPTION
    "XSI queue operations insque and remque - checker for programs
${_insremque_about}
This package holds insremque-check, which runs a program that cannot be
rebuilt with the checked insque and remque of insremque-preload preloaded.")

# The checked library to preload: Multi-Arch: same, so that the amd64 and
# i386 ones install side by side and insremque-check checks programs of
# both classes.
set(CPACK_DEBIAN_PRELOAD_PACKAGE_NAME insremque-preload)
set(CPACK_DEBIAN_PRELOAD_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PRELOAD_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PRELOAD_DESCRIPTION
    "XSI queue operations insque and remque - checked library to preload
${_insremque_about}
This package holds the checked insque and remque as a library to preload
into programs that cannot be rebuilt, which insremque-check does.")

# Each package's own documents: the copyright, Debian's changelog and, in
# the development package, the project's; and lintian's overrides, each
# with its reason.
if(INSREMQUE_DEBIAN_PACKAGE)
    configure_file(cmake/debian/changelog.in ${_insremque_debian}/changelog.Debian @ONLY)
    insremque_gzip(${_insremque_debian}/changelog.Debian ${_insremque_debian}/changelog.Debian.gz)
    insremque_gzip(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${_insremque_debian}/changelog.gz)
    foreach(_insremque_component runtime development preload check)
        string(TOUPPER ${_insremque_component} _insremque_upper)
        set(_insremque_package ${CPACK_DEBIAN_${_insremque_upper}_PACKAGE_NAME})
        install(FILES cmake/debian/copyright ${_insremque_debian}/changelog.Debian.gz
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${_insremque_package}
            COMPONENT ${_insremque_component})
        install(FILES cmake/debian/${_insremque_package}.lintian-overrides
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
            RENAME ${_insremque_package} COMPONENT ${_insremque_component})
    endforeach()
    install(FILES ${_insremque_debian}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME}
        COMPONENT development)
endif()

include(CPack)
