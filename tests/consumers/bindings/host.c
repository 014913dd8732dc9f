/* SPDX-License-Identifier: MIT */
/* host linked | dlopen-local LIBRARY | dlopen-global LIBRARY
 *
 * Runs queue_user_run(), linked into the program (built with
 * -DHOST_LINKED) or from a plugin loaded with dlopen.  With HOST_BIND_ONLY
 * in the environment it stops before anything is called: with
 * LD_BIND_NOW=1 every binding has been made by then, so that
 * LD_DEBUG=bindings shows where the references went without running the
 * code that they reach. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef HOST_LINKED
int queue_user_run(void);
#endif

int main(int argc, char **argv) {
    int (*entry)(void) = NULL;
    char **arg = argv + 1;
    if (argc < 2) return 2;
    if (strcmp(arg[0], "linked") == 0) {
#ifdef HOST_LINKED
        entry = queue_user_run;
#endif
    } else if (arg[1] != NULL &&
               (strcmp(arg[0], "dlopen-local") == 0 || strcmp(arg[0], "dlopen-global") == 0)) {
        void *plugin = dlopen(arg[1], RTLD_NOW | (arg[0][7] == 'l' ? RTLD_LOCAL : RTLD_GLOBAL));
        void *symbol = plugin != NULL ? dlsym(plugin, "queue_user_run") : NULL;
        if (symbol == NULL) {
            fprintf(stderr, "host: %s\n", dlerror());
            return 2;
        }
        memcpy(&entry, &symbol, sizeof entry);
    }
    if (entry == NULL) return 2;
    if (getenv("HOST_BIND_ONLY") != NULL) return 0;
    if (entry() != 0) {
        puts("host: wrong links");
        return 1;
    }
    puts("host: ok");
    return 0;
}
