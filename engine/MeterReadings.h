#pragma once

#include <atomic>

// One side's readings, published every 100 ms by the audio thread and read by
// the editor. -100 means "no value" (plr uses 0).
struct MeterReadings
{
    std::atomic<double> momentary          { -100.0 };
    std::atomic<double> shortTerm          { -100.0 };
    std::atomic<double> integrated         { -100.0 };
    std::atomic<double> maxTruePeak        { -100.0 };
    std::atomic<double> plr                { 0.0 };
    std::atomic<double> measuredIntegrated { -100.0 };
    std::atomic<double> measuredTruePeak   { -100.0 };

    void clear() noexcept
    {
        momentary.store (-100.0, std::memory_order_relaxed);
        shortTerm.store (-100.0, std::memory_order_relaxed);
        integrated.store (-100.0, std::memory_order_relaxed);
        maxTruePeak.store (-100.0, std::memory_order_relaxed);
        plr.store (0.0, std::memory_order_relaxed);
        measuredIntegrated.store (-100.0, std::memory_order_relaxed);
        measuredTruePeak.store (-100.0, std::memory_order_relaxed);
    }
};
