#include "RuvoAudioProcessor.h"
#include "RuvoAudioProcessorEditor.h"

#include "NumberFormat.h"

#include <cmath>

//==============================================================================
RuvoAudioProcessor::RuvoAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, &undoManager, "RUVO", createParameterLayout()),
      registry (kv::Registry::acquire())
{
    roleParam      = apvts.getRawParameterValue (kRoleId);
    pairParam      = apvts.getRawParameterValue (kPairId);
    listenParam    = apvts.getRawParameterValue (kListenId);
    modeParam      = apvts.getRawParameterValue (kModeId);
    windowParam    = apvts.getRawParameterValue (kWindowId);
    freezeParam    = apvts.getRawParameterValue (kFreezeId);
    trimParam      = apvts.getRawParameterValue (kTrimId);
    delayAutoParam = apvts.getRawParameterValue (kDelayAutoId);
    delayMsParam   = apvts.getRawParameterValue (kDelayMsId);

    apvts.addParameterListener (kRoleId, this);
    apvts.addParameterListener (kPairId, this);
    apvts.addParameterListener (kModeId, this);

    setLatencySamples (0);
}

RuvoAudioProcessor::~RuvoAudioProcessor()
{
    delayThread.stopThread (4000);

    apvts.removeParameterListener (kRoleId, this);
    apvts.removeParameterListener (kPairId, this);
    apvts.removeParameterListener (kModeId, this);

    cancelPendingUpdate();
    prepared.exchange (false);
    updateRegistration (false);
}

juce::AudioProcessorValueTreeState::ParameterLayout RuvoAudioProcessor::createParameterLayout()
{
    using namespace juce;

    AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (std::make_unique<AudioParameterChoice> (ParameterID { kRoleId, 1 }, "Papel",
                                                        StringArray { "ANTES", juce::String (juce::CharPointer_UTF8 ("DESPU\xc3\x89S")) }, 1));
    layout.add (std::make_unique<AudioParameterInt> (ParameterID { kPairId, 1 }, "Pareja", 1, 8, 1));
    layout.add (std::make_unique<AudioParameterChoice> (ParameterID { kListenId, 1 }, "Escuchar",
                                                        StringArray { "PROCESADO", "ORIGINAL", "DELTA" }, 0));
    layout.add (std::make_unique<AudioParameterChoice> (ParameterID { kModeId, 1 }, "Modo",
                                                        StringArray { "CONTINUO", "MEDIR" }, 0));
    layout.add (std::make_unique<AudioParameterChoice> (ParameterID { kWindowId, 1 }, "Ventana",
                                                        StringArray { "3 s", "10 s", "30 s" }, 1));
    layout.add (std::make_unique<AudioParameterBool> (ParameterID { kFreezeId, 1 }, "Congelar", false));
    layout.add (std::make_unique<AudioParameterFloat> (ParameterID { kTrimId, 1 }, "Ajuste",
                                                       NormalisableRange<float> (-12.0f, 12.0f, 0.1f, 1.0f), 0.0f, numAttrs (1)));
    layout.add (std::make_unique<AudioParameterBool> (ParameterID { kDelayAutoId, 1 }, "Retardo auto", true));
    layout.add (std::make_unique<AudioParameterFloat> (ParameterID { kDelayMsId, 1 }, "Retardo manual",
                                                       NormalisableRange<float> (0.0f, 1000.0f, 0.01f, 1.0f), 0.0f, numAttrs (2)));
    return layout;
}

//==============================================================================
const juce::String RuvoAudioProcessor::getName() const          { return "Ruvo"; }
double RuvoAudioProcessor::getTailLengthSeconds() const         { return 0.0; }
bool RuvoAudioProcessor::acceptsMidi() const                    { return false; }
bool RuvoAudioProcessor::producesMidi() const                   { return false; }
bool RuvoAudioProcessor::hasEditor() const                      { return true; }
int RuvoAudioProcessor::getNumPrograms()                        { return 1; }
int RuvoAudioProcessor::getCurrentProgram()                     { return 0; }
void RuvoAudioProcessor::setCurrentProgram (int)                {}
const juce::String RuvoAudioProcessor::getProgramName (int)     { return {}; }
void RuvoAudioProcessor::changeProgramName (int, const juce::String&) {}
void RuvoAudioProcessor::releaseResources()                     {}

juce::AudioProcessorEditor* RuvoAudioProcessor::createEditor()
{
    return new RuvoAudioProcessorEditor (*this);
}

bool RuvoAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in  = layouts.inputBuses.isEmpty()  ? juce::AudioChannelSet::disabled() : layouts.getMainInputChannelSet();
    const auto out = layouts.outputBuses.isEmpty() ? juce::AudioChannelSet::disabled() : layouts.getMainOutputChannelSet();

    return in == out && (in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo());
}

//==============================================================================
void RuvoAudioProcessor::parameterChanged (const juce::String&, float)
{
    triggerAsyncUpdate();
}

void RuvoAudioProcessor::handleAsyncUpdate()
{
    updateRegistration (false);
    delayThread.notify();

    if (modeParam->load() < 0.5f)
        measuring.exchange (false);
}

//==============================================================================
void RuvoAudioProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    delayThread.stopThread (4000);

    const double rate = (std::isfinite (newSampleRate) && newSampleRate > 0.0) ? newSampleRate : kDefaultSampleRate;

    // A delay found at another rate keeps its duration and its polarity.
    if (rate != sampleRate)
    {
        const auto d = static_cast<int32_t> (std::lround (delaySamples.load() * rate / sampleRate));
        delayCode.store (2 * std::max (d, 0) + (polarityInverted.load() ? 1 : 0), std::memory_order_relaxed);
        delaySamples.exchange (d);
    }

    {
        const juce::ScopedLock sl (registrationLock);
        sampleRate = rate;
    }

    engineRate = sampleRate;
    maxBlock = maximumExpectedSamplesPerBlock < 2 ? 1 : maximumExpectedSamplesPerBlock;

    for (auto* v : { &alignedLeft, &alignedRight, &previousDelayLeft, &previousDelayRight, &undelayedLeft, &undelayedRight })
        v->assign (static_cast<size_t> (maxBlock), 0.0f);

    size_t ringLength = 1;
    while (static_cast<double> (ringLength) < 4.0 * engineRate)
        ringLength <<= 1;

    analysisBefore.assign (ringLength, 0.0f);
    analysisAfter.assign (ringLength, 0.0f);
    analysisWritePos = 0;

    for (auto* m : { &continuousBefore, &continuousAfter, &measureBefore, &measureAfter })
        m->prepare (engineRate);

    windowedBefore.prepare (engineRate);
    windowedAfter.prepare (engineRate);

    for (auto* d : { &peakBeforeLeft, &peakBeforeRight, &peakAfterLeft, &peakAfterRight })
        d->prepare (engineRate);

    smoothingCoef = std::exp (-32.0 / (0.4 * engineRate));
    {
        const auto interval = std::lround (0.1 * engineRate);
        publishInterval = interval < 2 ? 1 : static_cast<int32_t> (interval);
    }

    // AFTER-side engine: readings and accumulations start afresh; the held
    // compensation and the applied gain carry on.
    for (auto* m : { &continuousBefore, &continuousAfter, &measureBefore, &measureAfter })
        m->reset();

    windowedBefore.reset();
    windowedAfter.reset();

    for (auto* d : { &peakBeforeLeft, &peakBeforeRight, &peakAfterLeft, &peakAfterRight })
        d->reset();

    maxPeak[0] = maxPeak[1] = 0.0;
    measurePeak[0] = measurePeak[1] = 0.0;
    publishCounter = 0;
    historyCount.exchange (0);
    differenceDb.store (std::numeric_limits<double>::quiet_NaN(), std::memory_order_relaxed);
    beforeReadings.clear();
    afterReadings.clear();
    gainFrom = gainTo = std::pow (10.0, currentDb / 20.0);
    gainCounter = 0;
    gainStarted = false;
    resetAllRequest.exchange (false);
    resetMeasureRequest.exchange (false);
    stopMeasureRequest.exchange (false);

    fadeStep = static_cast<float> (1.0 / (0.02 * engineRate));
    lastOrig[0] = lastOrig[1] = 0.0f;
    listenWeights[0] = 1.0f;
    listenWeights[1] = listenWeights[2] = 0.0f;
    lastGeneration = 0;
    lastPairIndex = -1;
    lastWritePos = -1;
    stallSamples = 0;
    readPos = 0;
    currentDelay = -1;
    previousDelay = 0;
    delayFade = 1.0f;
    currentPolarity = previousPolarity = 1.0f;
    linkState.exchange (LinkState::noPair);

    delayAnalysis.prepare (sampleRate);

    beforeMeter.prepare (sampleRate);
    beforeShortTerm.exchange (-100.0f);
    beforeTruePeakDb.exchange (-100.0f);
    beforeMaxPeak = 0.0;
    beforePeakLeft.prepare (sampleRate);
    beforePeakRight.prepare (sampleRate);

    delayEstimates[0] = delayEstimates[1] = delayEstimates[2] = -1;
    acceptedDelay = -1;
    polarityMemory[0] = polarityMemory[1] = false;
    orderCount = 0;
    orderWarning.exchange (false);
    lastEstimatorPair = static_cast<int32_t> (pairParam->load());
    scratchBefore.assign (static_cast<size_t> (3.0 * sampleRate), 0.0f);
    scratchAfter.assign (static_cast<size_t> (3.0 * sampleRate), 0.0f);
    delayStable.exchange (false);

    prepared.exchange (true);
    updateRegistration (true);
    setLatencySamples (0);
    delayThread.startThread();
}

//==============================================================================
void RuvoAudioProcessor::updateRegistration (bool force)
{
    const juce::ScopedLock sl (registrationLock);

    const bool want = prepared.load() && roleParam->load() < 0.5f;
    const int index = kv::Registry::slotIndexOf (pairParam->load());

    if (registered && (force || ! want || index != registeredIndex))
    {
        publishedPairIndex.store (-1);

        auto& slot = registry->slots[(size_t) kv::Registry::clampIndex (registeredIndex)];
        auto current = slot.count.load();

        while (current > 0 && ! slot.count.compare_exchange_weak (current, current - 1))
        {}

        registered = false;
    }

    if (want && ! registered)
    {
        const auto claimed = kv::Registry::clampIndex (index);
        auto& slot = registry->slots[(size_t) claimed];

        if (! slot.allocated.load (std::memory_order_acquire))
        {
            slot.left.assign (kv::kRingSize, 0.0f);
            slot.right.assign (kv::kRingSize, 0.0f);
            slot.allocated.store (true, std::memory_order_release);
        }

        slot.sampleRate.store (sampleRate);
        slot.writePos.store (0);
        slot.count.fetch_add (1);
        slot.generation.fetch_add (1);

        registeredIndex = claimed;
        registered = true;
        publishedPairIndex.store (claimed);
    }
}

void RuvoAudioProcessor::readFromPair (const kv::Registry::Slot& slot, int64_t writePos, int64_t endPos, int32_t count,
                                       float* outLeft, float* outRight, int32_t& validStart, int32_t& validEnd) noexcept
{
    const int64_t start = endPos - count;

    const int64_t tooOld = std::max (writePos, (int64_t) kv::kRingSize) - kv::kRingSize - start;
    validStart = tooOld < 0 ? 0 : (int32_t) std::min (tooOld, (int64_t) count);

    const int64_t available = writePos - start;
    validEnd = available < 0 ? 0 : (int32_t) std::min (available, (int64_t) count);

    const auto fail = [&]
    {
        validStart = 0;
        validEnd = 0;
    };

    const int32_t n = validEnd - validStart;

    if (n <= 0 || n > kv::kRingSize || ! slot.allocated.load (std::memory_order_acquire))
    {
        fail();
    }
    else
    {
        const int64_t a = start + validStart;
        const int64_t b = start + validEnd;
        const int64_t w = slot.writePos.load (std::memory_order_acquire);

        if (a < 0 || w < b || a < w - kv::kRingSize)
        {
            fail();
        }
        else
        {
            kv::Registry::copyFromRing (slot.left, a, n, outLeft + validStart);
            kv::Registry::copyFromRing (slot.right, a, n, outRight + validStart);

            const int64_t w2 = slot.writePos.load (std::memory_order_acquire);

            if (w2 < b || a < w2 - kv::kRingSize)
            {
                fail();
            }
            else if (validStart >= 1)
            {
                std::fill (outLeft, outLeft + validStart, 0.0f);
                std::fill (outRight, outRight + validStart, 0.0f);
            }
        }
    }

    if (validEnd < count)
    {
        std::fill (outLeft + validEnd, outLeft + count, 0.0f);
        std::fill (outRight + validEnd, outRight + count, 0.0f);
    }
}

//==============================================================================
void RuvoAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    if (numSamples <= 0 || numChannels <= 0)
        return;

    if (roleParam->load() < 0.5f)
    {
        const int index = publishedPairIndex.load();

        if (index >= 0)
        {
            auto& slot = registry->slots[(size_t) kv::Registry::clampIndex (index)];

            if (slot.allocated.load (std::memory_order_acquire))
            {
                const auto* left = buffer.getReadPointer (0);
                const auto* right = buffer.getReadPointer (numChannels > 1 ? 1 : 0);
                const auto pos = slot.writePos.load (std::memory_order_relaxed);

                kv::Registry::copyToRing (slot.left, pos, numSamples, left);
                kv::Registry::copyToRing (slot.right, pos, numSamples, right);
                slot.writePos.store (pos + numSamples, std::memory_order_release);
            }
        }
    }
}

//==============================================================================
namespace
{
    const juce::Identifier stateType      { "RUVO" };
    const juce::Identifier fixedDbId      { "fixedDb" };
    const juce::Identifier renderCompId   { "renderComp" };
    const juce::Identifier paramTag       { "PARAM" };
    const juce::Identifier paramValueId   { "value" };

    // A parameter value that reads as not-a-number would pass the framework's
    // clamping untouched and end up in the gain; such a parameter takes its
    // default instead, as if the saved value were missing.
    void dropUnreadableParameterValues (juce::XmlElement& root)
    {
        for (auto* param : root.getChildWithTagNameIterator (paramTag.toString()))
            if (param->hasAttribute (paramValueId.toString())
                && std::isnan (param->getDoubleAttribute (paramValueId.toString())))
                param->removeAttribute (paramValueId.toString());
    }
}

void RuvoAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto copy = apvts.copyState();

    if (! copy.isValid())
        return;

    // Only the copy carries the compensation; the live tree is left alone.
    copy.setProperty (fixedDbId, compensationDb.load(), nullptr);

    if (auto xml = copy.createXml())
        copyXmlToBinary (*xml, destData);
}

void RuvoAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (stateType.toString()))
        return;

    dropUnreadableParameterValues (*xml);
    apvts.replaceState (juce::ValueTree::fromXml (*xml));

    renderCompensated.store (getRenderCompensated(), std::memory_order_relaxed);

    if (freezeParam->load() > 0.5f && apvts.state.hasProperty (fixedDbId))
    {
        // Text that is no number reads as 0 dB, and so does a NaN.
        const double saved = apvts.state.getProperty (fixedDbId);
        const double fixed = std::isnan (saved) ? 0.0 : juce::jlimit (-24.0, 24.0, saved);

        // The audio thread reads fixedDb after taking the request, so it goes first.
        fixedDb.store (fixed);
        compensationDb.store (fixed);
        monitorDb.store (trimDb.load (std::memory_order_relaxed) + fixed);
        applyFixedRequest.store (true);
    }

    triggerAsyncUpdate();
}

bool RuvoAudioProcessor::getRenderCompensated() const noexcept
{
    return static_cast<bool> (apvts.state.getProperty (renderCompId, false));
}

void RuvoAudioProcessor::setRenderCompensated (bool shouldCompensate)
{
    // Not a parameter and not undoable: the next save carries it.
    apvts.state.setProperty (renderCompId, shouldCompensate, nullptr);
    renderCompensated.store (shouldCompensate, std::memory_order_relaxed);
    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new RuvoAudioProcessor();
}
