#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "HistoryPoint.h"
#include "LinkState.h"
#include "LoudnessMeter.h"
#include "MeterReadings.h"
#include "Registry.h"
#include "SharedConstants.h"
#include "TruePeakDetector.h"
#include "WindowedLoudness.h"

#include <atomic>
#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

/** The plug-in's audio processor. One object exists per host instance; in the
    role BEFORE it sends its input to its pair through the registry, in the role
    AFTER it aligns that audio with its own input, measures both and applies the
    loudness difference as gain.

    Members are public: the editor reads the published values and raises the
    request flags directly.
*/
class RuvoAudioProcessor : public juce::AudioProcessor,
                           private juce::AudioProcessorValueTreeState::Listener,
                           private juce::AsyncUpdater,
                           private juce::ChangeListener
{
public:
    RuvoAudioProcessor();
    ~RuvoAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

private:
    //==============================================================================
    // The pieces of processBlock. All run on the audio thread: no allocation, no lock.

    /** What an AFTER block writes: whether it writes at all, and which listening signal. */
    struct OutputRule
    {
        bool apply = true;
        int target = 0;
    };

    /** One sample as the AFTER path hands it on: input and aligned BEFORE signal. */
    struct StereoSample
    {
        float inL, inR, origL, origR;
    };

    void processBefore (juce::AudioBuffer<float>&) noexcept;
    void processAfter (juce::AudioBuffer<float>&) noexcept;

    void readBlockParameters() noexcept;
    void applyManualDelay() noexcept;
    int32_t evaluateLinkState (const kv::Registry::Slot&) const noexcept;
    void chooseDelayAndPolarity() noexcept;
    OutputRule decideOutputRule() noexcept;
    void processSubBlock (juce::AudioBuffer<float>&, const kv::Registry::Slot&, int64_t snapshot,
                          int offset, int length, int blockLength, bool freshAndLinked, OutputRule) noexcept;
    bool copyUndelayed (const kv::Registry::Slot&, int64_t endPos, int length) noexcept;
    void writeAnalysis (int64_t position, float before, float after) noexcept;

    double linkedStep (const StereoSample&) noexcept;
    double unlinkedStep() noexcept;
    void consumeRequests() noexcept;
    void resetAllReadings() noexcept;
    void feedMeters (const StereoSample&, bool measuringNow) noexcept;
    void updateCompensation() noexcept;
    void decayCompensation() noexcept;
    void smoothGainTowards (double targetDb) noexcept;
    double nextGain() noexcept;
    void publishReadings() noexcept;
    void mixOutput (int target, double gain, const StereoSample&, float* outL, float* outR) noexcept;

public:
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** Brings the registry slot claimed by this instance in line with its
        prepared flag, role and pair. Never called on the audio thread. */
    void updateRegistration (bool force);

    /** Copies count samples ending just before endPos from a slot's rings.
        Samples outside [validStart, validEnd) are zero. Takes no lock. */
    static void readFromPair (const kv::Registry::Slot& slot, int64_t writePos, int64_t endPos, int32_t count,
                              float* outLeft, float* outRight, int32_t& validStart, int32_t& validEnd) noexcept;

    /** Clears what the delay estimator has learnt (not the delay in use) and
        remembers the pair it now watches. Only while the estimator is not running,
        or from the estimator thread itself. */
    void forgetDelayEstimates (int32_t pair) noexcept;

    bool getRenderCompensated() const noexcept;
    void setRenderCompensated (bool shouldCompensate);

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    //==============================================================================
    /** The estimator thread: wakes every 2 s (or when notified) and, in an AFTER
        with automatic delay, correlates the analysis rings. */
    class DelayThread : public juce::Thread
    {
    public:
        explicit DelayThread (RuvoAudioProcessor& ownerIn);
        ~DelayThread() override;
        void run() override;

        /** One estimator cycle without the wait: watches the pair, then (in an
            AFTER with automatic delay) analyses the latest rings and publishes.
            run() calls it after each wait; tests drive it directly on a
            processor whose thread is stopped. */
        void analyseOnce();

        RuvoAudioProcessor& owner;
    };

    /** The estimator's working set, sized for one sample rate. */
    struct DelayAnalysis
    {
        /** The full-rate search reaches this many samples beyond one coarse step
            on each side of a coarse peak. */
        static constexpr int32_t fineReach = 8;

        int32_t fftSize = 0;
        int32_t fftOrder = 0;
        std::vector<int32_t> bitReverse;
        std::vector<std::complex<double>> twiddles;
        int32_t decimation = 8;
        int32_t maxSamples = 0;
        int32_t oneSecond = 48000;
        int32_t orderSpan = 9600;
        std::vector<std::complex<double>> workBefore;
        std::vector<std::complex<double>> workAfter;
        std::vector<double> energyBefore;
        std::vector<double> energyAfter;
        std::vector<double> envelopeEnergyBefore;
        std::vector<double> envelopeEnergyAfter;
        std::vector<double> windowEnergies;

        void prepare (double sampleRate);

        /** In-place radix-2 FFT of fftSize points; the inverse is unscaled. */
        void transform (std::complex<double>* data, bool inverse) const noexcept;

        /** What one search of the copied samples found. */
        struct SearchResult
        {
            enum class Outcome
            {
                silent,        // either side too quiet: the pass must change nothing
                noEstimate,    // too little data, or too weak a correlation at every lag verified
                wrongOrder,    // AFTER's signal leads BEFORE's: the instances sit the wrong way round
                estimate       // a sample-exact lag and its polarity
            };

            Outcome outcome = Outcome::noEstimate;
            int32_t lag = -1;
            bool inverted = false;
        };

        /** Finds by how many samples `after` lags `before` over the latest n
            samples of each: from 0 to lagLimit, and never so far that less than
            one second overlaps. A lag within one sample of `accepted` (-1: none)
            is kept while it correlates as well as the best. Uses only the
            prepared working set. */
        SearchResult search (const float* before, const float* after, int32_t n, int32_t lagLimit,
                             int32_t accepted) noexcept;

        /** Decimates n = nd * decimation samples of each side into averages and
            mean-free envelopes with their running energies, and leaves both
            cross-correlations in workBefore: the averages' in the real parts,
            the envelopes' in the imaginary parts; lag -k at fftSize - k. */
        void correlateCoarsely (const float* before, const float* after, int32_t nd) noexcept;
    };

    //==============================================================================
    // Framework side
    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState apvts;
    std::shared_ptr<kv::Registry> registry;

    // AFTER-side engine
    LoudnessMeter continuousBefore, continuousAfter, measureBefore, measureAfter;
    WindowedLoudness windowedBefore, windowedAfter;
    TruePeakDetector peakBeforeLeft, peakBeforeRight, peakAfterLeft, peakAfterRight;
    double maxPeak[2] { 0.0, 0.0 };
    double measurePeak[2] { 0.0, 0.0 };
    int32_t measureMode = 0;
    std::atomic<bool> frozen { false }, measuring { false };
    std::atomic<bool> resetAllRequest { false }, resetMeasureRequest { false },
                      applyFixedRequest { false }, stopMeasureRequest { false };
    std::atomic<double> trimDb { 0.0 };
    std::atomic<double> fixedDb { 0.0 };
    double compDb = 0.0, currentDb = 0.0;
    double smoothingCoef = 0.0;
    double gainFrom = 1.0, gainTo = 1.0;
    int32_t gainCounter = 0, publishCounter = 0;
    int32_t publishInterval = 4800;
    bool gainStarted = false;
    MeterReadings beforeReadings, afterReadings;
    std::atomic<double> monitorDb { 0.0 }, compensationDb { 0.0 }, differenceDb { 0.0 };
    std::atomic<int64_t> historyCount { 0 };
    HistoryPoint history[600] {};
    double engineRate = kDefaultSampleRate;
    int32_t maxBlock = 0;
    std::vector<float> alignedLeft, alignedRight, previousDelayLeft, previousDelayRight, undelayedLeft, undelayedRight;
    std::vector<float> analysisBefore, analysisAfter;
    std::atomic<int64_t> analysisWritePos { 0 };   // stored with release after the samples it covers
    float listenWeights[3] { 1.0f, 0.0f, 0.0f };
    float fadeStep = 1.0f / 960.0f;
    int32_t lastGeneration = 0;
    int32_t lastPairIndex = -1;
    int64_t lastWritePos = -1;
    int64_t stallSamples = 0, readPos = 0;
    int32_t currentDelay = -1, previousDelay = 0;
    float delayFade = 1.0f;
    float currentPolarity = 1.0f, previousPolarity = 1.0f;
    float lastOrig[2] { 0.0f, 0.0f };
    int32_t pairIndex = 0, listenMode = 0;
    std::atomic<int32_t> delayCode { 0 };
    std::atomic<int32_t> linkState { LinkState::noPair };
    std::atomic<bool> renderCompensated { false };
    std::atomic<int32_t> delaySamples { 0 };
    std::atomic<bool> polarityInverted { false }, delayStable { false }, orderWarning { false };
    std::atomic<float> beforeTruePeakDb { -100.0f }, beforeShortTerm { -100.0f };

    // Thread, parameters and registration
    DelayThread delayThread { *this };
    std::atomic<float>* roleParam = nullptr;
    std::atomic<float>* pairParam = nullptr;
    std::atomic<float>* listenParam = nullptr;
    std::atomic<float>* modeParam = nullptr;
    std::atomic<float>* windowParam = nullptr;
    std::atomic<float>* freezeParam = nullptr;
    std::atomic<float>* trimParam = nullptr;
    std::atomic<float>* delayAutoParam = nullptr;
    std::atomic<float>* delayMsParam = nullptr;
    juce::CriticalSection registrationLock;
    bool registered = false;
    int32_t registeredIndex = 0;
    std::atomic<int32_t> publishedPairIndex { -1 };
    std::atomic<bool> prepared { false };
    // Written under registrationLock by the preparation, which a host may run on
    // a thread of its own while the editor reads the rate on the message thread.
    std::atomic<double> sampleRate { kDefaultSampleRate };

    // BEFORE-side metering
    TruePeakDetector beforePeakLeft, beforePeakRight;
    double beforeMaxPeak = 0.0;
    std::atomic<bool> beforePeakResetRequest { false };
    LoudnessMeter beforeMeter;

    // Delay estimator state
    DelayAnalysis delayAnalysis;
    int32_t acceptedDelay = -1;
    int32_t delayEstimates[3] { -1, -1, -1 };
    bool polarityMemory[2] { false, false };
    int32_t orderCount = 0;
    int32_t lastEstimatorPair = 1;
    std::vector<float> scratchBefore, scratchAfter;

private:
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RuvoAudioProcessor)
};
