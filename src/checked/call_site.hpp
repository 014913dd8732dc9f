// SPDX-License-Identifier: MIT
// Where a refused call was made, as addr2line takes it.
#ifndef INSREMQUE_SRC_CHECKED_CALL_SITE_HPP
#define INSREMQUE_SRC_CHECKED_CALL_SITE_HPP

#include "line.hpp"

#include <cstddef>
#include <cstdint>

// Hidden in declarations too, so that 32-bit x86 position-independent code
// calls and reaches them directly, with no GOT or PLT in between.
#pragma GCC visibility push(hidden)
namespace insremque::internal {

// The mapped object that holds an address: its path, and where it starts.
struct mapped_object {
    char path[1024];
    std::size_t length;
    std::uintptr_t base;
};

// Finds the object that holds `address` in /proc/self/maps, read with
// read(2) alone; false where no file holds it, or its path is longer than
// `path` takes.
bool find_object(std::uintptr_t address, mapped_object &o) noexcept;

// Adds ", OBJECT+OFFSET" for the mapped object that holds `address`: the
// offset that `addr2line -e OBJECT OFFSET` takes, from the object's start
// for a shared object or a position-independent program, the address
// itself for a program linked at a fixed address.  Adds nothing where
// find_object() finds nothing.
void add_object(line &l, std::uintptr_t address) noexcept;

} // namespace insremque::internal
#pragma GCC visibility pop

#endif
