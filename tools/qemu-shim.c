/*
 * Mends two faults of qemu-i386 7.2 that 32-bit Wine runs into. tools/wine builds this and preloads it into the
 * emulated process. It includes no header, so that it needs no 32-bit development packages.
 *
 * Threads. An i386 thread finds its own data through two segment registers: GS for the C library, FS for Windows. All
 * threads hold the same two selectors, because Linux gives each thread its own descriptors for them. QEMU keeps one set
 * for the whole process. All goes well until a thread reloads a register, as Wine does when a thread starts, ends or
 * takes a signal: from then on it works on the data of whichever thread was made last. The cure is a descriptor for
 * each thread in the local descriptor table, which is meant to be shared. Wine does that for FS by itself when no
 * per-thread descriptor is free, and this file does it for GS.
 *
 * Start-up. QEMU takes MAP_FIXED_NOREPLACE for a hint. Wine keeps the stray mappings that it gets, and then spends a
 * minute or more probing around them, 64 KB at a time.
 */

typedef void* (*ThreadMain)(void*);
typedef int (*CreateThread)(void* thread, const void* attributes, ThreadMain run, void* argument);
typedef void* (*Map)(void* address, unsigned size, int protection, int flags, int file, long long offset);

int* __errno_location(void);
void abort(void);
void* dlsym(void* library, const char* name);
void free(void* block);
void* malloc(unsigned size);
int munmap(void* address, unsigned size);
int sched_yield(void);
long syscall(long number, ...);
int unsetenv(const char* name);

#define RTLD_NEXT ((void*)-1)
#define MAP_FAILED ((void*)-1)

enum { SYS_MODIFY_LDT = 123, SYS_SET_THREAD_AREA = 243 };
enum { EEXIST = 17, MAP_FIXED_NOREPLACE = 0x100000 };
enum { LDT_WRITE = 0x11, LDT_SELECTOR = 7, SELECTOR_SHIFT = 3 };

/* Wine takes its entries from the bottom of the table, and reuses them. Ours last as long as the process. */
enum { FIRST_ENTRY = 1024, ENTRY_COUNT = 8192 };

/* The kernel's user_desc. */
typedef struct Descriptor {
    unsigned entry, base, limit, flags;
} Descriptor;

enum { ANY_ENTRY = -1, ALL_PAGES = 0xFFFFF, USABLE_32_BIT_PAGES = 0x51 };

typedef struct Start {
    ThreadMain run;
    void* argument;
} Start;

static CreateThread createThread;
static Map map;
static unsigned sharedSelector;
static unsigned nextEntry = FIRST_ENTRY;
static char creating;

static unsigned readGs(void) {
    unsigned selector;
    __asm__ volatile("mov %%gs, %0" : "=r"(selector));
    return selector;
}

static void loadGs(unsigned selector) { __asm__ volatile("mov %0, %%gs" : : "r"(selector) : "memory"); }

/* The first word of a thread's data is its own address. */
static Descriptor describeOwnData(unsigned entry) {
    Descriptor descriptor = {entry, 0, ALL_PAGES, USABLE_32_BIT_PAGES};
    __asm__ volatile("mov %%gs:0, %0" : "=r"(descriptor.base));
    return descriptor;
}

static void takeOwnSelector(void) {
    Descriptor own = describeOwnData(__atomic_fetch_add(&nextEntry, 1, __ATOMIC_RELAXED));
    if (own.entry >= ENTRY_COUNT || syscall(SYS_MODIFY_LDT, LDT_WRITE, &own, sizeof own) != 0) abort();
    loadGs(own.entry << SELECTOR_SHIFT | LDT_SELECTOR);
}

static void* startThread(void* block) {
    takeOwnSelector();
    const Start start = *(Start*)block;
    free(block);
    return start.run(start.argument);
}

/* The C library hands a new thread the selector of its creator, which must be the shared one for that moment. Wine
 * blocks signals around this call, so neither thread reloads GS while it holds that selector. */
int pthread_create(void* thread, const void* attributes, ThreadMain run, void* argument) {
    Start* start = malloc(sizeof *start);
    if (!start) abort();
    *start = (Start){run, argument};

    const unsigned ownSelector = readGs();
    Descriptor shared = describeOwnData(sharedSelector >> SELECTOR_SHIFT);
    while (__atomic_test_and_set(&creating, __ATOMIC_ACQUIRE)) sched_yield();
    if (syscall(SYS_SET_THREAD_AREA, &shared) != 0) abort();
    loadGs(sharedSelector);
    const int error = createThread(thread, attributes, startThread, start);
    loadGs(ownSelector);
    __atomic_clear(&creating, __ATOMIC_RELEASE);

    if (error) free(start);
    return error;
}

void* mmap64(void* address, unsigned size, int protection, int flags, int file, long long offset) {
    void* const mapped = map(address, size, protection, flags, file, offset);
    if (!(flags & MAP_FIXED_NOREPLACE) || mapped == address || mapped == MAP_FAILED) return mapped;
    munmap(mapped, size);
    *__errno_location() = EEXIST;
    return MAP_FAILED;
}

__attribute__((constructor)) static void setUp(void) {
    unsetenv("LD_PRELOAD"); /* the processes that Wine starts from here are 64-bit ones */
    createThread = (CreateThread)dlsym(RTLD_NEXT, "pthread_create");
    map = (Map)dlsym(RTLD_NEXT, "mmap64");
    sharedSelector = readGs();
    takeOwnSelector();

    /* Leaves Wine none of the per-thread descriptors. */
    Descriptor spare;
    do {
        spare = describeOwnData(ANY_ENTRY);
    } while (syscall(SYS_SET_THREAD_AREA, &spare) == 0);
}
