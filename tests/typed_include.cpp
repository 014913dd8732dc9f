// SPDX-License-Identifier: MIT
// A program of the typed header's: under an earlier standard the header
// must stop with one message that names C++17, and the program's use of it
// must add no other error.
#include <insremque.hpp>

struct job {
    job *next;
    job *prev;
    int id;
};
struct page {
    queue_element link;
    int number;
};
struct renamed {
    renamed *fw;
    renamed *bw;
};
template <>
struct insremque::element_traits<page> : INSREMQUE_EMBEDDED_LINKS(page, link) {};
template <>
struct insremque::element_traits<renamed>
    : insremque::self_links<renamed, &renamed::fw, &renamed::bw> {};

int main() {
    job a = {0, 0, 1}, b = {0, 0, 2}, head = {0, 0, 0};
    insremque::insert_after(&a, nullptr);
    insremque::insert_after(&b, &a);
    insremque::checked::insert_after(&head, nullptr);
    insremque::unlink(&b);
    insremque::checked::unlink(&b);
    int sum = 0;
    for (job &j : insremque::linear(&a)) sum += j.id;
    for (job &j : insremque::ring(&head)) sum += j.id;
    for (job &j : insremque::backward(&a)) sum += j.id;
    return sum;
}
