#pragma once

// Test programmes for the delay estimator: reproducible signals of several
// kinds, generated from a seed.

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace ruvo::test
{
    enum class Material
    {
        white,          // flat-spectrum noise
        bandLimited,    // noise between 200 Hz and 2 kHz
        tonesWithGaps   // four steady tones in phrases of changing level, with silent gaps
    };

    inline std::string materialName (Material m)
    {
        switch (m)
        {
            case Material::white:         return "white";
            case Material::bandLimited:   return "bandLimited";
            case Material::tonesWithGaps: return "tonesWithGaps";
        }

        return {};
    }

    inline std::vector<float> makeMaterial (Material kind, double rate, int length, int64_t seed)
    {
        std::vector<float> out (static_cast<size_t> (length), 0.0f);
        juce::Random random (seed);

        if (kind == Material::white || kind == Material::bandLimited)
        {
            for (auto& x : out)
                x = 0.5f * (2.0f * random.nextFloat() - 1.0f);

            if (kind == Material::bandLimited)
            {
                juce::IIRFilter highPass, lowPass1, lowPass2;
                highPass.setCoefficients (juce::IIRCoefficients::makeHighPass (rate, 200.0));
                lowPass1.setCoefficients (juce::IIRCoefficients::makeLowPass (rate, 2000.0));
                lowPass2.setCoefficients (juce::IIRCoefficients::makeLowPass (rate, 2000.0));
                highPass.processSamples (out.data(), length);
                lowPass1.processSamples (out.data(), length);
                lowPass2.processSamples (out.data(), length);
            }

            return out;
        }

        // Phrases of 100 to 400 ms; about one in four is a gap.
        const double frequencies[] { 220.0, 311.13, 523.25, 1247.0 };
        double phases[4] {};
        int position = 0;

        while (position < length)
        {
            const int phrase = static_cast<int> (rate * (0.1 + 0.3 * random.nextDouble()));
            const bool gap = random.nextInt (4) == 0;
            float levels[4];

            for (auto& level : levels)
                level = gap ? 0.0f : 0.05f + 0.15f * random.nextFloat();

            for (int i = 0; i < phrase && position < length; ++i, ++position)
            {
                float sum = 0.0f;

                for (int t = 0; t < 4; ++t)
                {
                    sum += levels[t] * static_cast<float> (std::sin (phases[t]));
                    phases[t] += juce::MathConstants<double>::twoPi * frequencies[t] / rate;
                }

                out[static_cast<size_t> (position)] = sum;
            }
        }

        return out;
    }

    //==============================================================================
    // Programmes of the kinds a user plays through a chain, as mono signals that
    // both channels carry, and chains built from the operations below. A chain
    // here is whatever turns BEFORE's programme into what AFTER hears; each
    // operation works on the whole signal, as a chain works on the stream.
    using Signal = std::vector<float>;

    inline float amplitudeOfDb (double db)      { return static_cast<float> (std::pow (10.0, db / 20.0)); }

    inline double rmsDb (const Signal& x)
    {
        double sum = 0.0;

        for (auto v : x)
            sum += static_cast<double> (v) * v;

        return 10.0 * std::log10 (sum / static_cast<double> (std::max<size_t> (x.size(), 1)) + 1.0e-30);
    }

    /** Uniform white noise at the given RMS level. */
    inline Signal whiteNoise (int length, double levelDb, int64_t seed)
    {
        Signal out (static_cast<size_t> (length));
        juce::Random random (seed);
        const float peak = amplitudeOfDb (levelDb) * std::sqrt (3.0f);

        for (auto& x : out)
            x = peak * (2.0f * random.nextFloat() - 1.0f);

        return out;
    }

    /** Scales a signal to the given RMS level. */
    inline Signal atLevel (Signal x, double levelDb)
    {
        const float gain = amplitudeOfDb (levelDb - rmsDb (x));

        for (auto& v : x)
            v *= gain;

        return x;
    }

    /** Runs a signal through a cascade of identical second-order filters. */
    inline Signal filtered (Signal x, const juce::IIRCoefficients& coefficients, int stages)
    {
        for (int i = 0; i < stages; ++i)
        {
            juce::IIRFilter filter;
            filter.setCoefficients (coefficients);
            filter.processSamples (x.data(), static_cast<int> (x.size()));
        }

        return x;
    }

    inline Signal lowPassed (Signal x, double rate, double cutoff, int stages = 2)
    {
        return filtered (std::move (x), juce::IIRCoefficients::makeLowPass (rate, cutoff), stages);
    }

    inline Signal highPassed (Signal x, double rate, double cutoff, int stages = 2)
    {
        return filtered (std::move (x), juce::IIRCoefficients::makeHighPass (rate, cutoff), stages);
    }

    /** A gentle first-order high-pass, as a shelf-less low cut. */
    inline Signal firstOrderHighPassed (Signal x, double rate, double cutoff)
    {
        const double a = std::exp (-juce::MathConstants<double>::twoPi * cutoff / rate);
        double previousIn = 0.0, previousOut = 0.0;

        for (auto& v : x)
        {
            previousOut = a * (previousOut + v - previousIn);
            previousIn = v;
            v = static_cast<float> (previousOut);
        }

        return x;
    }

    /** A one-pole low-pass: its impulse response peaks at once and decays,
        as a console's or an amp's gentle top cut. */
    inline Signal firstOrderLowPassed (Signal x, double rate, double cutoff)
    {
        const double a = std::exp (-juce::MathConstants<double>::twoPi * cutoff / rate);
        double previousOut = 0.0;

        for (auto& v : x)
        {
            previousOut = (1.0 - a) * v + a * previousOut;
            v = static_cast<float> (previousOut);
        }

        return x;
    }

    /** Short decaying noise bursts at irregular times and strengths, as a
        hi-hat or a cymbal played by hand: nothing ever repeats exactly. Only
        what lies above `cutoff` is kept. */
    inline Signal hiHatBursts (int length, double rate, double cutoff, int64_t seed)
    {
        Signal out (static_cast<size_t> (length), 0.0f);
        juce::Random random (seed);

        for (int start = 0; start < length; start += static_cast<int> (rate * (0.08 + 0.2 * random.nextDouble())))
        {
            const int burst = static_cast<int> (rate * (0.02 + 0.05 * random.nextDouble()));
            const float strength = 0.2f + 0.3f * random.nextFloat();

            for (int i = 0; i < burst && start + i < length; ++i)
                out[static_cast<size_t> (start + i)] = strength * static_cast<float> (std::exp (-5.0 * i / burst))
                                                        * (2.0f * random.nextFloat() - 1.0f);
        }

        return highPassed (std::move (out), rate, cutoff);
    }

    /** A steady note with its first harmonics, of falling strength. */
    inline Signal harmonicTone (int length, double rate, double fundamental, int harmonics, double levelDb)
    {
        Signal out (static_cast<size_t> (length));

        for (int i = 0; i < length; ++i)
        {
            double sum = 0.0;

            for (int k = 1; k <= harmonics; ++k)
                sum += std::sin (juce::MathConstants<double>::twoPi * fundamental * k * i / rate) / k;

            out[static_cast<size_t> (i)] = static_cast<float> (sum);
        }

        return atLevel (std::move (out), levelDb);
    }

    /** A held chord: a few notes, each with a few harmonics. */
    inline Signal heldChord (int length, double rate, std::vector<double> notes, double levelDb)
    {
        Signal out (static_cast<size_t> (length));

        for (int i = 0; i < length; ++i)
        {
            double sum = 0.0;

            for (auto f : notes)
                for (int k = 1; k <= 4; ++k)
                    sum += std::sin (juce::MathConstants<double>::twoPi * f * k * i / rate + k) / (k * k);

            out[static_cast<size_t> (i)] = static_cast<float> (sum);
        }

        return atLevel (std::move (out), levelDb);
    }

    /** Single-sample clicks at a steady period, as from a metronome. */
    inline Signal clickTrain (int length, int period, float amplitude)
    {
        Signal out (static_cast<size_t> (length), 0.0f);

        for (int i = 0; i < length; i += period)
            out[static_cast<size_t> (i)] = amplitude;

        return out;
    }

    /** The same short decaying noise burst again and again at a steady period,
        as a drum machine repeats one sampled hit; cutoff > 0 darkens the hit. */
    inline Signal burstLoop (int length, double rate, int period, int burstLength, double cutoff, int64_t seed)
    {
        auto burst = whiteNoise (burstLength, -10.0, seed);

        for (int i = 0; i < burstLength; ++i)
            burst[static_cast<size_t> (i)] *= static_cast<float> (std::exp (-5.0 * i / burstLength));

        if (cutoff > 0.0)
            burst = lowPassed (std::move (burst), rate, cutoff);

        Signal out (static_cast<size_t> (length), 0.0f);

        for (int i = 0; i < length; ++i)
            if (const int k = i % period; k < burstLength)
                out[static_cast<size_t> (i)] = burst[static_cast<size_t> (k)];

        return out;
    }

    /** A drum pattern (kick, snare, closed hats) of `beats` beats, played in a
        loop: a bar by default, or only its first beat (kick and two hats). */
    inline Signal drumLoop (int length, double rate, double bpm, int64_t seed, int beats = 4)
    {
        const int beat = static_cast<int> (std::lround (rate * 60.0 / bpm));
        const int bar = beats * beat;
        Signal loop (static_cast<size_t> (bar), 0.0f);
        juce::Random random (seed);
        const double twoPi = juce::MathConstants<double>::twoPi;

        auto addHit = [&] (int at, double seconds, auto&& sample)
        {
            for (int i = 0; i < static_cast<int> (seconds * rate) && at + i < bar; ++i)
                loop[static_cast<size_t> (at + i)] += static_cast<float> (sample (i / rate));
        };

        for (int b : { 0, 2 })
            if (b < beats)
                addHit (b * beat, 0.3, [&] (double t) { return 0.8 * std::exp (-12.0 * t) * std::sin (twoPi * (50.0 * t + 2.0 * (1.0 - std::exp (-30.0 * t)))); });

        for (int b : { 1, 3 })
            if (b < beats)
                addHit (b * beat, 0.15, [&] (double t) { return std::exp (-25.0 * t) * (0.4 * (2.0 * random.nextDouble() - 1.0) + 0.3 * std::sin (twoPi * 190.0 * t)); });

        for (int e = 0; e < 2 * beats; ++e)
        {
            double previous = 0.0;
            addHit (e * beat / 2, 0.04, [&] (double t)
            {
                const double w = 2.0 * random.nextDouble() - 1.0;
                const double h = w - previous;
                previous = w;
                return 0.15 * std::exp (-120.0 * t) * h;
            });
        }

        Signal out (static_cast<size_t> (length));

        for (int i = 0; i < length; ++i)
            out[static_cast<size_t> (i)] = loop[static_cast<size_t> (i % bar)];

        return out;
    }

    /** Chords that change every few hundred milliseconds, each struck and decaying. */
    inline Signal chordProgression (int length, double rate, double levelDb, int64_t seed)
    {
        const double notes[] { 130.81, 146.83, 164.81, 174.61, 196.0, 220.0, 246.94, 261.63, 293.66, 329.63, 349.23, 392.0 };
        juce::Random random (seed);
        Signal out (static_cast<size_t> (length), 0.0f);
        int position = 0;

        while (position < length)
        {
            const int span = static_cast<int> (rate * (0.3 + 0.5 * random.nextDouble()));
            double chord[3];

            for (auto& f : chord)
                f = notes[random.nextInt (12)];

            for (int i = 0; i < span && position < length; ++i, ++position)
            {
                const double t = i / rate;
                const double envelope = std::exp (-2.5 * t) * std::min (1.0, 200.0 * t);
                double sum = 0.0;

                for (auto f : chord)
                    for (int k = 1; k <= 6; ++k)
                        sum += std::sin (juce::MathConstants<double>::twoPi * f * k * t) / (1.5 * k);

                out[static_cast<size_t> (position)] = static_cast<float> (envelope * sum);
            }
        }

        return atLevel (std::move (out), levelDb);
    }

    //==============================================================================
    /** The signal later by a whole number of samples, times a gain. */
    inline Signal delayed (const Signal& x, int samples, float gain = 1.0f)
    {
        Signal out (x.size(), 0.0f);

        for (size_t i = static_cast<size_t> (samples); i < x.size(); ++i)
            out[i] = gain * x[i - static_cast<size_t> (samples)];

        return out;
    }

    /** Convolution with an impulse response whose first tap lies `offset` samples late. */
    inline Signal convolved (const Signal& x, const std::vector<double>& taps, int offset)
    {
        Signal out (x.size(), 0.0f);
        const auto n = static_cast<int64_t> (x.size());

        for (int64_t i = 0; i < n; ++i)
        {
            double sum = 0.0;

            for (size_t k = 0; k < taps.size(); ++k)
                if (const auto j = i - offset - static_cast<int64_t> (k); j >= 0)
                    sum += taps[k] * x[static_cast<size_t> (j)];

            out[static_cast<size_t> (i)] = static_cast<float> (sum);
        }

        return out;
    }

    /** A Hann-windowed sinc that delays by `delay` samples (whole part and
        fraction); its taps start at the returned offset. */
    inline std::pair<std::vector<double>, int> fractionalDelay (double delay, int halfLength = 16)
    {
        const int whole = static_cast<int> (std::floor (delay));
        const double centre = halfLength - 1 + (delay - whole);
        std::vector<double> taps (static_cast<size_t> (2 * halfLength));

        for (int k = 0; k < 2 * halfLength; ++k)
        {
            const double t = k - centre;
            const double sinc = std::abs (t) < 1.0e-12 ? 1.0 : std::sin (juce::MathConstants<double>::pi * t) / (juce::MathConstants<double>::pi * t);
            const double window = 0.5 + 0.5 * std::cos (juce::MathConstants<double>::pi * t / (halfLength + 0.5));
            taps[static_cast<size_t> (k)] = sinc * window;
        }

        return { taps, whole - (halfLength - 1) };
    }

    /** A symmetric (linear-phase) low-pass of an odd number of taps: it delays
        every frequency by (taps - 1) / 2 samples. */
    inline std::vector<double> linearPhaseLowPass (int taps, double cutoff, double rate)
    {
        std::vector<double> h (static_cast<size_t> (taps));
        const double centre = (taps - 1) / 2.0;
        double sum = 0.0;

        for (int k = 0; k < taps; ++k)
        {
            const double t = k - centre;
            const double w = juce::MathConstants<double>::twoPi * cutoff / rate;
            const double sinc = std::abs (t) < 1.0e-12 ? w / juce::MathConstants<double>::pi : std::sin (w * t) / (juce::MathConstants<double>::pi * t);
            const double window = 0.54 - 0.46 * std::cos (juce::MathConstants<double>::twoPi * k / (taps - 1));
            h[static_cast<size_t> (k)] = sinc * window;
            sum += h[static_cast<size_t> (k)];
        }

        for (auto& v : h)
            v /= sum;

        return h;
    }

    /** A soft clipper driven hard. */
    inline Signal saturated (Signal x, float drive)
    {
        for (auto& v : x)
            v = std::tanh (drive * v) / drive;

        return x;
    }

    /** The signal with unrelated noise added at the given level. */
    inline Signal withNoise (Signal x, double levelDb, int64_t seed)
    {
        const auto noise = whiteNoise (static_cast<int> (x.size()), levelDb, seed);

        for (size_t i = 0; i < x.size(); ++i)
            x[i] += noise[i];

        return x;
    }

    /** The signal with a second copy of itself, `offset` samples later (earlier
        when negative) and at `gain`: a parallel path whose latency differs. */
    inline Signal withParallelPath (const Signal& x, int offset, float gain)
    {
        Signal out (x);
        const auto n = static_cast<int64_t> (x.size());

        for (int64_t i = 0; i < n; ++i)
            if (const auto j = i - offset; j >= 0 && j < n)
                out[static_cast<size_t> (i)] += gain * x[static_cast<size_t> (j)];

        return out;
    }

    /** A small room: four feedback combs and two all-passes, mixed under the
        dry signal at `wetDb`. */
    inline Signal withReverb (const Signal& x, double rate, double wetDb)
    {
        const double scale = rate / 44100.0;
        std::vector<double> sum (x.size(), 0.0);

        for (int comb : { 1557, 1617, 1491, 1422 })
        {
            std::vector<double> line (static_cast<size_t> (comb * scale), 0.0);
            size_t pos = 0;

            for (size_t i = 0; i < x.size(); ++i)
            {
                const double out = line[pos];
                line[pos] = x[i] + 0.84 * out;
                pos = (pos + 1) % line.size();
                sum[i] += out;
            }
        }

        for (int allPass : { 225, 556 })
        {
            std::vector<double> line (static_cast<size_t> (allPass * scale), 0.0);
            size_t pos = 0;

            for (size_t i = 0; i < x.size(); ++i)
            {
                const double buffered = line[pos];
                line[pos] = sum[i] + 0.5 * buffered;
                pos = (pos + 1) % line.size();
                sum[i] = buffered - sum[i];
            }
        }

        Signal wet (x.size());

        for (size_t i = 0; i < x.size(); ++i)
            wet[i] = static_cast<float> (sum[i]);

        wet = atLevel (std::move (wet), rmsDb (x) + wetDb);
        Signal out (x);

        for (size_t i = 0; i < x.size(); ++i)
            out[i] += wet[i];

        return out;
    }
}
