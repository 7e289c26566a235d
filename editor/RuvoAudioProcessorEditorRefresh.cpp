#include "RuvoAudioProcessorEditor.h"

#include "NumberFormat.h"
#include "Settings.h"

#include <algorithm>
#include <cmath>

namespace
{
    // The English or the Spanish text of a pair, chosen now.
    juce::String pick (const char* spanish, const char* english)
    {
        return juce::String (juce::CharPointer_UTF8 (isEnglish() ? english : spanish));
    }

    void setTextIfChanged (juce::Button& button, const juce::String& text)
    {
        if (button.getButtonText() != text)
            button.setButtonText (text);
    }

    // Toggle states belong to refresh(): no click callback may fire from here.
    void setToggle (juce::Button& button, bool shouldBeOn)
    {
        if (button.getToggleState() != shouldBeOn)
            button.setToggleState (shouldBeOn, juce::dontSendNotification);
    }

    float rawValue (const RuvoAudioProcessor& processor, const juce::String& parameterID)
    {
        if (auto* value = processor.apvts.getRawParameterValue (parameterID))
            return value->load();

        return 0.0f;
    }

    void refreshFullLayout (RuvoAudioProcessorEditor& e)
    {
        auto& p = e.processorRef;

        // Published state.
        e.linkState = p.linkState.load();
        e.linked = (e.linkState == LinkState::linked);

        const MeterReadings* sources[2] { &p.beforeReadings, &p.afterReadings };
        double* copies[2] { e.beforeReadings, e.afterReadings };

        for (int side = 0; side < 2; ++side)
        {
            const auto& r = *sources[side];
            auto* c = copies[side];
            c[0] = r.momentary.load();
            c[1] = r.shortTerm.load();
            c[2] = r.integrated.load();
            c[3] = r.maxTruePeak.load();
            c[4] = r.plr.load();
            c[5] = r.measuredIntegrated.load();
            c[6] = r.measuredTruePeak.load();
        }

        // Shown as AFTER - BEFORE; negation flips only the sign, so NaN stays NaN.
        e.differenceDb = -p.differenceDb.load();
        e.monitorDb = p.monitorDb.load();
        e.measuring = p.measuring.load();

        e.frozen = rawValue (p, kFreezeId) > 0.5f;
        e.listen = juce::jlimit (0, 2, juce::roundToInt (rawValue (p, kListenId)));
        e.delayAuto = rawValue (p, kDelayAutoId) > 0.5f;

        e.polarityInverted = p.polarityInverted.load();
        e.delayStable = p.delayStable.load();
        e.orderWarning = p.orderWarning.load();

        // History, oldest first. The count is read (acquire) before the entries
        // and the processor writes a point before counting it, so each copied
        // point is whole; the entries are read the way the audio thread writes
        // them, since with a full ring the oldest one is being overwritten.
        constexpr int64_t ringSize = 600;
        const int64_t written = p.historyCount.load (std::memory_order_acquire);
        const int64_t n = std::min (written, ringSize);

        for (int64_t k = 0; k < n; ++k)
            e.history[k] = HistoryPoint::loadFrom (p.history[(written - n + k) % ringSize]);

        e.historyCount = written > 0 ? (int) n : 0;

        const int mode = juce::roundToInt (rawValue (p, kModeId));
        const int window = juce::roundToInt (rawValue (p, kWindowId));

        setToggle (e.listenProcessedButton, e.listen == 0);
        setToggle (e.listenOriginalButton, e.listen == 1);
        setToggle (e.listenDeltaButton, e.listen == 2);

        e.measureMode = (mode == 1);
        setToggle (e.continuousButton, mode == 0);
        setToggle (e.measureButton, mode == 1);

        setTextIfChanged (e.measureButton, e.measuring ? pick ("PARAR", "STOP") : pick ("MEDIR", "MEASURE"));

        // The window buttons' text colour follows the selection, and changes only with it.
        juce::TextButton* windowButtons[3] { &e.window3Button, &e.window10Button, &e.window30Button };

        for (int i = 0; i < 3; ++i)
        {
            auto& button = *windowButtons[i];
            const bool selected = (window == i);

            if (button.getToggleState() != selected)
            {
                button.setToggleState (selected, juce::dontSendNotification);
                button.getProperties().set ("colour", (selected ? kTurquoise : kDim).toString());
                button.repaint();
            }
        }

        setToggle (e.freezeButton, e.frozen);

        const bool compensated = p.getRenderCompensated();
        const auto renderText = compensated ? pick ("RENDER: COMPENSADO", "RENDER: COMPENSATED")
                                            : pick ("RENDER: SIN COMPENSAR", "RENDER: UNCOMPENSATED");

        if (e.renderButton.getButtonText() != renderText)
        {
            e.renderButton.setButtonText (renderText);
            e.renderButton.getProperties().set ("colour", (compensated ? kSand : kDim).toString());
            e.renderButton.repaint();
        }

        setToggle (e.delayAutoButton, e.delayAuto);
        setToggle (e.delayManualButton, ! e.delayAuto);

        // Delay box: the delay in force, in ms and samples, at the rate the
        // processor works at. That is the processor's own published copy: the
        // framework's getSampleRate() is a plain field that a host may set from
        // its own thread while this runs. A rate that is not a finite number
        // above 0 counts as the default, as in the processor's preparation.
        const double rate = p.sampleRate.load (std::memory_order_relaxed);
        const double sr = std::isfinite (rate) && rate > 0.0 ? rate : kDefaultSampleRate;
        const int samples = e.delayAuto ? (int) p.delaySamples.load()
                                        : (int) std::lround ((double) rawValue (p, kDelayMsId) * sr / 1000.0);
        e.delaySamples = samples;

        const double ms = samples * 1000.0 / sr;
        const auto boxText = formatNumber (ms, 2)
                           + juce::String (juce::CharPointer_UTF8 (" ms \xc2\xb7 "))
                           + juce::String (samples)
                           + pick (" MUESTRAS", " SAMPLES");

        auto& props = e.delaySlider.getProperties();

        if (props["box"].toString() != boxText || (bool) props["live"] == e.delayAuto)
        {
            props.set ("box", boxText);
            props.set ("live", ! e.delayAuto);
            e.delaySlider.repaint();
        }

        // Only a manual delay can be dragged.
        e.delaySlider.setInterceptsMouseClicks (! e.delayAuto, false);
    }
}

//==============================================================================
void RuvoAudioProcessorEditor::refresh()
{
    auto& p = processorRef;

    // Language: the switch is process-wide, so another editor may have flipped it.
    if (englishShown != isEnglish())
        applyLanguage();

    // Role and layout. A NaN role compares false and so counts as AFTER.
    const bool nowCompact = p.roleParam->load() < 0.5f;

    if (nowCompact != compact || ! isResizable())
    {
        compact = nowCompact;

        const int baseW = compact ? 400 : 560;
        const int baseH = compact ? 170 : 380;
        const float savedScale = scale;

        resizing = true;
        setResizable (true, true);

        if (auto* boundsConstrainer = getConstrainer())
            boundsConstrainer->setFixedAspectRatio ((double) baseW / (double) baseH);

        setResizeLimits (baseW * 4 / 5, baseH * 4 / 5, baseW * 2, baseH * 2);
        setSize (juce::roundToInt ((float) baseW * savedScale), juce::roundToInt ((float) baseH * savedScale));

        resizing = false;
        scale = savedScale;
        resized();
    }

    const int pair = juce::roundToInt (rawValue (p, kPairId));

    setToggle (roleBeforeButton, compact);
    setToggle (roleAfterButton, ! compact);

    setTextIfChanged (pairButton, pick ("PAREJA ", "PAIR ") + juce::String (pair)
                                    + juce::String (juce::CharPointer_UTF8 (" \xe2\x96\xbe")));

    setToggle (tipsButton, tipsEnabled());

    if (compact)
    {
        const int slotIndex = pair <= 0 ? 0 : std::min (pair - 1, kv::kNumPairs - 1);
        const auto& slot = p.registry->slots[(size_t) slotIndex];

        const int64_t writePos = slot.writePos.load (std::memory_order_acquire);
        staleTicks = (writePos == heartbeatLast) ? staleTicks + 1 : 0;
        heartbeatLast = writePos;

        if (slot.count.load() > 1)
            beforeLinkState = 2;
        else if (staleTicks >= 15)
            beforeLinkState = 1;
        else
            beforeLinkState = 0;

        beforeShortTerm = p.beforeShortTerm.load();
        beforeTruePeak  = p.beforeTruePeakDb.load();
    }
    else
    {
        refreshFullLayout (*this);
    }

    repaint();
}
