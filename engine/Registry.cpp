#include "Registry.h"

#include <juce_core/juce_core.h>

namespace kv
{

namespace
{
    // Created once, before first use, and shared by every processor in the process.
    // Its lock serialises creating the registry and giving a slot its rings.
    struct Holder
    {
        juce::SpinLock lock;
        std::weak_ptr<Registry> current;
    };

    Holder& holder()
    {
        static Holder h;
        return h;
    }
}

Registry::~Registry()
{
    for (auto it = slots.rbegin(); it != slots.rend(); ++it)
    {
        std::vector<float>().swap (it->right);
        std::vector<float>().swap (it->left);
    }
}

std::shared_ptr<Registry> Registry::acquire()
{
    auto& h = holder();
    const juce::SpinLock::ScopedLockType sl (h.lock);

    if (auto live = h.current.lock())
        return live;

    auto fresh = std::make_shared<Registry>();
    h.current = fresh;
    return fresh;
}

void Registry::allocateRings (Slot& slot)
{
    // Once allocated, a slot stays so for the registry's life: no lock needed.
    if (slot.allocated.load (std::memory_order_acquire))
        return;

    const juce::SpinLock::ScopedLockType sl (holder().lock);

    if (slot.allocated.load (std::memory_order_acquire))
        return;

    slot.left.assign (kRingSize, 0.0f);
    slot.right.assign (kRingSize, 0.0f);
    slot.allocated.store (true, std::memory_order_release);
}

juce::SpinLock& Registry::processLock() noexcept
{
    return holder().lock;
}

int Registry::slotIndexOf (float pairValue) noexcept
{
    // Truncate toward zero; NaN and anything at or below zero gives slot 0.
    if (! (pairValue > 0.0f))
        return 0;

    const auto t = pairValue >= 8.0f ? 8 : static_cast<int> (pairValue);
    return t > 0 ? t - 1 : 0;
}

int Registry::clampIndex (int index) noexcept
{
    return juce::jlimit (0, kNumPairs - 1, index);
}

} // namespace kv
