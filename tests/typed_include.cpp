// SPDX-License-Identifier: MIT
// Only the typed header: under an earlier standard it must stop with one
// message that names C++17.
#include <insremque.hpp>
