// SPDX-License-Identifier: MIT
// Time per operation of insque/remque and of the alternatives, side by side
// in one run, each with its ratio to the floor (the same steps written
// inline here); and the exported calls' ratio to the hand-written pair
// (floor_pair.S), the same work as theirs at its best layout.
//
// Workloads (an operation is one unlink plus one link):
//   hot   a ring of 16 elements, which fits in L1: move a pseudo-random
//         element after another
//   cold  the same on a ring of 2^20 64-byte elements in shuffled order
//   fifo  a linear work queue of 1024 elements: pop the head, push it at
//         the tail
//
// Where a loop lands in memory moves its time by more than the differences
// measured here (Mytkowicz et al., "Producing wrong data without doing
// anything obviously wrong!", ASPLOS 2009), so each implementation's loop
// is measured at several placements: padding of 0 to 56 bytes, in steps of
// 8, before it, and with the stack moved by its own amount for each.  The
// exported plain and checked calls and the hand-written pair are measured
// besides with their callee at as many placements (copies of the
// library's unit and of the pair, moved likewise).  Each ratio is to the
// median of its base (the floor, or the pair) over the same kinds of
// placement (figures.hpp); the table gives the median ratio over all the
// placements of an implementation and their spread.
//
// bench                 the table
// bench --tsv           the same figures, tab-separated, for scripts/bench.sh
// bench --sweep         the move workload over queue sizes, tab-separated, for
//                       the chart
// bench --benchmark_filter=RE
//                       only the benchmarks that match, named
//                       WORKLOAD:IMPLEMENTATION@PLACEMENT (Google Benchmark's
//                       option): the table has the cells that ran, and the
//                       floor's (its ratios' base) must be among them
//
// This unit is compiled with -flto and linked with libinsremque_lto.a, so
// "C interface, -flto" is what a C caller linking with -flto gets.  The
// plain, profiled and checked archives are linked as copies whose two
// symbols are renamed (plain_insque, prof_insque, ...), so that all of them
// fit in one program; their code is unchanged.  The plain archive is called
// through two declarations: the default one, and the one that
// INSREMQUE_STATIC gives (hidden: a direct call, where a position-
// independent caller otherwise goes through the PLT).
#include <insremque.h>
#include <insremque.hpp>

#include "figures.hpp"
#include "floor_pair.h"

#include <benchmark/benchmark.h>
#include <boost/intrusive/list.hpp>
#include <sys/queue.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

extern "C" {
void plain_insque(void *, void *) noexcept;
void plain_remque(void *) noexcept;
__attribute__((visibility("hidden"))) void direct_insque(void *, void *) noexcept;
__attribute__((visibility("hidden"))) void direct_remque(void *) noexcept;
void prof_insque(void *, void *) noexcept;
void prof_remque(void *) noexcept;
void chk_insque(void *, void *) noexcept;
void chk_remque(void *) noexcept;
// The plain and the checked unit again, their code at each placement, and
// the hand-written pairs likewise.
#define INSREMQUE_PLACED_DECLARE(pad)                                                              \
    void plain##pad##_insque(void *, void *) noexcept;                                             \
    void plain##pad##_remque(void *) noexcept;                                                     \
    void chk##pad##_insque(void *, void *) noexcept;                                               \
    void chk##pad##_remque(void *) noexcept;                                                       \
    void insremque_floor_insque_at##pad(void *, void *) noexcept;                                  \
    void insremque_floor_remque_at##pad(void *) noexcept;                                          \
    void insremque_floor_checked_insque_at##pad(void *, void *) noexcept;                          \
    void insremque_floor_checked_remque_at##pad(void *) noexcept;
INSREMQUE_PLACED_DECLARE(0)
INSREMQUE_PLACED_DECLARE(8)
INSREMQUE_PLACED_DECLARE(16)
INSREMQUE_PLACED_DECLARE(24)
INSREMQUE_PLACED_DECLARE(32)
INSREMQUE_PLACED_DECLARE(40)
INSREMQUE_PLACED_DECLARE(48)
INSREMQUE_PLACED_DECLARE(56)
}

namespace {

using insremque_bench::Figure;
using insremque_bench::figure;
using insremque_bench::key;
using insremque_bench::kPlacements;

constexpr std::size_t kRecord = 64; // bytes per element, links included

struct Node {
    Node *next;
    Node *prev;
    char payload[kRecord - 2 * sizeof(Node *)];
};
static_assert(sizeof(Node) == kRecord);

// A fixed pseudo-random sequence, cheap enough not to hide the operations.
struct Sequence {
    std::uint64_t s;
    explicit Sequence(std::uint64_t seed) : s(seed) {}
    std::uint64_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
};

// A victim and a target, distinct, below a power of two.
inline void pick(Sequence &seq, std::size_t mask, std::size_t &v, std::size_t &t) {
    const std::uint64_t r = seq.next();
    v = static_cast<std::size_t>(r) & mask;
    t = static_cast<std::size_t>(r >> 32) & mask;
    if (t == v) t = (t + 1) & mask;
}

// The order in which elements are linked: shuffled, so that neighbours in
// the ring are far apart in memory.
std::vector<std::size_t> shuffled(std::size_t n) {
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::shuffle(order.begin(), order.end(), std::mt19937_64(42));
    return order;
}

// ---------------------------------------------------------------------------
// Implementations on Node: each gives link_after(e, p) and unlink(e).

struct Floor {
    static void link_after(Node *e, Node *p) {
        if (p == nullptr) {
            e->next = e->prev = nullptr;
            return;
        }
        Node *s = p->next;
        p->next = e;
        if (s != nullptr) s->prev = e;
        e->next = s;
        e->prev = p;
    }
    static void unlink(Node *e) {
        Node *s = e->next, *p = e->prev;
        if (s != nullptr) s->prev = p;
        if (p != nullptr) p->next = s;
    }
};

struct Exported {
    static void link_after(Node *e, Node *p) { plain_insque(e, p); }
    static void unlink(Node *e) { plain_remque(e); }
};

struct Direct {
    static void link_after(Node *e, Node *p) { direct_insque(e, p); }
    static void unlink(Node *e) { direct_remque(e); }
};

struct Profiled {
    static void link_after(Node *e, Node *p) { prof_insque(e, p); }
    static void unlink(Node *e) { prof_remque(e); }
};

struct Checked {
    static void link_after(Node *e, Node *p) { chk_insque(e, p); }
    static void unlink(Node *e) { chk_remque(e); }
};

struct Typed {
    static void link_after(Node *e, Node *p) { insremque::insert_after(e, p); }
    static void unlink(Node *e) { insremque::unlink(e); }
};

struct TypedChecked {
    static void link_after(Node *e, Node *p) { insremque::checked::insert_after(e, p); }
    static void unlink(Node *e) { insremque::checked::unlink(e); }
};

// The exported plain and checked calls, into the copy whose code lies Pad
// bytes from a 64-byte boundary.
template <int Pad>
struct ExportedAt;
template <int Pad>
struct CheckedAt;
template <int Pad>
struct PairAt;
template <int Pad>
struct CheckedPairAt;
#define INSREMQUE_PLACED_IMPL(pad)                                                                 \
    template <>                                                                                    \
    struct ExportedAt<pad> {                                                                       \
        static void link_after(Node *e, Node *p) { plain##pad##_insque(e, p); }                    \
        static void unlink(Node *e) { plain##pad##_remque(e); }                                    \
    };                                                                                             \
    template <>                                                                                    \
    struct CheckedAt<pad> {                                                                        \
        static void link_after(Node *e, Node *p) { chk##pad##_insque(e, p); }                      \
        static void unlink(Node *e) { chk##pad##_remque(e); }                                      \
    };                                                                                             \
    template <>                                                                                    \
    struct PairAt<pad> {                                                                           \
        static void link_after(Node *e, Node *p) { insremque_floor_insque_at##pad(e, p); }         \
        static void unlink(Node *e) { insremque_floor_remque_at##pad(e); }                         \
    };                                                                                             \
    template <>                                                                                    \
    struct CheckedPairAt<pad> {                                                                    \
        static void link_after(Node *e, Node *p) { insremque_floor_checked_insque_at##pad(e, p); } \
        static void unlink(Node *e) { insremque_floor_checked_remque_at##pad(e); }                 \
    };
INSREMQUE_PLACED_IMPL(0)
INSREMQUE_PLACED_IMPL(8)
INSREMQUE_PLACED_IMPL(16)
INSREMQUE_PLACED_IMPL(24)
INSREMQUE_PLACED_IMPL(32)
INSREMQUE_PLACED_IMPL(40)
INSREMQUE_PLACED_IMPL(48)
INSREMQUE_PLACED_IMPL(56)

// The hand-written floor (floor_pair.S): the archives' work, laid out by
// hand.
struct Pair {
    static void link_after(Node *e, Node *p) { insremque_floor_insque(e, p); }
    static void unlink(Node *e) { insremque_floor_remque(e); }
};

struct CheckedPair {
    static void link_after(Node *e, Node *p) { insremque_floor_checked_insque(e, p); }
    static void unlink(Node *e) { insremque_floor_checked_remque(e); }
};

struct InlinedC {
    static void link_after(Node *e, Node *p) { ::insque(e, p); }
    static void unlink(Node *e) { ::remque(e); }
};

// Moves the code that follows by Pad bytes from a 64-byte boundary.
template <int Pad>
inline void place() {
    if constexpr (Pad == 0) {
        asm volatile(".p2align 6");
    } else {
        asm volatile(".p2align 6\n\t.skip %c0, 0x90" : : "i"(Pad));
    }
}

template <class Impl, int Pad>
void move_on_ring(benchmark::State &state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0)), mask = n - 1;
    std::unique_ptr<Node[]> nodes(new Node[n]());
    Node *const base = nodes.get();
    const std::vector<std::size_t> order = shuffled(n);
    Node *first = base + order[0];
    first->next = first->prev = first;
    for (std::size_t k = 1; k < n; ++k) Impl::link_after(base + order[k], base + order[k - 1]);
    Sequence seq(0x9e3779b97f4a7c15u);
    place<Pad>();
    for (auto _ : state) {
        std::size_t v, t;
        pick(seq, mask, v, t);
        Impl::unlink(base + v);
        Impl::link_after(base + v, base + t);
    }
    benchmark::DoNotOptimize(base[0].next);
}

template <class Impl, int Pad>
void fifo(benchmark::State &state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    std::unique_ptr<Node[]> nodes(new Node[n]());
    Node *head = nodes.get(), *tail = head;
    Impl::link_after(head, nullptr);
    for (std::size_t k = 1; k < n; ++k) {
        Impl::link_after(head + k, tail);
        tail = head + k;
    }
    place<Pad>();
    for (auto _ : state) {
        Node *e = head;
        head = e->next; // the caller keeps the ends
        Impl::unlink(e);
        Impl::link_after(e, tail);
        tail = e;
    }
    benchmark::DoNotOptimize(head);
    benchmark::DoNotOptimize(tail);
}

// ---------------------------------------------------------------------------
// Boost.Intrusive list, with normal and with safe links.

namespace bi = boost::intrusive;

template <bi::link_mode_type Mode>
struct BoostNode : bi::list_base_hook<bi::link_mode<Mode>> {
    char payload[kRecord - 2 * sizeof(void *)];
};

template <bi::link_mode_type Mode, int Pad>
void boost_move(benchmark::State &state) {
    using N = BoostNode<Mode>;
    static_assert(sizeof(N) == kRecord);
    using List = bi::list<N, bi::constant_time_size<false>>;
    const std::size_t n = static_cast<std::size_t>(state.range(0)), mask = n - 1;
    std::unique_ptr<N[]> nodes(new N[n]());
    List list;
    for (std::size_t k : shuffled(n)) list.push_back(nodes[k]);
    N *const base = nodes.get();
    Sequence seq(0x9e3779b97f4a7c15u);
    place<Pad>();
    for (auto _ : state) {
        std::size_t v, t;
        pick(seq, mask, v, t);
        list.erase(list.iterator_to(base[v]));
        list.insert(std::next(list.iterator_to(base[t])), base[v]);
    }
    benchmark::DoNotOptimize(&list);
    list.clear();
}

template <bi::link_mode_type Mode, int Pad>
void boost_fifo(benchmark::State &state) {
    using N = BoostNode<Mode>;
    using List = bi::list<N, bi::constant_time_size<false>>;
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    std::unique_ptr<N[]> nodes(new N[n]());
    List list;
    for (std::size_t k = 0; k < n; ++k) list.push_back(nodes[k]);
    place<Pad>();
    for (auto _ : state) {
        N &e = list.front();
        list.pop_front();
        list.push_back(e);
    }
    benchmark::DoNotOptimize(&list);
    list.clear();
}

// ---------------------------------------------------------------------------
// The BSD TAILQ of <sys/queue.h>, a linear list with a head (its backward
// link points at the previous element's forward link).

struct TailqNode {
    TAILQ_ENTRY(TailqNode) link;
    char payload[kRecord - 2 * sizeof(void *)];
};
TAILQ_HEAD(TailqHead, TailqNode);
struct Tailq {}; // (the workloads' first parameter)

template <class, int Pad>
void tailq_move(benchmark::State &state) {
    static_assert(sizeof(TailqNode) == kRecord);
    const std::size_t n = static_cast<std::size_t>(state.range(0)), mask = n - 1;
    std::unique_ptr<TailqNode[]> nodes(new TailqNode[n]());
    TailqHead head;
    TAILQ_INIT(&head);
    for (std::size_t k : shuffled(n)) TAILQ_INSERT_TAIL(&head, &nodes[k], link);
    TailqNode *const base = nodes.get();
    Sequence seq(0x9e3779b97f4a7c15u);
    place<Pad>();
    for (auto _ : state) {
        std::size_t v, t;
        pick(seq, mask, v, t);
        TAILQ_REMOVE(&head, base + v, link);
        TAILQ_INSERT_AFTER(&head, base + t, base + v, link);
    }
    benchmark::DoNotOptimize(&head);
}

template <class, int Pad>
void tailq_fifo(benchmark::State &state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    std::unique_ptr<TailqNode[]> nodes(new TailqNode[n]());
    TailqHead head;
    TAILQ_INIT(&head);
    for (std::size_t k = 0; k < n; ++k) TAILQ_INSERT_TAIL(&head, &nodes[k], link);
    place<Pad>();
    for (auto _ : state) {
        TailqNode *e = TAILQ_FIRST(&head);
        TAILQ_REMOVE(&head, e, link);
        TAILQ_INSERT_TAIL(&head, e, link);
    }
    benchmark::DoNotOptimize(&head);
}

// ---------------------------------------------------------------------------
// std::list: moving nodes with splice, or with erase and insert (which frees
// and allocates a node each time).

struct Payload {
    char bytes[kRecord - 2 * sizeof(void *)];
};
using StdList = std::list<Payload>;

template <bool Splice, int Pad>
void std_move(benchmark::State &state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0)), mask = n - 1;
    StdList list;
    std::vector<StdList::iterator> at(n);
    for (std::size_t k : shuffled(n)) at[k] = list.insert(list.end(), Payload{});
    Sequence seq(0x9e3779b97f4a7c15u);
    place<Pad>();
    for (auto _ : state) {
        std::size_t v, t;
        pick(seq, mask, v, t);
        if constexpr (Splice) {
            list.splice(std::next(at[t]), list, at[v]);
        } else {
            list.erase(at[v]);
            at[v] = list.insert(std::next(at[t]), Payload{});
        }
    }
    benchmark::DoNotOptimize(&list);
}

template <bool Splice, int Pad>
void std_fifo(benchmark::State &state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    StdList list(n);
    place<Pad>();
    for (auto _ : state) {
        if constexpr (Splice) {
            list.splice(list.end(), list, list.begin());
        } else {
            list.pop_front();
            list.push_back(Payload{});
        }
    }
    benchmark::DoNotOptimize(&list);
}

// ---------------------------------------------------------------------------

using Bench = void (*)(benchmark::State &);

// An implementation: its loop at each placement, and, for the exported
// calls, the loop at the first placement calling the callee at each of its
// own (none where the callee is inline, or has one copy only).
struct Entry {
    const char *name;
    Bench move[kPlacements], fifo[kPlacements];
    Bench callee_move[kPlacements] = {}, callee_fifo[kPlacements] = {};
};

// Every placement of one workload function W<..., Pad>.
#define INSREMQUE_PLACED(W, ...)                                                                   \
    {                                                                                              \
        W<__VA_ARGS__, 0>, W<__VA_ARGS__, 8>, W<__VA_ARGS__, 16>, W<__VA_ARGS__, 24>,              \
            W<__VA_ARGS__, 32>, W<__VA_ARGS__, 40>, W<__VA_ARGS__, 48>, W<__VA_ARGS__, 56>         \
    }

// Every placement of the callee, with the loop at the first.
#define INSREMQUE_CALLEE_PLACED(W, Impl)                                                           \
    {                                                                                              \
        W<Impl<0>, 0>, W<Impl<8>, 0>, W<Impl<16>, 0>, W<Impl<24>, 0>, W<Impl<32>, 0>,              \
            W<Impl<40>, 0>, W<Impl<48>, 0>, W<Impl<56>, 0>                                         \
    }

const Entry kImpls[] = {
    {"floor (inline steps)", INSREMQUE_PLACED(move_on_ring, Floor), INSREMQUE_PLACED(fifo, Floor)},
    {"exported, plain, default declaration", INSREMQUE_PLACED(move_on_ring, Exported),
     INSREMQUE_PLACED(fifo, Exported), INSREMQUE_CALLEE_PLACED(move_on_ring, ExportedAt),
     INSREMQUE_CALLEE_PLACED(fifo, ExportedAt)},
    {"exported, plain, INSREMQUE_STATIC", INSREMQUE_PLACED(move_on_ring, Direct),
     INSREMQUE_PLACED(fifo, Direct)},
    {"exported, profiled", INSREMQUE_PLACED(move_on_ring, Profiled),
     INSREMQUE_PLACED(fifo, Profiled)},
    {"exported, checked", INSREMQUE_PLACED(move_on_ring, Checked), INSREMQUE_PLACED(fifo, Checked),
     INSREMQUE_CALLEE_PLACED(move_on_ring, CheckedAt), INSREMQUE_CALLEE_PLACED(fifo, CheckedAt)},
    {"hand-written pair, plain", INSREMQUE_PLACED(move_on_ring, Pair), INSREMQUE_PLACED(fifo, Pair),
     INSREMQUE_CALLEE_PLACED(move_on_ring, PairAt), INSREMQUE_CALLEE_PLACED(fifo, PairAt)},
    {"hand-written pair, checked", INSREMQUE_PLACED(move_on_ring, CheckedPair),
     INSREMQUE_PLACED(fifo, CheckedPair), INSREMQUE_CALLEE_PLACED(move_on_ring, CheckedPairAt),
     INSREMQUE_CALLEE_PLACED(fifo, CheckedPairAt)},
    {"typed C++ interface", INSREMQUE_PLACED(move_on_ring, Typed), INSREMQUE_PLACED(fifo, Typed)},
    {"typed C++ interface, checked inline", INSREMQUE_PLACED(move_on_ring, TypedChecked),
     INSREMQUE_PLACED(fifo, TypedChecked)},
    {"C interface, -flto", INSREMQUE_PLACED(move_on_ring, InlinedC),
     INSREMQUE_PLACED(fifo, InlinedC)},
    {"Boost.Intrusive list, normal", INSREMQUE_PLACED(boost_move, bi::normal_link),
     INSREMQUE_PLACED(boost_fifo, bi::normal_link)},
    {"Boost.Intrusive list, safe", INSREMQUE_PLACED(boost_move, bi::safe_link),
     INSREMQUE_PLACED(boost_fifo, bi::safe_link)},
    {"TAILQ of <sys/queue.h>", INSREMQUE_PLACED(tailq_move, Tailq),
     INSREMQUE_PLACED(tailq_fifo, Tailq)},
    {"std::list, splice", INSREMQUE_PLACED(std_move, true), INSREMQUE_PLACED(std_fifo, true)},
    {"std::list, erase+insert", INSREMQUE_PLACED(std_move, false),
     INSREMQUE_PLACED(std_fifo, false)},
};

// Keeps the best (lowest) time per operation of each benchmark.
class Collector : public benchmark::BenchmarkReporter {
public:
    insremque_bench::Times best;
    bool ReportContext(const Context &) override { return true; }
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
            const std::string name = r.run_name.function_name + "/" + r.run_name.args;
            const double ns = r.GetAdjustedRealTime();
            auto it = best.find(name);
            if (it == best.end() || ns < it->second) best[name] = ns;
        }
    }
};

// Where the stack lies moves a loop's time too (the same paper: the
// environment's size moves it), by a third on i386 *cold*, and the kernel
// picks it at random for each run: each placement also runs with the
// stack moved by an amount of its own, so that the median over the
// placements does not depend on where one run's stack began.
void run_shifted(Bench fn, int placement, benchmark::State &state) {
    const std::size_t shift = 16 + 520 * static_cast<std::size_t>(placement);
    void *const pad = __builtin_alloca(shift);
    fn(state);
    asm volatile("" : : "r"(pad)); // (pad stays allocated, and no tail call)
}

void add(const char *workload, const char *impl, int placement, Bench fn, long size, int reps,
         bool callee = false) {
    const std::string k = key(workload, impl, placement, size, callee);
    benchmark::RegisterBenchmark(
        k.substr(0, k.rfind('/')).c_str(),
        [fn, placement](benchmark::State &state) { run_shifted(fn, placement, state); })
        ->Arg(size)
        ->Repetitions(reps)
        ->MinTime(0.05)
        ->Unit(benchmark::kNanosecond);
}

} // namespace

int main(int argc, char **argv) {
    // Repetitions of different benchmarks are interleaved, so that a slow
    // spell of this shared machine does not land on one implementation.
    std::vector<char *> args = {argv[0]};
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.push_back(interleave);
    bool sweep = false, tsv = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sweep") == 0) {
            sweep = true;
        } else if (std::strcmp(argv[i], "--tsv") == 0) {
            tsv = true;
        } else {
            args.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());

    const long kHot = 16, kCold = 1L << 20, kFifo = 1024;
    const std::vector<long> sizes = {16,    64,    256,    1024,     4096,
                                     16384, 65536, 262144, 1L << 20, 1L << 22};
    if (sweep) {
        for (long size : sizes)
            for (const Entry &e : kImpls) add("move", e.name, 0, e.move[0], size, 3);
    } else {
        for (const Entry &e : kImpls) {
            for (int p = 0; p < kPlacements; ++p) {
                add("hot", e.name, p, e.move[p], kHot, 3);
                add("cold", e.name, p, e.move[p], kCold, 2);
                add("fifo", e.name, p, e.fifo[p], kFifo, 3);
                if (e.callee_move[p] == nullptr) continue;
                add("hot", e.name, p, e.callee_move[p], kHot, 3, true);
                add("cold", e.name, p, e.callee_move[p], kCold, 2, true);
                add("fifo", e.name, p, e.callee_fifo[p], kFifo, 3, true);
            }
        }
    }
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);

    if (sweep) {
        std::printf("size\timplementation\tns_per_op\n");
        for (long size : sizes)
            for (const Entry &e : kImpls)
                std::printf("%ld\t%s\t%.3f\n", size, e.name,
                            collector.best[key("move", e.name, 0, size)]);
        return 0;
    }

    const char *workloads[] = {"hot", "cold", "fifo"};
    const long workload_sizes[] = {kHot, kCold, kFifo};
    // The exported calls against the hand-written floor of their own work.
    const struct {
        const char *name, *impl, *to;
    } against[] = {
        {"exported, plain / hand-written pair", "exported, plain, default declaration",
         "hand-written pair, plain"},
        {"exported, checked / hand-written pair", "exported, checked",
         "hand-written pair, checked"},
    };
    if (tsv) {
        std::printf("implementation\tworkload\tns\tratio\tlow\thigh\n");
        const auto line = [&](const char *name, int w, const char *impl, const char *to) {
            const auto f = figure(collector.best, workloads[w], impl, workload_sizes[w], to);
            if (f)
                std::printf("%s\t%s\t%.3f\t%.3f\t%.3f\t%.3f\n", name, workloads[w], f->ns, f->ratio,
                            f->low, f->high);
        };
        for (const Entry &e : kImpls)
            for (int w = 0; w < 3; ++w) line(e.name, w, e.name, kImpls[0].name);
        for (const auto &a : against)
            for (int w = 0; w < 3; ++w) line(a.name, w, a.impl, a.to);
        return 0;
    }
    std::printf("\nns per operation (one unlink + one link): median over %d code placements,\n"
                "each the best of its repetitions; ratio to the floor's median in the same run,\n"
                "median over the placements (lowest-highest)\n\n",
                kPlacements);
    std::printf(
        "| implementation | hot ns | hot ratio | cold ns | cold ratio | fifo ns | fifo ratio |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
    // A row of the three workloads, if any of them ran.
    const auto row = [&](const char *name, const char *impl, const char *to, bool with_ns) {
        std::optional<Figure> f[3];
        for (int w = 0; w < 3; ++w)
            f[w] = figure(collector.best, workloads[w], impl, workload_sizes[w], to);
        if (!f[0] && !f[1] && !f[2]) return;
        std::printf("| %s", name);
        for (const auto &cell : f) {
            if (!cell) {
                std::fputs(with_ns ? " | - | -" : " | -", stdout);
                continue;
            }
            if (with_ns) std::printf(" | %.2f", cell->ns);
            std::printf(" | %.2f (%.2f-%.2f)", cell->ratio, cell->low, cell->high);
        }
        std::printf(" |\n");
    };
    for (const Entry &e : kImpls) row(e.name, e.name, kImpls[0].name, true);
    std::printf("\n| ratio | hot | cold | fifo |\n|---|---:|---:|---:|\n");
    for (const auto &a : against) row(a.name, a.impl, a.to, false);
    return 0;
}
