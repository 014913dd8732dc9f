/* SPDX-License-Identifier: MIT */
/* One sound call, for the summary's singular: a lone element removed. */
void remque(void *element);

int main(void) {
    void *element[2] = {0, 0};
    remque(element);
    return 0;
}
