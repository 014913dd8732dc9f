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

# In the build tree, for the tests.
set(_insremque_farm ${PROJECT_BINARY_DIR}/preload)
foreach(_insremque_lib IN LISTS _insremque_lib_values)
    file(MAKE_DIRECTORY ${_insremque_farm}/${_insremque_lib})
    file(CREATE_LINK ${PROJECT_BINARY_DIR}/insremque/libinsremque_checked.so
        ${_insremque_farm}/${_insremque_lib}/libinsremque_checked.so SYMBOLIC)
endforeach()
set(INSREMQUE_PRELOAD_FROM_BIN preload)
configure_file(cmake/insremque-check.in ${PROJECT_BINARY_DIR}/insremque-check @ONLY)
file(CHMOD ${PROJECT_BINARY_DIR}/insremque-check
    PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
        WORLD_READ WORLD_EXECUTE)

if(INSREMQUE_INSTALL)
    install(TARGETS insremque_preload
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/insremque COMPONENT runtime)
    # Relative links, so that the installed tree may move.
    set(_insremque_farm ${PROJECT_BINARY_DIR}/install-preload)
    foreach(_insremque_lib IN LISTS _insremque_lib_values)
        file(MAKE_DIRECTORY ${_insremque_farm}/${_insremque_lib})
        file(RELATIVE_PATH _insremque_target /root/lib/insremque-preload/${_insremque_lib}
            /root/${CMAKE_INSTALL_LIBDIR}/insremque/libinsremque_checked.so)
        file(CREATE_LINK ${_insremque_target}
            ${_insremque_farm}/${_insremque_lib}/libinsremque_checked.so SYMBOLIC)
    endforeach()
    install(DIRECTORY ${_insremque_farm}/ DESTINATION lib/insremque-preload COMPONENT runtime)
    file(RELATIVE_PATH INSREMQUE_PRELOAD_FROM_BIN /root/${CMAKE_INSTALL_BINDIR}
        /root/lib/insremque-preload)
    configure_file(cmake/insremque-check.in ${PROJECT_BINARY_DIR}/install/insremque-check @ONLY)
    install(PROGRAMS ${PROJECT_BINARY_DIR}/install/insremque-check
        DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
endif()
