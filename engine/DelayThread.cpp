#include "RuvoAudioProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
    /** What one analysis of the rings found. */
    enum class PassResult
    {
        silent,        // either side too quiet: the pass changes nothing
        wrongOrder,    // the correlation peak lies only on the side where AFTER leads
        noEstimate,    // too little data or too weak a correlation
        estimate       // a sample-exact delay and its polarity
    };

    constexpr double minimumDenominator = 1.0e-12;
    constexpr double silenceMeanSquare = 1.0e-7;
    constexpr double acceptedCorrelation = 0.5;
    constexpr double orderMargin = 0.1;

    /** The full-rate correlation at one lag: Σ x[n]·y[n], Σ x[n]², Σ y[n]². */
    struct LagSums
    {
        double xy = 0.0, xx = 0.0, yy = 0.0;
    };

    LagSums lagSums (const float* x, const float* y, int32_t n) noexcept
    {
        constexpr int lanes = 4;
        double xy[lanes] {}, xx[lanes] {}, yy[lanes] {};
        int32_t i = 0;

        for (; i + lanes <= n; i += lanes)
        {
            for (int k = 0; k < lanes; ++k)
            {
                const double a = x[i + k], b = y[i + k];
                xy[k] += a * b;
                xx[k] += a * a;
                yy[k] += b * b;
            }
        }

        for (; i < n; ++i)
        {
            const double a = x[i], b = y[i];
            xy[0] += a * b;
            xx[0] += a * a;
            yy[0] += b * b;
        }

        return { (xy[0] + xy[1]) + (xy[2] + xy[3]),
                 (xx[0] + xx[1]) + (xx[2] + xx[3]),
                 (yy[0] + yy[1]) + (yy[2] + yy[3]) };
    }

    /** Correlates the N copied samples in the processor's scratch vectors.
        On PassResult::estimate, lag and inverted hold the result. */
    PassResult correlate (RuvoAudioProcessor& p, int32_t n, int32_t& lag, bool& inverted)
    {
        auto& an = p.delayAnalysis;
        const int32_t decimation = an.decimation;
        const int32_t nd = n / decimation;

        if (nd < 2 || n > an.maxSamples)
            return PassResult::noEstimate;

        const float* before = p.scratchBefore.data();
        const float* after = p.scratchAfter.data();

        // A mean square below 1e-7 (about -70 dBFS) on either side: nothing to learn.
        const double threshold = n * silenceMeanSquare;

        if (const auto energies = lagSums (before, after, n); energies.yy < threshold || energies.xx < threshold)
            return PassResult::silent;

        // At most one second of lag, and at least one second of overlap.
        const auto oneSecondOfLag = static_cast<int32_t> (p.sampleRate.load (std::memory_order_relaxed));
        const int32_t maxLag = std::min (n - an.oneSecond, oneSecondOfLag);

        if (maxLag < 0)
            return PassResult::noEstimate;

        const int32_t maxLagD = std::min (nd - 1, maxLag / decimation);

        // Decimate by averaging, and keep running energies for the normalisation.
        auto* wb = an.workBefore.data();
        auto* wa = an.workAfter.data();
        auto* eb = an.energyBefore.data();
        auto* ea = an.energyAfter.data();

        std::fill (an.workBefore.begin(), an.workBefore.end(), std::complex<double>());
        std::fill (an.workAfter.begin(), an.workAfter.end(), std::complex<double>());
        eb[0] = ea[0] = 0.0;

        for (int32_t j = 0; j < nd; ++j)
        {
            double sumB = 0.0, sumA = 0.0;

            for (int32_t k = j * decimation, end = k + decimation; k < end; ++k)
            {
                sumB += before[k];
                sumA += after[k];
            }

            const double a = sumB / decimation;
            const double b = sumA / decimation;
            wb[j] = { a, 0.0 };
            wa[j] = { b, 0.0 };
            eb[j + 1] = eb[j] + a * a;
            ea[j + 1] = ea[j] + b * b;
        }

        // Cross-correlation through the spectrum: c[l] = Σ a[n]·b[n + l].
        an.transform (wb, false);
        an.transform (wa, false);

        const int32_t m = an.fftSize;

        for (int32_t k = 0; k < m; ++k)
        {
            const double xr = wb[k].real(), xi = -wb[k].imag();   // conjugate of BEFORE's spectrum
            const double yr = wa[k].real(), yi = wa[k].imag();
            wb[k] = { xr * yr - xi * yi, xr * yi + xi * yr };
        }

        an.transform (wb, true);

        const double scale = 1.0 / m;

        for (int32_t k = 0; k < m; ++k)
            wb[k] *= scale;

        // Coarse search over positive lags, each normalised by the energies of
        // the two stretches that overlap at that lag.
        double best = 0.0;
        int32_t bestLag = -1;

        for (int32_t l = 0; l <= maxLagD; ++l)
        {
            const double d = std::sqrt ((ea[nd] - ea[l]) * eb[nd - l]);

            if (d >= minimumDenominator)
            {
                const double rho = std::abs (wb[l].real()) / d;

                if (bestLag < 0 || rho > best)
                {
                    best = rho;
                    bestLag = l;
                }
            }
        }

        // AFTER ahead of BEFORE shows up as a peak at negative lags.
        const int32_t span = std::min (an.orderSpan, std::max (n - an.oneSecond, 0)) / decimation;

        if (span > 0)
        {
            double rhoNegative = 0.0;

            for (int32_t k = 1; k <= span; ++k)
            {
                const double d = std::sqrt ((eb[nd] - eb[k]) * ea[nd - k]);

                if (d >= minimumDenominator)
                    rhoNegative = std::max (rhoNegative, std::abs (wb[m - k].real()) / d);
            }

            if (rhoNegative > acceptedCorrelation && rhoNegative > best + orderMargin)
                return PassResult::wrongOrder;
        }

        if (bestLag < 0 || best <= acceptedCorrelation)
            return PassResult::noEstimate;

        // Sample-exact search around the coarse peak, at the full rate.
        const int32_t centre = bestLag * decimation;
        const int32_t lo = std::max (centre - (decimation + 8), 0);
        const int32_t hi = std::min (centre + decimation + 8, maxLag);

        bool found = false;
        double bestFine = 0.0, bestProduct = 0.0;
        int32_t bestFineLag = -1;

        for (int32_t l = lo; l <= hi && l < n; ++l)
        {
            const auto sums = lagSums (before, after + l, n - l);
            const double d = std::sqrt (sums.xx * sums.yy);

            if (d >= minimumDenominator)
            {
                const double rho = std::abs (sums.xy) / d;

                if (! found || rho > bestFine)
                {
                    found = true;
                    bestFine = rho;
                    bestProduct = sums.xy;
                    bestFineLag = l;
                }
            }
        }

        if (! found)
            return PassResult::noEstimate;

        lag = bestFineLag;
        inverted = bestProduct < 0.0;
        return PassResult::estimate;
    }

    bool isAutoDelay (const RuvoAudioProcessor& p) noexcept
    {
        return p.delayAutoParam->load() > 0.5f;
    }

    void publish (RuvoAudioProcessor& p) noexcept
    {
        if (! isAutoDelay (p) || p.acceptedDelay < 0)
            return;

        const bool inverted = p.polarityMemory[0];
        p.delayCode.store (p.acceptedDelay * 2 + (inverted ? 1 : 0), std::memory_order_relaxed);
        p.delaySamples.exchange (p.acceptedDelay);
        p.polarityInverted.exchange (inverted);
    }

    void publishWarnings (RuvoAudioProcessor& p) noexcept
    {
        const auto* e = p.delayEstimates;
        const bool stable = e[0] >= 0 && e[1] >= 0 && e[2] >= 0
                             && std::abs (e[0] - e[1]) <= 1 && std::abs (e[1] - e[2]) <= 1;

        p.delayStable.exchange (stable);
        p.orderWarning.exchange (p.orderCount >= 2);
    }

    /** Takes this pass's estimate into the history and decides what is accepted. */
    void updateEstimates (RuvoAudioProcessor& p, int32_t estimate, bool inverted) noexcept
    {
        auto* e = p.delayEstimates;
        e[0] = e[1];
        e[1] = e[2];
        e[2] = estimate;

        auto& accepted = p.acceptedDelay;
        auto& polarity = p.polarityMemory[0];
        auto& flipSeen = p.polarityMemory[1];
        const bool agreeTwo = e[1] >= 0 && e[2] >= 0 && std::abs (e[1] - e[2]) <= 1;

        if (accepted < 0)
        {
            flipSeen = false;

            if (agreeTwo)
            {
                accepted = e[2];
                polarity = inverted;
                publish (p);
            }

            return;
        }

        const bool agreeThree = agreeTwo && e[0] >= 0 && std::abs (e[0] - e[1]) <= 1;

        if (agreeThree && std::abs (accepted - e[2]) >= 2)
        {
            // Three passes agree on a new delay: move to it.
            accepted = e[2];
            polarity = inverted;
            flipSeen = false;
        }
        else if (e[2] >= 0 && std::abs (accepted - e[2]) <= 1 && inverted != polarity)
        {
            // Same delay, other polarity: believe it on the second pass in a row.
            if (flipSeen)
            {
                polarity = inverted;
                flipSeen = false;
            }
            else
            {
                flipSeen = true;
            }
        }
        else
        {
            flipSeen = false;
        }

        publish (p);
    }
}

//==============================================================================
RuvoAudioProcessor::DelayThread::DelayThread (RuvoAudioProcessor& ownerIn)
    : juce::Thread ("RuvoDelay"), owner (ownerIn)
{
}

RuvoAudioProcessor::DelayThread::~DelayThread() = default;

void RuvoAudioProcessor::DelayThread::run()
{
    while (! threadShouldExit())
    {
        wait (2000);

        if (threadShouldExit())
            return;

        analyseOnce();
    }
}

void RuvoAudioProcessor::DelayThread::analyseOnce()
{
    auto& p = owner;

    // A new pair means another chain: forget everything learnt on the old one.
    const auto pair = static_cast<int32_t> (p.pairParam->load());

    if (pair != p.lastEstimatorPair)
    {
        p.forgetDelayEstimates (pair);

        if (! (p.roleParam->load() < 0.5f) && isAutoDelay (p))
        {
            p.delayCode.store (0, std::memory_order_relaxed);
            p.delaySamples.exchange (0);
            p.polarityInverted.exchange (false);
        }

        return;
    }

    if (p.roleParam->load() < 0.5f || ! isAutoDelay (p))
        return;

    const auto ringLength = static_cast<int64_t> (p.analysisBefore.size());
    const auto scratchLength = static_cast<int64_t> (p.scratchBefore.size());

    if (ringLength == 0 || scratchLength == 0
        || static_cast<int64_t> (p.analysisAfter.size()) != ringLength
        || static_cast<int64_t> (p.scratchAfter.size()) != scratchLength)
        return;

    // Copy the latest samples. The audio thread writes each sub-block's samples
    // before it advances analysisWritePos, and never more than maxBlock ahead of
    // it, so a copy that starts maxBlock away from being overwritten is sound
    // unless the position has moved that far by the end of the copy.
    const int64_t w1 = p.analysisWritePos.load (std::memory_order_acquire);
    const int64_t n = std::min ({ ringLength - p.maxBlock, w1, scratchLength });

    if (n <= 0)
        return;

    {
        const int64_t mask = ringLength - 1;
        auto* ringBefore = p.analysisBefore.data();
        auto* ringAfter = p.analysisAfter.data();
        auto* outBefore = p.scratchBefore.data();
        auto* outAfter = p.scratchAfter.data();

        for (int64_t k = 0; k < n; ++k)
        {
            const auto index = (w1 - n + k) & mask;
            outBefore[k] = std::atomic_ref<float> (ringBefore[index]).load (std::memory_order_relaxed);
            outAfter[k] = std::atomic_ref<float> (ringAfter[index]).load (std::memory_order_relaxed);
        }
    }

    // Keep the sample loads ahead of the second look at the position. (The
    // thread sanitizer does not model fences; every access here is atomic.)
   #if ! defined (__SANITIZE_THREAD__)
    std::atomic_thread_fence (std::memory_order_acquire);
   #endif
    const int64_t w2 = p.analysisWritePos.load (std::memory_order_acquire);

    if (w2 + p.maxBlock > w1 + ringLength - n)
        return;

    int32_t estimate = -1;
    bool inverted = false;
    const auto result = correlate (p, static_cast<int32_t> (n), estimate, inverted);

    if (result == PassResult::silent)
    {
        publish (p);
        publishWarnings (p);
        return;
    }

    if (result == PassResult::wrongOrder)
        ++p.orderCount;
    else
        p.orderCount = 0;

    if (result != PassResult::estimate)
    {
        estimate = -1;
        inverted = false;
    }

    updateEstimates (p, estimate, inverted);
    publishWarnings (p);
}
