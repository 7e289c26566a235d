#include "RuvoAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <iterator>

// The search behind the delay estimator. A coarse cross-correlation near 6 kHz
// proposes lags, and each proposal is verified at the full rate.
//
// Two coarse correlations propose, computed together in one set of transforms:
// the averages of `decimation` samples, which carry the programme's lows, and
// the short-term envelopes (the mean magnitude over the same samples), which
// bright material keeps when the delay falls between two points of the coarse
// grid. A programme that repeats exactly correlates as well at the chain's
// delay as at every repetition of it; among lags that correlate equally well
// the search keeps the accepted delay, and otherwise takes the shortest.

namespace
{
    using Analysis = RuvoAudioProcessor::DelayAnalysis;
    using Outcome = Analysis::SearchResult::Outcome;

    constexpr double silenceMeanSquare = 1.0e-7;
    constexpr double minimumDenominator = 1.0e-12;
    constexpr double acceptedCorrelation = 0.5;
    constexpr double orderMargin = 0.1;

    // Full-rate correlations this close to the best are equally good. Exact
    // repetitions through a clean chain tie to within rounding. Noise in the
    // chain blurs every repetition alike: their correlations then spread by
    // less than half a percent of (1 - best) over 3 s, and the tolerance grows
    // five times as fast. An onset or a change in the window favours the
    // chain's own delay by a few tenths of a percent, more than the floor.
    constexpr double tieFloor = 2.0e-4;
    constexpr double tieSlope = 0.02;

    // A coarse peak this close (relative to the best coarse value) may be a
    // repetition of the best lag that the coarse grid happens to serve worse.
    // Below the floor, in both coarse correlations, a peak is not worth a look:
    // a chain's delay shows far above it, in the envelopes even halfway
    // between two coarse steps.
    constexpr double repetitionShare = 0.75;
    constexpr double proposalFloor = 0.25;

    // At most this many shorter repetitions are looked at per pass.
    constexpr int maxRepetitionChecks = 4;

    double tieTolerance (double best) noexcept
    {
        return tieFloor + tieSlope * (1.0 - best);
    }

    /** Σ x[i]·y[i] over every stride-th i below count, times stride. */
    double dot (const float* x, const float* y, int32_t count, int32_t stride) noexcept
    {
        constexpr int lanes = 4;
        double sum[lanes] {};
        const int32_t step = lanes * stride;
        int32_t i = 0;

        for (; i + step <= count; i += step)
            for (int k = 0; k < lanes; ++k)
                sum[k] += static_cast<double> (x[i + k * stride]) * y[i + k * stride];

        for (; i < count; i += stride)
            sum[0] += static_cast<double> (x[i]) * y[i];

        return ((sum[0] + sum[1]) + (sum[2] + sum[3])) * stride;
    }

    double energy (const float* x, int32_t count) noexcept
    {
        return dot (x, x, count, 1);
    }

    /** A lag verified at the full rate, and the window of lags it was chosen from. */
    struct Verified
    {
        int32_t lag = -1;
        double correlation = 0.0;   // |Σ x·y| over the overlap, normalised by its energies
        double product = 0.0;       // Σ x·y: negative when the chain inverts
        int32_t lo = 0, hi = -1;

        bool covers (int32_t l) const noexcept   { return lo <= l && l <= hi; }
    };

    /** n samples of two signals, y lagging x, and the energy of each. */
    struct Signals
    {
        const float* x;
        const float* y;
        int32_t n;
        double energyX, energyY;
    };

    /** Verifies the lags lo..hi by which y lags x, at the full rate.

        With stride 1 every lag's correlation is exact and the largest wins (the
        first on a tie). With a larger stride the lags are compared on every
        stride-th product, and the full-rate correlation then climbs from the
        best of them to its nearest peak. `energies` holds two doubles per lag. */
    Verified verify (const Signals& signals, int32_t lo, int32_t hi, int32_t stride, double* energies) noexcept
    {
        Verified result;
        result.lo = lo;
        result.hi = hi;

        if (lo > hi)
            return result;

        const float* x = signals.x;
        const float* y = signals.y;
        const int32_t n = signals.n;

        // The energies of the two overlapping stretches, one lag after the
        // other: the whole signal's less what lies outside the overlap.
        double ex = signals.energyX - energy (x + n - lo, lo), ey = signals.energyY - energy (y, lo);

        for (int32_t l = lo; l <= hi; ++l)
        {
            if (l > lo)
            {
                ex -= static_cast<double> (x[n - l]) * x[n - l];
                ey -= static_cast<double> (y[l - 1]) * y[l - 1];
            }

            energies[2 * (l - lo)] = ex;
            energies[2 * (l - lo) + 1] = ey;
        }

        auto correlationAt = [&] (int32_t l, int32_t s, double& product)
        {
            const double d = std::sqrt (std::max (0.0, energies[2 * (l - lo)] * energies[2 * (l - lo) + 1]));

            if (d < minimumDenominator)
                return -1.0;

            product = dot (x, y + l, n - l, s);
            return std::abs (product) / d;
        };

        for (int32_t l = lo; l <= hi; ++l)
        {
            double product = 0.0;
            const double rho = correlationAt (l, stride, product);

            if (rho >= 0.0 && (result.lag < 0 || rho > result.correlation))
            {
                result.lag = l;
                result.correlation = rho;
                result.product = product;
            }
        }

        if (result.lag < 0 || stride == 1)
            return result;

        result.correlation = correlationAt (result.lag, 1, result.product);

        for (const int32_t direction : { -1, 1 })
        {
            bool moved = false;

            for (int32_t l = result.lag + direction; lo <= l && l <= hi; l += direction)
            {
                double product = 0.0;
                const double rho = correlationAt (l, 1, product);

                if (rho <= result.correlation)
                    break;

                result.lag = l;
                result.correlation = rho;
                result.product = product;
                moved = true;
            }

            if (moved)
                break;
        }

        return result;
    }

    /** conj (a) · b, written out: std::complex's operator* takes a slow library
        path for its infinity and NaN rules. */
    std::complex<double> conjugateTimes (std::complex<double> a, std::complex<double> b) noexcept
    {
        return { a.real() * b.real() + a.imag() * b.imag(), a.real() * b.imag() - a.imag() * b.real() };
    }
}

//==============================================================================
void Analysis::correlateCoarsely (const float* before, const float* after, int32_t nd) noexcept
{
    const int32_t d = decimation;
    const int32_t m = fftSize;

    auto* wb = workBefore.data();
    auto* wa = workAfter.data();
    auto* eb = energyBefore.data();
    auto* ea = energyAfter.data();
    auto* gb = envelopeEnergyBefore.data();
    auto* ga = envelopeEnergyAfter.data();

    // Decimate: the averages go into the real parts, the envelopes into the
    // imaginary parts, so that one transform serves both.
    std::fill (workBefore.begin(), workBefore.end(), std::complex<double>());
    std::fill (workAfter.begin(), workAfter.end(), std::complex<double>());
    double envelopeSumBefore = 0.0, envelopeSumAfter = 0.0;

    for (int32_t j = 0; j < nd; ++j)
    {
        double sumB = 0.0, sumA = 0.0, magnitudeB = 0.0, magnitudeA = 0.0;

        for (int32_t k = j * d, end = k + d; k < end; ++k)
        {
            sumB += before[k];
            sumA += after[k];
            magnitudeB += std::abs (before[k]);
            magnitudeA += std::abs (after[k]);
        }

        wb[j] = { sumB / d, magnitudeB / d };
        wa[j] = { sumA / d, magnitudeA / d };
        envelopeSumBefore += magnitudeB / d;
        envelopeSumAfter += magnitudeA / d;
    }

    // The envelopes lose their mean, which would correlate at every lag; the
    // running energies make every normalisation a lookup.
    const double envelopeMeanBefore = envelopeSumBefore / nd;
    const double envelopeMeanAfter = envelopeSumAfter / nd;
    eb[0] = ea[0] = gb[0] = ga[0] = 0.0;

    for (int32_t j = 0; j < nd; ++j)
    {
        const double a = wb[j].real(), b = wa[j].real();
        const double u = wb[j].imag() - envelopeMeanBefore, v = wa[j].imag() - envelopeMeanAfter;
        wb[j] = { a, u };
        wa[j] = { b, v };
        eb[j + 1] = eb[j] + a * a;
        ea[j + 1] = ea[j] + b * b;
        gb[j + 1] = gb[j] + u * u;
        ga[j + 1] = ga[j] + v * v;
    }

    // Both cross-correlations through the spectrum. A real signal's spectrum
    // is conjugate-symmetric, so the spectra of the two parts packed into one
    // transform come apart from bins k and m - k; the two real correlations go
    // back packed the same way: c[l] in the real parts, the envelopes' in the
    // imaginary parts.
    transform (wb, false);
    transform (wa, false);

    for (int32_t k = 0; k <= m / 2; ++k)
    {
        const int32_t mirror = (m - k) & (m - 1);
        const auto zb = wb[k], zbMirror = std::conj (wb[mirror]);
        const auto za = wa[k], zaMirror = std::conj (wa[mirror]);

        // Spectra of the averages (real parts) and of the envelopes (imaginary parts) at bin k.
        const std::complex<double> averageB = 0.5 * (zb + zbMirror), averageA = 0.5 * (za + zaMirror);
        const auto envelopeDifferenceB = zb - zbMirror, envelopeDifferenceA = za - zaMirror;
        const std::complex<double> envelopeB { 0.5 * envelopeDifferenceB.imag(), -0.5 * envelopeDifferenceB.real() };
        const std::complex<double> envelopeA { 0.5 * envelopeDifferenceA.imag(), -0.5 * envelopeDifferenceA.real() };

        const auto averages = conjugateTimes (averageB, averageA);
        const auto envelopes = conjugateTimes (envelopeB, envelopeA);

        // At the mirror bin both cross-spectra are conjugated.
        wb[k] = { averages.real() - envelopes.imag(), averages.imag() + envelopes.real() };
        wb[mirror] = { averages.real() + envelopes.imag(), envelopes.real() - averages.imag() };
    }

    transform (wb, true);

    const double scale = 1.0 / m;

    for (int32_t k = 0; k < m; ++k)
        wb[k] *= scale;
}

//==============================================================================
Analysis::SearchResult Analysis::search (const float* before, const float* after, int32_t n, int32_t lagLimit,
                                         int32_t accepted) noexcept
{
    const int32_t d = decimation;
    const int32_t nd = n / d;

    if (nd < 2 || n > maxSamples)
        return {};

    // A mean square below 1e-7 (about -70 dBFS) on either side: nothing to learn.
    const double silence = n * silenceMeanSquare;

    const double totalBefore = energy (before, n), totalAfter = energy (after, n);

    if (totalAfter < silence || totalBefore < silence)
        return { Outcome::silent, -1, false };

    // At most lagLimit, and at least one second of overlap.
    const int32_t maxLag = std::min (n - oneSecond, lagLimit);

    if (maxLag < 0)
        return {};

    const int32_t m = fftSize;
    const int32_t maxLagD = std::min (nd - 1, maxLag / d);

    correlateCoarsely (before, after, nd);

    auto* wb = workBefore.data();
    auto* eb = energyBefore.data();
    auto* ea = energyAfter.data();
    auto* gb = envelopeEnergyBefore.data();
    auto* ga = envelopeEnergyAfter.data();

    // Coarse correlations, normalised by the energies of the two overlapping
    // stretches; -1 where those are too small to tell. Lag -k (AFTER leading)
    // lives at m - k.
    auto averageAt = [&] (int32_t l)
    {
        const double den = l >= 0 ? std::sqrt ((ea[nd] - ea[l]) * eb[nd - l])
                                   : std::sqrt ((eb[nd] - eb[-l]) * ea[nd + l]);
        return den >= minimumDenominator ? std::abs (wb[(l + m) & (m - 1)].real()) / den : -1.0;
    };

    auto envelopeAt = [&] (int32_t l)
    {
        const double den = l >= 0 ? std::sqrt ((ga[nd] - ga[l]) * gb[nd - l])
                                  : std::sqrt ((gb[nd] - gb[-l]) * ga[nd + l]);
        return den >= minimumDenominator ? std::max (0.0, wb[(l + m) & (m - 1)].imag()) / den : -1.0;
    };

    struct CoarsePeak
    {
        int32_t lag = 0;        // in coarse steps, negative where AFTER leads
        double value = -1.0;    // -1: no lag could be normalised
    };

    auto strongest = [] (auto&& at, int32_t from, int32_t to, int32_t sign)
    {
        CoarsePeak peak;

        for (int32_t l = from; l <= to; ++l)
        {
            const double value = at (sign * l);

            if (value >= 0.0 && value > peak.value)
                peak = { sign * l, value };
        }

        return peak;
    };

    auto* energies = windowEnergies.data();

    auto windowAround = [&] (int32_t step, int32_t lowest, int32_t highest)
    {
        return std::pair { std::max (step * d - (d + fineReach), lowest), std::min (step * d + d + fineReach, highest) };
    };

    // A proposal whose coarse step, give or take one step, lies inside a
    // window already verified would find nothing new there.
    auto isInside = [&] (const Verified* done, int doneCount, int32_t step, int32_t lowest, int32_t highest)
    {
        const int32_t from = std::max (step * d - d, lowest), to = std::min (step * d + d, highest);
        return std::any_of (done, done + doneCount, [&] (const Verified& v) { return v.covers (from) && v.covers (to); });
    };

    // AFTER lagging BEFORE, and AFTER leading it.
    const Signals lagging { before, after, n, totalBefore, totalAfter };
    const Signals leads { after, before, n, totalAfter, totalBefore };

    //==============================================================================
    // Verify the proposals on BEFORE's side: AFTER lags.
    constexpr int maxVerified = 2 + maxRepetitionChecks;
    Verified verified[maxVerified];
    int count = 0;

    auto isCovered = [&] (int32_t step)
    {
        return isInside (verified, count, step, 0, maxLag);
    };

    // A proposal's window is compared on one product per coarse step, and the
    // full-rate correlation then climbs to its peak.
    auto propose = [&] (int32_t step)
    {
        const auto [lo, hi] = windowAround (step, 0, maxLag);
        verified[count++] = verify (lagging, lo, hi, d, energies);
    };

    const auto strongestAverage = strongest (averageAt, 0, maxLagD, 1);
    const auto strongestEnvelope = strongest (envelopeAt, 0, maxLagD, 1);

    if (strongestAverage.value >= 0.0)
        propose (strongestAverage.lag);

    if (strongestEnvelope.value >= 0.0 && ! isCovered (strongestEnvelope.lag))
        propose (strongestEnvelope.lag);

    // The accepted delay, within one sample.
    Verified held;

    if (accepted >= 0 && accepted <= maxLag)
        held = verify (lagging, std::max (accepted - 1, 0), std::min (accepted + 1, maxLag), 1, energies);

    auto bestCorrelation = [&]
    {
        double value = held.lag >= 0 ? held.correlation : 0.0;

        for (int i = 0; i < count; ++i)
            if (verified[i].lag >= 0)
                value = std::max (value, verified[i].correlation);

        return value;
    };

    auto shortestTied = [&]() -> const Verified*
    {
        const double best = bestCorrelation();
        const Verified* shortest = nullptr;

        for (int i = 0; i < count; ++i)
            if (verified[i].lag >= 0 && verified[i].correlation >= best - tieTolerance (best)
                 && (shortest == nullptr || verified[i].lag < shortest->lag))
                shortest = &verified[i];

        return shortest;
    };

    // How well a verified lag correlates: at the full rate, or in the coarse
    // band of the averages, whichever is more. Bright material correlates at
    // the full rate, and a chain that keeps only the lows of broadband
    // material correlates in the coarse band.
    auto support = [&] (const Verified& v, int32_t sign)
    {
        if (v.lag < 0)
            return 0.0;

        const int32_t below = v.lag / d, above = std::min ((v.lag + d - 1) / d, sign > 0 ? maxLagD : nd - 1);
        return std::max ({ v.correlation, averageAt (sign * below), above > below ? averageAt (sign * above) : 0.0 });
    };

    // Shorter repetitions of what was found: coarse peaks nearly as strong, in
    // order of lag, until one ties at the full rate.
    auto isPeak = [] (auto&& at, int32_t l, int32_t last, double floor)
    {
        const double value = at (l);
        return value >= floor && (l == 0 || value >= at (l - 1)) && (l == last || value >= at (l + 1));
    };

    const double averageFloor = std::max (proposalFloor, repetitionShare * strongestAverage.value);
    const double envelopeFloor = std::max (proposalFloor, repetitionShare * strongestEnvelope.value);

    for (int32_t l = 0; l <= maxLagD && count < maxVerified; ++l)
    {
        const auto* shortest = shortestTied();

        if (shortest != nullptr && l * d - (d + fineReach) > shortest->lag)
            break;

        if (isCovered (l))
            continue;

        if (isPeak (averageAt, l, maxLagD, averageFloor) || isPeak (envelopeAt, l, maxLagD, envelopeFloor))
            propose (l);
    }

    // AFTER ahead of BEFORE shows as a full-rate correlation on AFTER's leading
    // side that beats everything on BEFORE's side by the margin (which it
    // cannot when BEFORE's side correlates within the margin of 1), at a lead
    // that correlates well enough to be an estimate. On the coarse grid alone,
    // a repetition that the grid serves well would beat a delay it serves badly.
    const double best = bestCorrelation();
    const int32_t leadLimit = std::min (orderSpan, std::max (n - oneSecond, 0));
    const int32_t span = leadLimit / d;

    if (span > 0 && best + orderMargin < 1.0)
    {
        // The strongest coarse peaks on the leading side, and the first coarse
        // step, which a lead of less than half a step shares with BEFORE's side.
        const CoarsePeak proposals[] { strongest (averageAt, 1, span, -1), strongest (envelopeAt, 1, span, -1),
                                       { 0, std::max (averageAt (0), envelopeAt (0)) } };
        Verified checked[std::size (proposals)];
        int checkedCount = 0;

        for (const auto& peak : proposals)
        {
            if (peak.value < proposalFloor || isInside (checked, checkedCount, -peak.lag, 1, leadLimit))
                continue;

            const auto [lo, hi] = windowAround (-peak.lag, 1, leadLimit);
            const auto& leading = checked[checkedCount++] = verify (leads, lo, hi, d, energies);

            if (leading.lag >= 0 && leading.correlation > best + orderMargin && support (leading, -1) > acceptedCorrelation)
                return { Outcome::wrongOrder, -1, false };
        }
    }

    //==============================================================================
    // Choose among lags whose full-rate correlations tie: the accepted delay
    // while it is among them, else the shortest.
    const Verified* chosen = nullptr;

    if (held.lag >= 0 && held.correlation >= best - tieTolerance (best))
        chosen = &held;
    else
        chosen = shortestTied();

    if (chosen == nullptr || support (*chosen, 1) <= acceptedCorrelation)
        return {};

    return { Outcome::estimate, chosen->lag, chosen->product < 0.0 };
}
