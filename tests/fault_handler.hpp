// SPDX-License-Identifier: MIT
// Memory faults (SIGSEGV, SIGBUS) sent to a handler of the test's own while
// the object lives, and the previous handlers put back after.
#ifndef INSREMQUE_TEST_FAULT_HANDLER_HPP
#define INSREMQUE_TEST_FAULT_HANDLER_HPP

#include <csignal>

class FaultHandler {
public:
    using Handler = void (*)(int, siginfo_t *, void *);

    // Whether the handler is in place.
    bool install(Handler handler) {
        struct sigaction sa {};
        sa.sa_sigaction = handler;
        sa.sa_flags = SA_SIGINFO;
        sigemptyset(&sa.sa_mask);
        installed_ =
            sigaction(SIGSEGV, &sa, &old_segv_) == 0 && sigaction(SIGBUS, &sa, &old_bus_) == 0;
        return installed_;
    }
    ~FaultHandler() {
        if (!installed_) return;
        sigaction(SIGSEGV, &old_segv_, nullptr);
        sigaction(SIGBUS, &old_bus_, nullptr);
    }

private:
    bool installed_ = false;
    struct sigaction old_segv_ {
    }, old_bus_{};
};

#endif
