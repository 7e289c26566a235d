#include "KWeighting.h"

#include <cmath>

KWeighting KWeighting::design (double sampleRate) noexcept
{
    KWeighting w;

    {
        // High-frequency shelf of about +4 dB above roughly 1.68 kHz.
        const double K  = std::tan (5284.078578647628 / sampleRate);
        const double Q  = 0.7071752369554196;
        const double Vh = 1.5848647011308556;
        const double Vb = 1.2587209302325617;
        const double K2 = K * K;
        const double a0 = K / Q + 1.0 + K2;

        w.shelf[0] = (Vb * K / Q + Vh + K2) / a0;
        w.shelf[1] = 2.0 * (K2 - Vh) / a0;
        w.shelf[2] = (Vh - Vb * K / Q + K2) / a0;
        w.shelf[3] = 2.0 * (K2 - 1.0) / a0;
        w.shelf[4] = (1.0 - K / Q + K2) / a0;
    }

    {
        // High-pass at roughly 38 Hz. The numerator is deliberately left
        // unnormalised: every loudness value rests on this stage's gain.
        const double K  = std::tan (119.8061151453059 / sampleRate);
        const double Q  = 0.5003270373238773;
        const double K2 = K * K;
        const double a0 = K / Q + 1.0 + K2;

        w.highPass[0] = 1.0;
        w.highPass[1] = -2.0;
        w.highPass[2] = 1.0;
        w.highPass[3] = 2.0 * (K2 - 1.0) / a0;
        w.highPass[4] = (1.0 - K / Q + K2) / a0;
    }

    return w;
}
