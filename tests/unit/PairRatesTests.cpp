/*  A linked pair at the sample rates sessions run at (44.1 kHz for most music,
    48 kHz, 96 kHz for film and high-resolution work), checked against
    libebur128, the independent BS.1770 meter the project uses as its oracle:
    the BEFORE instance's own readout, both sides' readings in the AFTER, and
    the difference and compensation, continuously and after a MEASURE.

    The programme is band-limited noise whose level steps (so that a window of
    the wrong length, or blocks of the wrong length, read differently) with a
    louder half second in the middle of the measurement (where every true-peak
    maximum lies). The chain lowers it by 5 dB and adds a 100 Hz tone of its
    own, so that the two sides differ in spectrum and a K-weighting designed
    for another rate moves the difference too. The chain does not delay, so
    the AFTER meters BEFORE's input as it is, from the first sample on.

    Tolerances, and why (see also LoudnessOracleTests.cpp):
    - Momentary, short-term and windowed loudness: the same K-weighting design
      and 100 ms block grid on both sides, so only rounding separates them:
      0.001 LU, and 0.002 LU for a difference of two windows.
    - Integrated loudness: ours uses 0.1 LU histogram bins with bin-centre
      energies, so each gating block is off by at most 0.05 LU and so is the
      mean. No gating block of this programme comes near a relative threshold,
      where whole bins could drop out: 0.06 LU each, 0.12 LU for a difference.
    - True peak: TruePeakBounds (Ebur128Oracle.h).
*/

#include "Ebur128Oracle.h"
#include "PairRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using ruvotest::Ebur128;
using ruvotest::makeEbur128;
using ruvotest::PairRig;
using ruvotest::TruePeakBounds;

namespace
{
    constexpr double loudnessTolerance = 0.001;
    constexpr double windowDifferenceTolerance = 0.002;
    constexpr double integratedTolerance = 0.06;
    constexpr double integratedDifferenceTolerance = 0.12;

    // Host cycles of 10 ms: ten make one 100 ms block, and the AFTER publishes
    // its readings at the end of every tenth cycle.
    constexpr int cyclesPerBlock = 10;
    constexpr int measureStart = 500, measureStop = 900, totalCycles = 1000;

    double programmeGainDb (double seconds)
    {
        if (seconds < 3.0)  return -12.0;
        if (seconds < 5.0)  return -20.0;
        if (seconds < 6.5)  return -16.0;
        if (seconds < 7.0)  return -10.0;   // inside the measurement: the peaks of the programme
        return -16.0;
    }

    double oracleReading (ebur128_state* st, int (*reading) (ebur128_state*, double*))
    {
        double value = 0.0;
        EXPECT_EQ (reading (st, &value), EBUR128_SUCCESS);
        return value;
    }

    double oracleTruePeak (ebur128_state* st)
    {
        double left = 0.0, right = 0.0;
        ebur128_true_peak (st, 0, &left);
        ebur128_true_peak (st, 1, &right);
        return std::max (left, right);
    }

    /** One side's oracles: continuous, the sliding window of the AFTER's
        compensation (10 s, the default) and the current measurement. */
    struct SideOracle
    {
        explicit SideOracle (double rateIn)
            : rate (rateIn),
              continuous (makeEbur128 (rate, EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK)),
              window (makeEbur128 (rate, EBUR128_MODE_I))
        {
            // A history of (10 x seconds - 3) x 100 ms holds exactly the
            // 400 ms gating blocks of a window of that many seconds.
            ebur128_set_max_history (window.get(), (10 * 10 - 3) * 100);
        }

        void startMeasurement()
        {
            measured = makeEbur128 (rate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
            measuring = true;
        }

        void stopMeasurement()
        {
            measuring = false;
        }

        void add (const std::vector<float>* streams, size_t from, size_t to)
        {
            std::vector<float> interleaved (2 * (to - from));

            for (size_t i = from; i < to; ++i)
            {
                interleaved[2 * (i - from)] = streams[0][i];
                interleaved[2 * (i - from) + 1] = streams[1][i];
            }

            for (auto* st : { continuous.get(), window.get(), measuring ? measured.get() : nullptr })
            {
                if (st != nullptr)
                {
                    ASSERT_EQ (ebur128_add_frames_float (st, interleaved.data(), to - from), EBUR128_SUCCESS);
                }
            }
        }

        double momentary() const  { return oracleReading (continuous.get(), ebur128_loudness_momentary); }
        double shortTerm() const  { return oracleReading (continuous.get(), ebur128_loudness_shortterm); }
        double integrated() const { return oracleReading (continuous.get(), ebur128_loudness_global); }
        double windowed() const   { return oracleReading (window.get(), ebur128_loudness_global); }

        double rate;
        Ebur128 continuous, window, measured;
        bool measuring = false;
    };

    /** The programme through a linked pair at one rate, the oracles fed with
        what each side meters, the editor's MEASURE and STOP pressed on their
        cycles. */
    struct RateProgramme
    {
        explicit RateProgramme (double rateIn)
            : rate (rateIn), rig (rateIn, (int) std::lround (rateIn / 100.0)),
              beforeOracle (rateIn), afterOracle (rateIn)
        {
            const auto length = (size_t) (totalCycles * rig.block);
            auto input = std::make_shared<std::vector<float>[]> (2);

            for (int ch = 0; ch < 2; ++ch)
            {
                const auto noise = ruvotest::lowPassedNoise (rate, length, 40u + (unsigned) ch);
                input[ch].resize (length);

                for (size_t i = 0; i < length; ++i)
                {
                    const double channelDb = ch == 0 ? 0.0 : -3.0;
                    input[ch][i] = (float) (noise[i] * std::pow (10.0, (programmeGainDb ((double) i / rate) + channelDb) / 20.0));
                }
            }

            rig.signal = [input] (int64_t n, int ch) { return input[ch][(size_t) n]; };
            rig.chain.gainDb = -5.0f;
            rig.chain.added = [r = rate] (int64_t n, int ch)
            {
                return (float) (0.05 * std::sin (2.0 * ruvotest::pi * 100.0 * (double) n / r + ch));
            };

            rig.prepare();
            rig.record = true;
        }

        /** Runs the whole programme; after every publication calls
            onPublication with the number of 100 ms blocks metered so far. */
        template <typename OnPublication>
        void run (OnPublication&& onPublication)
        {
            ASSERT_EQ (rig.after.publishInterval, cyclesPerBlock * rig.block);

            for (int c = 0; c < totalCycles; ++c)
            {
                if (c == measureStart)
                {
                    rig.startMeasurement();
                    beforeOracle.startMeasurement();
                    afterOracle.startMeasurement();
                }

                if (c == measureStop)
                {
                    rig.stopMeasurement();
                    beforeOracle.stopMeasurement();
                    afterOracle.stopMeasurement();
                }

                const auto from = rig.recorded();
                rig.cycle();
                beforeOracle.add (rig.recording.beforeIn, from, rig.recorded());
                afterOracle.add (rig.recording.afterIn, from, rig.recorded());

                if ((c + 1) % cyclesPerBlock == 0)
                    onPublication ((c + 1) / cyclesPerBlock);

                if (::testing::Test::HasFatalFailure())
                    return;
            }
        }

        double rate;
        PairRig rig;
        SideOracle beforeOracle, afterOracle;
    };

    void expectSideAgrees (const MeterReadings& published, const SideOracle& oracle, int blocks, const char* side)
    {
        SCOPED_TRACE (std::string (side) + " after " + std::to_string (blocks) + " blocks");

        if (blocks >= 4)
        {
            EXPECT_NEAR (published.momentary.load(), oracle.momentary(), loudnessTolerance);
            EXPECT_NEAR (published.integrated.load(), oracle.integrated(), integratedTolerance);
        }

        // libebur128 counts a short history as silence: compare once 3 s exist.
        if (blocks >= 30)
        {
            EXPECT_NEAR (published.shortTerm.load(), oracle.shortTerm(), loudnessTolerance);
        }
    }

    std::string rateName (const ::testing::TestParamInfo<double>& info)
    {
        return std::to_string ((int) info.param) + "Hz";
    }
}

//==============================================================================
class PairReadingsAtRate : public ::testing::TestWithParam<double> {};

TEST_P (PairReadingsAtRate, BothInstancesPublishWhatTheOracleMeasures)
{
    RateProgramme programme (GetParam());
    auto& rig = programme.rig;
    const TruePeakBounds peakBounds (programme.rate);

    programme.run ([&] (int blocks)
    {
        // The BEFORE instance meters its own input.
        if (blocks >= 30)
        {
            EXPECT_NEAR (rig.before.beforeShortTerm.load(), programme.beforeOracle.shortTerm(), loudnessTolerance)
                << "BEFORE's own short-term after " << blocks << " blocks";
        }

        expectSideAgrees (rig.after.beforeReadings, programme.beforeOracle, blocks, "BEFORE side");
        expectSideAgrees (rig.after.afterReadings, programme.afterOracle, blocks, "AFTER side");
    });

    const auto beforePeak = oracleTruePeak (programme.beforeOracle.continuous.get());
    EXPECT_TRUE (peakBounds.agree (rig.before.beforeTruePeakDb.load(), beforePeak)) << "BEFORE's own true peak";
    EXPECT_TRUE (peakBounds.agree (rig.after.beforeReadings.maxTruePeak.load(), beforePeak)) << "BEFORE side";
    EXPECT_TRUE (peakBounds.agree (rig.after.afterReadings.maxTruePeak.load(),
                                   oracleTruePeak (programme.afterOracle.continuous.get()))) << "AFTER side";

    // The measurement, from MEASURE to STOP only.
    const struct { const MeterReadings& published; const SideOracle& oracle; const char* name; } sides[] {
        { rig.after.beforeReadings, programme.beforeOracle, "BEFORE side" },
        { rig.after.afterReadings, programme.afterOracle, "AFTER side" },
    };

    for (const auto& side : sides)
    {
        SCOPED_TRACE (side.name);
        EXPECT_NEAR (side.published.measuredIntegrated.load(),
                     oracleReading (side.oracle.measured.get(), ebur128_loudness_global), integratedTolerance);
        EXPECT_TRUE (peakBounds.agree (side.published.measuredTruePeak.load(), oracleTruePeak (side.oracle.measured.get())));
    }
}

TEST_P (PairReadingsAtRate, DifferenceAndCompensationAreWhatTheOracleMeasures)
{
    RateProgramme programme (GetParam());
    auto& rig = programme.rig;
    std::vector<double> windowDifference { 0.0 };   // BEFORE - AFTER of the windows, per metered block
    int compared = 0;

    programme.run ([&] (int blocks)
    {
        windowDifference.push_back (programme.beforeOracle.windowed() - programme.afterOracle.windowed());

        // The compensation is updated every 32 samples and a window completes
        // with the last sample of a block, so what the AFTER holds at the end
        // of a block is the difference of the windows one block earlier.
        if (blocks < 6 || blocks * cyclesPerBlock > measureStart)
            return;

        const auto expected = windowDifference[(size_t) blocks - 1];
        EXPECT_NEAR (rig.after.differenceDb.load(), expected, windowDifferenceTolerance) << "after " << blocks << " blocks";
        EXPECT_NEAR (rig.after.compensationDb.load(), expected, windowDifferenceTolerance) << "after " << blocks << " blocks";
        ++compared;
    });

    EXPECT_EQ (compared, measureStart / cyclesPerBlock - 5);

    // STOP held the measured difference, BEFORE - AFTER of the period's
    // integrated loudness.
    const auto measuredDifference = oracleReading (programme.beforeOracle.measured.get(), ebur128_loudness_global)
                                  - oracleReading (programme.afterOracle.measured.get(), ebur128_loudness_global);
    EXPECT_NEAR (rig.after.compensationDb.load(), measuredDifference, integratedDifferenceTolerance);
    EXPECT_NEAR (rig.after.differenceDb.load(), measuredDifference, integratedDifferenceTolerance);
}

INSTANTIATE_TEST_SUITE_P (Rates, PairReadingsAtRate, ::testing::Values (44100.0, 48000.0, 96000.0), rateName);
