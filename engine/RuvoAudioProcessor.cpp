/*
 * Builds the processor's framework side: a mono or stereo plug-in whose parameters live in a
 * value-tree state backed by an undo manager, holding a registry acquired at construction. The
 * constructor caches raw atomic pointers to the nine parameters so the audio thread can read them
 * directly. It listens only to role, pair and mode. A change to any of these is deferred through
 * the async updater to the message thread, where handleAsyncUpdate refreshes the registration,
 * wakes the delay thread and clears measuring when the mode returns to its first choice. The
 * destructor undoes this setup: it stops the thread, drops the listeners, cancels queued updates
 * and then releases the registration with prepared false.
 */
#include "RuvoAudioProcessor.h"
#include "RuvoAudioProcessorEditor.h"

#include "NumberFormat.h"

//==============================================================================
RuvoAudioProcessor::RuvoAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, &undoManager, "RUVO", createParameterLayout()),
      registry (kv::Registry::acquire())
{
    // These pointers are read without any lookup by processBlock and its helpers on each block;
    // they belong to apvts, which outlives every use here.
    roleParam      = apvts.getRawParameterValue (kRoleId);
    pairParam      = apvts.getRawParameterValue (kPairId);
    listenParam    = apvts.getRawParameterValue (kListenId);
    modeParam      = apvts.getRawParameterValue (kModeId);
    windowParam    = apvts.getRawParameterValue (kWindowId);
    freezeParam    = apvts.getRawParameterValue (kFreezeId);
    trimParam      = apvts.getRawParameterValue (kTrimId);
    delayAutoParam = apvts.getRawParameterValue (kDelayAutoId);
    delayMsParam   = apvts.getRawParameterValue (kDelayMsId);

    // Only role, pair and mode need a listener, because they change the registry slot or the
    // measuring state; every other parameter is read afresh on each AFTER block.
    apvts.addParameterListener (kRoleId, this);
    apvts.addParameterListener (kPairId, this);
    apvts.addParameterListener (kModeId, this);

    // Each change the undo manager announces closes the open transaction; see
    // changeListenerCallback.
    undoManager.addChangeListener (this);

    // The instance's own audio is never delayed. Alignment delays the BEFORE signal read from the
    // registry, so there is no latency to report.
    setLatencySamples (0);
}

RuvoAudioProcessor::~RuvoAudioProcessor()
{
    // Stopped first, allowing up to 4 s, so the estimator no longer touches this object's state
    // while the rest is torn down.
    delayThread.stopThread (4000);

    apvts.removeParameterListener (kRoleId, this);
    apvts.removeParameterListener (kPairId, this);
    apvts.removeParameterListener (kModeId, this);

    undoManager.removeChangeListener (this);

    // Drops any role, pair or mode update still queued, so handleAsyncUpdate cannot run once
    // teardown has begun.
    cancelPendingUpdate();
    // With prepared false, the call below brings the slot in line with an instance that is no
    // longer playing.
    prepared.exchange (false);
    updateRegistration (false);
}

// Each choice's default is an index. The role defaults to index 1, which processBlock treats as
// AFTER, and the window defaults to index 1, which is 10 s.
juce::AudioProcessorValueTreeState::ParameterLayout RuvoAudioProcessor::createParameterLayout()
{
    using namespace juce;

    AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (std::make_unique<AudioParameterChoice> (ParameterID { kRoleId, 1 }, "Papel",
                                                        StringArray { "ANTES", juce::String (juce::CharPointer_UTF8 ("DESPU\xc3\x89S")) }, 1));
    // Pair numbers run from 1 to 8 and start at 1; readBlockParameters turns the raw value into a
    // slot index.
    layout.add (std::make_unique<AudioParameterInt> (ParameterID { kPairId, 1 }, "Pareja", 1, 8, 1));
    layout.add (std::make_unique<AudioParameterChoice> (ParameterID { kListenId, 1 }, "Escuchar",
                                                        StringArray { "PROCESADO", "ORIGINAL", "DELTA" }, 0));
    layout.add (std::make_unique<AudioParameterChoice> (ParameterID { kModeId, 1 }, "Modo",
                                                        StringArray { "CONTINUO", "MEDIR" }, 0));
    layout.add (std::make_unique<AudioParameterChoice> (ParameterID { kWindowId, 1 }, "Ventana",
                                                        StringArray { "3 s", "10 s", "30 s" }, 1));
    layout.add (std::make_unique<AudioParameterBool> (ParameterID { kFreezeId, 1 }, "Congelar", false));
    // The trim is in dB, from -12 to +12 in 0.1 steps on a linear range, and is added to the
    // compensation before smoothing.
    layout.add (std::make_unique<AudioParameterFloat> (ParameterID { kTrimId, 1 }, "Ajuste",
                                                       NormalisableRange<float> (-12.0f, 12.0f, 0.1f, 1.0f), 0.0f, numAttrs (1)));
    layout.add (std::make_unique<AudioParameterBool> (ParameterID { kDelayAutoId, 1 }, "Retardo auto", true));
    // The manual delay runs from 0 to 1000 ms. applyManualDelay converts it at the current rate,
    // so 10 ms at 48 kHz becomes 480 samples.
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

    // Input and output must be the same set, either mono or stereo. A missing bus counts as
    // disabled, so a layout with no buses on either side matches but is still rejected.
    return in == out && (in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo());
}

//==============================================================================
void RuvoAudioProcessor::parameterChanged (const juce::String&, float)
{
    // This may run on whichever thread changed the parameter. triggerAsyncUpdate only posts a
    // message, so the registry work happens later on the message thread.
    triggerAsyncUpdate();
}

void RuvoAudioProcessor::handleAsyncUpdate()
{
    // The notify that follows lets the estimator react to the new role or pair without waiting out
    // its 2 s sleep.
    updateRegistration (false);
    delayThread.notify();

    // A raw mode below 0.5 is index 0, CONTINUO; leaving MEDIR ends any measurement in progress.
    if (modeParam->load() < 0.5f)
        measuring.exchange (false);
}

// The parameter state records each flush of parameter values into its tree in
// the undo manager, appending to the open transaction; only the editor's knobs
// begin new ones, at the start of a drag. Under host automation with the editor
// closed that one transaction would grow for as long as the host plays, and the
// manager only ever drops whole older transactions. Nothing here undoes, so
// closing the transaction after each recorded change costs nothing and lets the
// manager's own limits bound what it keeps. The manager announces its changes
// asynchronously, on the message thread, where the flushes run too.
void RuvoAudioProcessor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    undoManager.beginNewTransaction();
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // Host entry point: the host owns and deletes the returned processor.
    return new RuvoAudioProcessor();
}
