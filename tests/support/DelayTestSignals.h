#pragma once

// Test programmes for the delay estimator: reproducible signals of several
// kinds, generated from a seed.

#include <juce_audio_basics/juce_audio_basics.h>

#include <string>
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
}
