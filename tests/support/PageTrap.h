#pragma once

// Stands in for a writer on another thread that moves at the worst moment: the
// page of a ring that holds a given sample is made unreadable, and the first
// access to it (a lock-free reader in the middle of its copy, between its two
// looks at the write position) stores a new write position, then lets the
// access go on. The reader meets a writer that moved exactly while it copied,
// every time, without any timing. One trap at a time, on the thread that
// springs it; Linux only (the tests that use it are skipped elsewhere).

#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined (__linux__)
 #include <csignal>
 #include <sys/mman.h>
 #include <unistd.h>
 #define RUVO_HAS_PAGE_TRAP 1
#else
 #define RUVO_HAS_PAGE_TRAP 0
#endif

namespace ruvotest
{

class PageTrap
{
public:
    /** Arms the trap on the page that holds sample; the whole page must lie
        within [first, last) of the same allocation. */
    PageTrap (const float* sample, const float* first, const float* last,
              std::atomic<int64_t>& positionIn, int64_t valueIn)
        : position (positionIn), value (valueIn)
    {
       #if RUVO_HAS_PAGE_TRAP
        const auto pageSize = static_cast<uintptr_t> (::sysconf (_SC_PAGESIZE));
        const auto address = reinterpret_cast<uintptr_t> (sample);
        page = reinterpret_cast<char*> (address - address % pageSize);
        size = static_cast<size_t> (pageSize);

        // A page shared with other objects could be touched by anyone.
        if (reinterpret_cast<const char*> (first) > page || page + size > reinterpret_cast<const char*> (last))
            return;

        struct sigaction action {};
        action.sa_sigaction = &PageTrap::handle;
        action.sa_flags = SA_SIGINFO;
        sigemptyset (&action.sa_mask);

        PageTrap* none = nullptr;

        if (! active().compare_exchange_strong (none, this))
            return;

        ::sigaction (SIGSEGV, &action, &previous());
        armed = ::mprotect (page, size, PROT_NONE) == 0;
       #else
        (void) sample; (void) first; (void) last;
       #endif
    }

    ~PageTrap()
    {
       #if RUVO_HAS_PAGE_TRAP
        if (active().load() != this)
            return;

        ::mprotect (page, size, PROT_READ | PROT_WRITE);
        ::sigaction (SIGSEGV, &previous(), nullptr);
        active().store (nullptr);
       #endif
    }

    /** True when the page could be protected: the trap will spring. */
    bool isArmed() const noexcept { return armed; }

    /** True once a reader has touched the page (and met the moved position). */
    bool hasSprung() const noexcept { return sprung.load(); }

    PageTrap (const PageTrap&) = delete;
    PageTrap& operator= (const PageTrap&) = delete;

private:
   #if RUVO_HAS_PAGE_TRAP
    static std::atomic<PageTrap*>& active()
    {
        static std::atomic<PageTrap*> trap { nullptr };
        return trap;
    }

    static struct sigaction& previous()
    {
        static struct sigaction action {};
        return action;
    }

    static void handle (int, siginfo_t* info, void*)
    {
        auto* trap = active().load();
        const auto* address = static_cast<const char*> (info->si_addr);

        if (trap != nullptr && address >= trap->page && address < trap->page + trap->size)
        {
            ::mprotect (trap->page, trap->size, PROT_READ | PROT_WRITE);
            trap->position.store (trap->value, std::memory_order_release);
            trap->sprung.store (true);
            return;
        }

        // Not ours: a real fault. Put the previous handling back and let the
        // access fault again under it.
        ::sigaction (SIGSEGV, &previous(), nullptr);
    }

    char* page = nullptr;
    size_t size = 0;
   #endif

    std::atomic<int64_t>& position;
    const int64_t value;
    bool armed = false;
    std::atomic<bool> sprung { false };
};

} // namespace ruvotest
