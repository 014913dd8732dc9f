# SPDX-License-Identifier: MIT
# insremque-check and the directory through which it preloads the checked
# library: <dir>/$LIB/libinsremque_checked.so, with $LIB the loader's own
# library directory for each ELF class, so that 64-bit and 32-bit programs
# each load their own class's library.  The directory holds one link per
# value that $LIB takes for this build's class on Debian and its
# derivatives: lib/<multiarch tuple>, and lib64 or lib32 (the 32-bit
# loader of the multilib packages).  A 64-bit and a 32-bit install into one
# prefix add disjoint links to the same directory.

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(_insremque_lib_values lib/x86_64-linux-gnu lib64)
else()
    set(_insremque_lib_values lib/i386-linux-gnu lib32)
endif()

# _insremque_preload_links(<dir> <library>): a link to <library> under
# <dir>/<value>/ for each value of $LIB; relative, when <library> is, to
# the installed tree (which may then move).
function(_insremque_preload_links dir library)
    foreach(value IN LISTS _insremque_lib_values)
        set(target ${library})
        if(NOT IS_ABSOLUTE "${library}")
            file(RELATIVE_PATH target /root/lib/insremque-preload/${value} /root/${library})
        endif()
        file(MAKE_DIRECTORY ${dir}/${value})
        file(CREATE_LINK ${target} ${dir}/${value}/libinsremque_checked.so SYMBOLIC)
    endforeach()
endfunction()

# In the build tree, for the tests.
_insremque_preload_links(${PROJECT_BINARY_DIR}/preload
    ${PROJECT_BINARY_DIR}/insremque/libinsremque_checked.so)
set(INSREMQUE_PRELOAD_FROM_BIN preload)
configure_file(cmake/insremque-check.in ${PROJECT_BINARY_DIR}/insremque-check @ONLY)
file(CHMOD ${PROJECT_BINARY_DIR}/insremque-check
    PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
        WORLD_READ WORLD_EXECUTE)

if(INSREMQUE_INSTALL)
    install(TARGETS insremque_preload
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/insremque COMPONENT runtime)
    _insremque_preload_links(${PROJECT_BINARY_DIR}/install-preload
        ${CMAKE_INSTALL_LIBDIR}/insremque/libinsremque_checked.so)
    install(DIRECTORY ${PROJECT_BINARY_DIR}/install-preload/ DESTINATION lib/insremque-preload
        COMPONENT runtime)
    file(RELATIVE_PATH INSREMQUE_PRELOAD_FROM_BIN /root/${CMAKE_INSTALL_BINDIR}
        /root/lib/insremque-preload)
    configure_file(cmake/insremque-check.in ${PROJECT_BINARY_DIR}/install/insremque-check @ONLY)
    install(PROGRAMS ${PROJECT_BINARY_DIR}/install/insremque-check
        DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
endif()
