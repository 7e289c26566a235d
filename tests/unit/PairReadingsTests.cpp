// What an AFTER publishes after measured audio: both sides' readings and the
// history points. The expected values come from meters and detectors of the
// test's own, fed with exactly what the AFTER metered: BEFORE's aligned signal
// (BEFORE's input, the chain delay being 0) and the AFTER's input.

#include "NumberFormat.h"
#include "PaintedBody.h"
#include "PairRig.h"
#include "Settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using ruvotest::PairRig;
using ruvotest::setParam;

namespace
{
    double peakDb (double linear)
    {
        return linear > 1.0e-5 ? 20.0 * std::log10 (linear) : -100.0;
    }

    /** The seven values that one side publishes, as plain numbers. */
    struct Readings
    {
        double momentary, shortTerm, integrated, maxTruePeak, plr, measuredIntegrated, measuredTruePeak;

        static Readings of (const MeterReadings& r)
        {
            return { r.momentary.load(), r.shortTerm.load(), r.integrated.load(), r.maxTruePeak.load(),
                     r.plr.load(), r.measuredIntegrated.load(), r.measuredTruePeak.load() };
        }
    };

    struct Field
    {
        const char* name;
        double Readings::* value;
    };

    const Field readingFields[] {
        { "momentary",          &Readings::momentary },
        { "shortTerm",          &Readings::shortTerm },
        { "integrated",         &Readings::integrated },
        { "maxTruePeak",        &Readings::maxTruePeak },
        { "plr",                &Readings::plr },
        { "measuredIntegrated", &Readings::measuredIntegrated },
        { "measuredTruePeak",   &Readings::measuredTruePeak },
    };

    /** One side of the pair metered the way the AFTER meters it: continuous
        meter and detectors all along, the MEASURE meter and peak only while a
        measurement runs. */
    struct SideMeters
    {
        explicit SideMeters (double rate)
        {
            continuous.prepare (rate);
            measure.prepare (rate);
            left.prepare (rate);
            right.prepare (rate);
        }

        void startMeasurement()
        {
            measure.reset();
            measurePeak = 0.0;
        }

        void process (float l, float r, bool measuring)
        {
            continuous.process (l, r);
            const auto peak = std::max (left.process (l), right.process (r));
            maxPeak = std::max (maxPeak, peak);

            if (measuring)
            {
                measure.process (l, r);
                measurePeak = std::max (measurePeak, peak);
            }
        }

        Readings readings() const
        {
            const auto truePeak = peakDb (maxPeak);
            const bool bothExist = truePeak > -99.9 && continuous.integrated > -99.9;

            return { continuous.momentary, continuous.shortTerm, continuous.integrated, truePeak,
                     bothExist ? truePeak - continuous.integrated : 0.0,
                     measure.integrated, peakDb (measurePeak) };
        }

        LoudnessMeter continuous, measure;
        TruePeakDetector left, right;
        double maxPeak = 0.0, measurePeak = 0.0;
    };

    void expectReadings (const MeterReadings& published, const Readings& expected, const char* side, int cycle)
    {
        const auto actual = Readings::of (published);

        for (const auto& f : readingFields)
            EXPECT_DOUBLE_EQ (actual.*f.value, expected.*f.value) << side << " " << f.name << " after cycle " << cycle;
    }

    //==============================================================================
    // The programme: independent noise, the right channel 6 dB above the left,
    // with level steps, and single-sample clicks of known height. The chain
    // lowers it by 5 dB and adds a click of its own, heard by the AFTER only.
    // Before the first click the right channels hold the peaks, after it the
    // left ones; each side's largest peak lies outside the measurement, and
    // the AFTER's peaks are not simply BEFORE's moved by the chain's gain.
    constexpr int rate = 48000;

    struct Click
    {
        int64_t sample;
        int channel;
        float value;
    };

    const Click programmeClicks[] {
        { 1 * rate,     0, 0.9f },     // before any measurement: in the maxima only
        { 5 * rate,     1, -0.5f },    // inside the second MEASURE period, on the right
        { 8 * rate,     0, 0.99f },    // after the last STOP
    };

    const Click chainClicks[] {
        { 6 * rate,     1, 0.4f },     // AFTER only, inside the second MEASURE period, on the right
        { 85 * rate / 10, 0, 0.8f },   // AFTER only, after the last STOP, on the left
    };

    template <size_t N>
    float clickAt (const Click (&clicks)[N], int64_t n, int ch)
    {
        for (const auto& c : clicks)
            if (c.sample == n && c.channel == ch)
                return c.value;

        return 0.0f;
    }

    float levelAt (int64_t n)
    {
        if (n < 2 * rate)  return 1.0f;
        if (n < 4 * rate)  return 0.25f;   // -12 dB
        return 0.5f;                       // -6 dB
    }

    /** Cycles of 10 ms at which the editor's MEASURE and STOP are pressed. */
    struct Schedule
    {
        int starts[2];
        int stops[2];

        static bool contains (const int (&cycles)[2], int c)
        {
            return cycles[0] == c || cycles[1] == c;
        }
    };

    constexpr Schedule programmeSchedule { { 250, 400 }, { 350, 700 } };
    constexpr int totalCycles = 900;

    void setUpProgramme (PairRig& rig)
    {
        auto noise = PairRig::noise (-20.0f);
        rig.signal = [noise] (int64_t n, int ch)
        {
            const float channelGain = ch == 0 ? 0.5f : 1.0f;
            return noise (n, ch) * channelGain * levelAt (n) + clickAt (programmeClicks, n, ch);
        };

        rig.chain.gainDb = -5.0f;
        rig.chain.added = [] (int64_t n, int ch) { return clickAt (chainClicks, n, ch); };
        setParam (rig.after, kTrimId, 1.5f);
    }

    /** A programme run cycle by cycle, the test's own meters in step with
        the AFTER's, the editor's MEASURE and STOP pressed on their cycles. */
    struct ProgrammeRun
    {
        explicit ProgrammeRun (void (*setUp) (PairRig&) = setUpProgramme, Schedule scheduleIn = programmeSchedule)
            : schedule (scheduleIn)
        {
            setUp (rig);
            rig.prepare();
            rig.record = true;
        }

        /** Runs one cycle and calls onPublication at every sample at which
            the AFTER publishes (every publishInterval metered samples). */
        template <typename OnPublication>
        void cycle (int c, OnPublication&& onPublication)
        {
            if (Schedule::contains (schedule.starts, c))
            {
                rig.startMeasurement();
                beforeSide.startMeasurement();
                afterSide.startMeasurement();
                measuring = true;
            }

            if (Schedule::contains (schedule.stops, c))
            {
                rig.stopMeasurement();
                measuring = false;
            }

            const auto& orig = rig.recording.beforeIn;
            const auto& in = rig.recording.afterIn;
            const auto interval = (size_t) rig.after.publishInterval;
            const auto first = rig.recorded();
            rig.cycle();

            for (size_t i = first; i < rig.recorded(); ++i)
            {
                beforeSide.process (orig[0][i], orig[1][i], measuring);
                afterSide.process (in[0][i], in[1][i], measuring);

                if ((i + 1) % interval == 0)
                    onPublication();
            }
        }

        Schedule schedule;
        PairRig rig;
        SideMeters beforeSide { rate }, afterSide { rate };
        bool measuring = false;
    };

    struct Point
    {
        float shortTermBefore, shortTermAfter, monitorDb;
    };

    // Two measurements: the first over loud material with high peaks on both
    // sides through a chain 10 dB down, the second, after STOP, over material
    // 12 dB quieter through a chain that has changed to 3 dB down.
    constexpr Schedule twoMeasurements { { 50, 450 }, { 300, 750 } };
    constexpr int chainChange = 400, twoMeasurementsCycles = 800;

    void setUpTwoMeasurements (PairRig& rig)
    {
        auto noise = PairRig::noise (-20.0f);
        rig.signal = [noise] (int64_t n, int ch)
        {
            const float level = n < 4 * rate ? 1.0f : 0.25f;
            return noise (n, ch) * level + (n == 3 * rate / 2 && ch == 0 ? 0.9f : 0.0f);
        };

        rig.chain.gainDb = -10.0f;
        rig.chain.added = [] (int64_t n, int ch) { return n == 2 * rate && ch == 1 ? 0.7f : 0.0f; };
    }
}

//==============================================================================
TEST (PairReadings, EachSideIsPublishedFromItsOwnMetersEveryHundredMilliseconds)
{
    ProgrammeRun run;
    auto& rig = run.rig;
    ASSERT_EQ (rig.after.publishInterval, 4800);

    Readings expectedBefore = SideMeters (rate).readings(), expectedAfter = expectedBefore;

    for (int c = 0; c < totalCycles; ++c)
    {
        run.cycle (c, [&]
        {
            expectedBefore = run.beforeSide.readings();
            expectedAfter = run.afterSide.readings();
        });

        expectReadings (rig.after.beforeReadings, expectedBefore, "BEFORE", c);
        expectReadings (rig.after.afterReadings, expectedAfter, "AFTER", c);

        // The BEFORE instance meters its own input after every block.
        ASSERT_EQ (rig.before.beforeShortTerm.load(), (float) run.beforeSide.continuous.shortTerm) << "cycle " << c;
        ASSERT_EQ (rig.before.beforeTruePeakDb.load(), (float) peakDb (run.beforeSide.maxPeak)) << "cycle " << c;

        if (::testing::Test::HasFailure())
            return;

        // Right after the level step the last 400 ms are far below the last 3 s.
        if (c == 240)
        {
            EXPECT_GT (expectedBefore.shortTerm - expectedBefore.momentary, 3.0);
        }

        // While the second measurement runs, the AFTER's maximum is still
        // BEFORE's first click through the chain, on the left, from before the
        // measurement.
        if (c == 550)
        {
            EXPECT_NEAR (expectedAfter.maxTruePeak, peakDb (0.9 * std::pow (10.0, -5.0 / 20.0)), 1.0);
            EXPECT_LT (expectedAfter.measuredTruePeak, expectedAfter.maxTruePeak - 3.0);
        }

        // The first measurement, in the quiet stretch, does not count the
        // click from before it.
        if (c == 399)
        {
            const auto atFirstStop = Readings::of (rig.after.beforeReadings);
            EXPECT_GT (atFirstStop.measuredIntegrated, -99.9);
            EXPECT_LT (atFirstStop.measuredTruePeak, atFirstStop.maxTruePeak - 10.0);
        }
    }

    // The material makes every value differ between the sides, and the
    // measurement differ from the continuous values, so no value can stand in
    // for another unnoticed.
    const auto b = Readings::of (rig.after.beforeReadings);
    const auto a = Readings::of (rig.after.afterReadings);

    for (const auto& f : readingFields)
        EXPECT_GT (std::abs (b.*f.value - a.*f.value), 0.5) << f.name;

    for (const auto* side : { &b, &a })
    {
        EXPECT_GT (side->integrated, -99.9);
        EXPECT_GT (side->measuredIntegrated, -99.9);
        EXPECT_GT (std::abs (side->integrated - side->measuredIntegrated), 0.5);
        EXPECT_GT (std::abs (side->maxTruePeak - side->measuredTruePeak), 0.5);
        EXPECT_DOUBLE_EQ (side->plr, side->maxTruePeak - side->integrated);
    }

    EXPECT_NEAR (b.maxTruePeak, peakDb (0.99), 1.0) << "BEFORE's last click, after STOP, on the left";
    EXPECT_NEAR (b.measuredTruePeak, peakDb (0.5), 1.0) << "BEFORE's click inside the measurement, on the right";
    EXPECT_NEAR (a.maxTruePeak, peakDb (0.8), 1.0) << "the chain's own click after STOP, on the left";
    EXPECT_NEAR (a.measuredTruePeak, peakDb (0.4), 1.0) << "the chain's own click, on the right";
}

TEST (PairReadings, HistoryPointsHoldTheValuesOfTheirMoment)
{
    ProgrammeRun run;
    auto& rig = run.rig;
    std::vector<Point> expected;

    for (int c = 0; c < totalCycles; ++c)
    {
        // Blocks of 480 samples: a point is written at the last sample of a
        // block, after its last gain update, so the gain heard then is the
        // MONITOR value published with that update.
        run.cycle (c, [&]
        {
            expected.push_back ({ (float) run.beforeSide.continuous.shortTerm, (float) run.afterSide.continuous.shortTerm,
                                  (float) rig.after.monitorDb.load() });
        });

        ASSERT_EQ (rig.after.historyCount.load(), (int64_t) expected.size()) << "cycle " << c;

        if (! expected.empty())
        {
            const auto& point = rig.after.history[(expected.size() - 1) % 600];
            const auto& want = expected.back();
            ASSERT_EQ (point.shortTermBefore, want.shortTermBefore) << "point " << expected.size() - 1;
            ASSERT_EQ (point.shortTermAfter, want.shortTermAfter) << "point " << expected.size() - 1;
            ASSERT_EQ (point.monitorDb, want.monitorDb) << "point " << expected.size() - 1;
        }
    }

    // Every point is still where it was written.
    ASSERT_EQ (expected.size(), 90u);

    for (size_t j = 0; j < expected.size(); ++j)
    {
        EXPECT_EQ (rig.after.history[j].shortTermBefore, expected[j].shortTermBefore) << j;
        EXPECT_EQ (rig.after.history[j].shortTermAfter, expected[j].shortTermAfter) << j;
        EXPECT_EQ (rig.after.history[j].monitorDb, expected[j].monitorDb) << j;
    }

    // The gain was still gliding toward the compensation when the first points
    // were written: the points show the gain heard, not the target.
    EXPECT_LT (expected[5].monitorDb, expected[15].monitorDb - 0.5f);
    EXPECT_GT (std::abs (expected[20].shortTermBefore - expected[20].shortTermAfter), 3.0f);
}

TEST (PairReadings, HistoryStoresTheGainHeardTrimIncludedOnceSettled)
{
    // A chain 3 dB down and a trim of +1.5: the gain settles on 4.5 dB.
    PairRig rig;
    rig.chain.gainDb = -3.0f;
    setParam (rig.after, kTrimId, 1.5f);
    rig.prepare();
    rig.runSeconds (8.0);

    ASSERT_NEAR (rig.after.compensationDb.load(), 3.0, 1.0e-4);
    ASSERT_EQ (rig.after.monitorDb.load(), rig.after.compensationDb.load() + 1.5) << "settled";

    for (int i = 0; i < 10; ++i)
    {
        rig.runSeconds (0.1);
        const auto h = rig.after.historyCount.load();
        const auto& point = rig.after.history[(h - 1) % 600];

        EXPECT_NEAR (point.monitorDb, 4.5f, 1.0e-4f);
        EXPECT_EQ (point.monitorDb, (float) rig.after.monitorDb.load());
        EXPECT_NEAR (point.shortTermBefore - point.shortTermAfter, 3.0f, 0.01f);
        EXPECT_EQ (point.shortTermBefore, (float) rig.after.beforeReadings.shortTerm.load());
        EXPECT_EQ (point.shortTermAfter, (float) rig.after.afterReadings.shortTerm.load());
    }
}

TEST (PairReadings, FreshMeasurementAfterStopStartsFromNothing)
{
    ProgrammeRun run (setUpTwoMeasurements, twoMeasurements);
    auto& rig = run.rig;
    Readings firstBefore {}, firstAfter {};

    for (int c = 0; c < twoMeasurementsCycles; ++c)
    {
        if (c == chainChange)
        {
            firstBefore = Readings::of (rig.after.beforeReadings);
            firstAfter = Readings::of (rig.after.afterReadings);
            ASSERT_NEAR (rig.after.compensationDb.load(), 10.0, 0.1) << "the first measurement is held";
            rig.chain.gainDb = -3.0f;
        }

        run.cycle (c, [] {});
    }

    // In the processor: every measured value is the second period's alone...
    const auto expectedBefore = run.beforeSide.readings();
    const auto expectedAfter = run.afterSide.readings();
    expectReadings (rig.after.beforeReadings, expectedBefore, "BEFORE", twoMeasurementsCycles);
    expectReadings (rig.after.afterReadings, expectedAfter, "AFTER", twoMeasurementsCycles);

    const auto measuredDifference = run.beforeSide.measure.integrated - run.afterSide.measure.integrated;
    EXPECT_DOUBLE_EQ (rig.after.compensationDb.load(), measuredDifference);
    EXPECT_NEAR (measuredDifference, 3.0, 0.1);

    // ...far below the first's, so that anything kept from it would show.
    EXPECT_LT (expectedBefore.measuredIntegrated, firstBefore.measuredIntegrated - 10.0);
    EXPECT_LT (expectedAfter.measuredIntegrated, firstAfter.measuredIntegrated - 3.0);
    EXPECT_LT (expectedBefore.measuredTruePeak, firstBefore.measuredTruePeak - 10.0);
    EXPECT_LT (expectedAfter.measuredTruePeak, firstAfter.measuredTruePeak - 10.0);

    // On the screen: the MEASURED, TRUE PEAK and PLR rows, and the difference held.
    languageCache.store (1);
    RuvoAudioProcessorEditor editor (rig.after);
    editor.refresh();
    ASSERT_TRUE (editor.measureMode);
    const auto painting = displaytest::paintBody (editor);

    const struct { const Readings& expected; juce::Rectangle<float> (*cell) (int); const char* side; } sides[] {
        { expectedBefore, displaytest::beforeCell, "BEFORE" },
        { expectedAfter, displaytest::afterCell, "AFTER" },
    };

    for (const auto& side : sides)
    {
        SCOPED_TRACE (side.side);
        const auto& e = side.expected;
        EXPECT_EQ (painting.context->textIn (side.cell (2)), formatNumber (e.measuredIntegrated, 1));
        EXPECT_EQ (painting.context->textIn (side.cell (3)), formatNumber (e.measuredTruePeak, 1));
        EXPECT_EQ (painting.context->textIn (side.cell (4)), formatNumber (e.measuredTruePeak - e.measuredIntegrated, 1));
    }

    EXPECT_EQ (painting.textIn (248, 60, 304, 48), formatNumber (-measuredDifference, 1) + "LU");

    rig.after.editorBeingDeleted (&editor);
}
