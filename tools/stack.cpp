// SPDX-License-Identifier: MIT
// insremque-stack PID TID CALLER CALLERS
//
// The checked library's helper for a refused call's report: it stops
// thread TID of process PID (which waits for it), unwinds that thread's
// stack from its registers and the objects' call-frame information, and
// writes, from the frame whose return address is CALLER (the refused
// call's) up to CALLERS callers above it, one line a frame on standard
// output, a pipe that the refusing process reads:
//
//       at 0x401196: queue_push (timers.c:12)
//       by 0x4011c0: schedule (timers.c:30)
//
// innermost first, as valgrind writes them, up to main, with a line of its
// own for each function inlined into another; the refusing process puts
// its prefix (==PID==) before each.  Each names the function, and the
// file and line of the call (the return address less one), from the
// objects' debug information or from a separate debug file (see
// debug_file.cpp); else the object and the offset that addr2line takes.
// Each is one line, of at most 200 bytes, whatever the names and paths
// (see stack_lines.hpp).  elfutils' libdwfl does the unwinding and the
// lookups: it reads another process's stack through ptrace, so that the
// refusing process itself only forks, execs and waits, which a signal
// handler may do, and takes no lock that it might hold already.
//
// Not a command for users: the library runs it, with nothing in its
// environment.  It gives up after a few seconds, so that a process that
// cannot be traced is never left waiting.
#include <cxxabi.h>
#include <dwarf.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>

#include "debug_file.hpp"
#include "stack_lines.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

using namespace insremque::stack;

namespace {

struct walk {
    Dwfl *dwfl = nullptr;
    Dwarf_Addr caller = 0;
    int callers = 0, written = 0;
    bool started = false;
};

void put(const std::string &line) {
    // One write a line, as the library's own lines are written.
    while (write(1, line.data(), line.size()) < 0 && errno == EINTR) {}
}

// A frame's function, and the file and line of its call (or the object
// and offset).
struct frame_text {
    std::string function, where;
};

std::string demangled(const char *name) {
    int status = 0;
    char *d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    const std::string out = status == 0 && d != nullptr ? d : name;
    std::free(d);
    return out;
}

// The unit that holds `at`: through the module's address table, or, where
// it has none (clang writes no .debug_aranges, which elfutils 0.188's
// lookup needs), through the units' own ranges.
bool unit_of(Dwfl_Module *m, Dwarf_Addr at, Dwarf_Die &die, Dwarf_Addr &bias) {
    if (Dwarf_Die *found = dwfl_module_addrdie(m, at, &bias)) {
        die = *found;
        return true;
    }
    Dwarf *dwarf = dwfl_module_getdwarf(m, &bias);
    Dwarf_CU *unit = nullptr, *next = nullptr;
    while (dwarf != nullptr &&
           dwarf_get_units(dwarf, unit, &next, nullptr, nullptr, &die, nullptr) == 0) {
        unit = next;
        if (dwarf_haspc(&die, at - bias) > 0) return true;
    }
    return false;
}

// The functions, inlined ones and blocks that hold `pc` under `parent`,
// outermost first.  (A walk of its own: elfutils 0.188's dwarf_getscopes
// finds none in the units that gcc's -flto writes.)
void holders(Dwarf_Die *parent, Dwarf_Addr pc, std::vector<Dwarf_Die> &out) {
    Dwarf_Die child;
    if (dwarf_child(parent, &child) != 0) return;
    do {
        const int tag = dwarf_tag(&child);
        if (tag == DW_TAG_subprogram || tag == DW_TAG_inlined_subroutine ||
            tag == DW_TAG_lexical_block) {
            if (dwarf_haspc(&child, pc) <= 0) continue;
            out.push_back(child);
            holders(&child, pc, out);
            return;
        }
        // clang writes a namespace's functions under it.  (Neither gcc nor
        // clang writes a function's code under its class, lambdas' and
        // local classes' included, where only its declaration lies.)
        if (tag == DW_TAG_namespace) {
            const std::size_t before = out.size();
            holders(&child, pc, out);
            if (out.size() != before) return;
        }
    } while (dwarf_siblingof(&child, &child) == 0);
}

// The frames at `at`, innermost first: each function inlined there, with
// the line in it, then the function that holds them (named `function`),
// with the line of the call of the outermost; where there is no debug
// information, the function and the object and offset that addr2line
// takes.
std::vector<frame_text> describe(Dwfl_Module *m, Dwarf_Addr pc, Dwarf_Addr at,
                                 std::string &function) {
    if (m == nullptr) return {{"???", "in no object"}};
    const char *name = dwfl_module_addrname(m, at);
    function = name != nullptr ? demangled(name) : "???";
    Dwarf_Die unit;
    Dwarf_Addr bias = 0;
    Dwarf_Line *line = unit_of(m, at, unit, bias) ? dwarf_getsrc_die(&unit, at - bias) : nullptr;
    int number = 0;
    const char *file = line != nullptr && dwarf_lineno(line, &number) == 0
                           ? dwarf_linesrc(line, nullptr, nullptr)
                           : nullptr;
    if (file != nullptr) {
        std::vector<frame_text> frames;
        std::string where = std::string(file) + ":" + std::to_string(number);
        Dwarf_Files *files = nullptr;
        dwarf_getsrcfiles(&unit, &files, nullptr);
        std::vector<Dwarf_Die> scopes;
        holders(&unit, at - bias, scopes);
        for (std::size_t i = scopes.size(); i-- > 0;) {
            // The function's own name, where the symbol is a clone's
            // (queue_push.constprop.0): its linkage name, demangled, or
            // its name in the source.
            if (dwarf_tag(&scopes[i]) == DW_TAG_subprogram) {
                Dwarf_Attribute a;
                const char *linkage =
                    dwarf_formstring(dwarf_attr_integrate(&scopes[i], DW_AT_linkage_name, &a));
                const char *source = dwarf_diename(&scopes[i]);
                if (linkage != nullptr) {
                    function = demangled(linkage);
                } else if (source != nullptr) {
                    function = source;
                }
                break;
            }
            if (dwarf_tag(&scopes[i]) != DW_TAG_inlined_subroutine) continue;
            const char *inlined = dwarf_diename(&scopes[i]);
            frames.push_back({inlined != nullptr ? inlined : "???", where});
            // Where it was inlined: the call, in the function around it.
            Dwarf_Attribute a;
            Dwarf_Word call_file = 0, call_line = 0;
            const char *called = nullptr;
            if (files != nullptr &&
                dwarf_formudata(dwarf_attr(&scopes[i], DW_AT_call_file, &a), &call_file) == 0)
                called =
                    dwarf_filesrc(files, static_cast<std::size_t>(call_file), nullptr, nullptr);
            dwarf_formudata(dwarf_attr(&scopes[i], DW_AT_call_line, &a), &call_line);
            where = std::string(called != nullptr ? called : "?") + ":" + std::to_string(call_line);
        }
        frames.push_back({function, where});
        return frames;
    }
    const char *object =
        dwfl_module_info(m, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // The offset that addr2line takes: from the object's start, or the
    // address itself for a program linked at a fixed address (whose
    // module dwfl reports with no bias).
    GElf_Addr elf_bias = 0;
    dwfl_module_getelf(m, &elf_bias);
    return {{function, std::string(object != nullptr ? object : "?") + "+" + hex(pc - elf_bias)}};
}

int frame(Dwfl_Frame *f, void *arg) {
    walk &w = *static_cast<walk *>(arg);
    Dwarf_Addr pc = 0;
    bool activation = false;
    if (!dwfl_frame_pc(f, &pc, &activation)) return DWARF_CB_ABORT;
    if (!w.started) {
        if (pc != w.caller) return DWARF_CB_OK; // the library's own frames
        w.started = true;
    }
    // A return address follows its call: the call's line is the one
    // before it.
    const Dwarf_Addr at = activation ? pc : pc - 1;
    std::string function;
    for (const frame_text &t : describe(dwfl_addrmodule(w.dwfl, at), pc, at, function)) {
        put(frame_line(w.written == 0 ? "at" : "by", pc, t.function, t.where));
        if (++w.written > w.callers) return DWARF_CB_ABORT;
    }
    return function == "main" ? DWARF_CB_ABORT : DWARF_CB_OK;
}

int usage() {
    std::fputs("usage: insremque-stack PID TID CALLER CALLERS (run by libinsremque_checked)\n",
               stderr);
    return 2;
}

// Why a step failed: libdwfl's own error, or, where it has none, the
// system's for `error`, the step's errno.
std::string reason(int error) {
    const int code = dwfl_errno();
    errno = error; // (the text of libdwfl's DWFL_E_ERRNO)
    return code != 0 ? dwfl_errmsg(code) : std::strerror(error);
}

// The thread's frames, written; "" where it could be walked, else why not.
std::string unwind(walk &w, pid_t pid, pid_t tid) {
    if (w.dwfl == nullptr) return reason(errno);
    // (Each step from no error of libdwfl's, so that one that it left
    // behind and went on from is not taken for the step's.)
    dwfl_errno();
    // /proc/PID/maps: an errno, or -1 for an error of libdwfl's.
    int r = dwfl_linux_proc_report(w.dwfl, pid);
    if (r == 0 && dwfl_report_end(w.dwfl, nullptr, nullptr) != 0) r = -1;
    if (r != 0) return reason(r > 0 ? r : errno);
    // /proc/PID/task and the process's ELF image: likewise.
    r = dwfl_linux_proc_attach(w.dwfl, pid, false);
    if (r != 0) return reason(r > 0 ? r : errno);
    // The ptrace attach, the registers and the frames up to the call site.
    errno = 0;
    dwfl_errno();
    // (-1: an error before the walk reached the call site; once there, the
    // end of the walk is no error.)
    if (dwfl_getthread_frames(w.dwfl, tid, frame, &w) == -1 && w.written == 0) return reason(errno);
    return "";
}

} // namespace

int main(int argc, char **argv) {
    // The time limit, whatever the refusing process had blocked or ignored.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    std::signal(SIGALRM, SIG_DFL);
    alarm(5);
    if (argc != 5) return usage();
    const pid_t pid = static_cast<pid_t>(std::atol(argv[1]));
    const pid_t tid = static_cast<pid_t>(std::atol(argv[2]));
    walk w;
    w.caller = std::strtoull(argv[3], nullptr, 16);
    w.callers = std::atoi(argv[4]);
    static const Dwfl_Callbacks callbacks = {dwfl_linux_proc_find_elf, find_debuginfo, nullptr,
                                             nullptr};
    w.dwfl = dwfl_begin(&callbacks);
    const std::string why = unwind(w, pid, tid);
    if (!why.empty()) {
        put(no_callers_line("cannot unwind the thread: " + why));
    } else if (w.written == 0) {
        put(no_callers_line("the call site is not on the thread's stack"));
    }
    dwfl_end(w.dwfl);
    return 0;
}
