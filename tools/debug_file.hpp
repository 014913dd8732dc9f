// SPDX-License-Identifier: MIT
// Where insremque-stack finds an object's separate debug information.
#ifndef INSREMQUE_TOOLS_DEBUG_FILE_HPP
#define INSREMQUE_TOOLS_DEBUG_FILE_HPP

#include <elfutils/libdwfl.h>

namespace insremque::stack {

// libdwfl's find_debuginfo callback: where elfutils' own looks, each file
// taken only as trusted_path.hpp takes it, and only where it is the
// object's (the same build ID, or else the CRC that .gnu_debuglink
// records).
int find_debuginfo(Dwfl_Module *module, void **userdata, const char *module_name, Dwarf_Addr base,
                   const char *file_name, const char *debuglink_file, GElf_Word debuglink_crc,
                   char **debuginfo_file_name);

} // namespace insremque::stack

#endif
