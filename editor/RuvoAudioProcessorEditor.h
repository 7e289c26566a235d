#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ClickZone.h"
#include "HistoryPoint.h"
#include "RuvoAudioProcessor.h"
#include "RuvoLook.h"
#include "RuvoTips.h"
#include "TipZone.h"

#include <cstdint>
#include <memory>

/** The plug-in's window, for both roles.

    A BEFORE instance gets a compact layout of 400 x 170 base pixels, an AFTER
    instance the full layout of 560 x 380. Every control and tip zone is a child
    of `body`, which has the base size and carries a uniform scale transform, so
    the whole window zooms while all layout and drawing code works in base
    coordinates. A 33 ms timer keeps the window in step with the processor.

    Members are public: the display painting, the click actions and the tests
    read them directly. The display-state copies from `linkState` on are written
    only by refresh().
*/
class RuvoAudioProcessorEditor : public juce::AudioProcessorEditor,
                                 private juce::Timer
{
public:
    explicit RuvoAudioProcessorEditor (RuvoAudioProcessor&);
    ~RuvoAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    //==============================================================================
    /** Brings the window size, the controls and the display-state copies up to
        date with the processor, then repaints. */
    void refresh();

    /** Re-labels the buttons whose texts depend only on the interface language. */
    void applyLanguage();

    /** Paints the whole display in base coordinates; called by the Body. */
    void drawBody (juce::Graphics&);

    //==============================================================================
    // Click actions and menus
    void setParameterValue (const juce::String& parameterID, float value);

    void onRoleClicked (int index);
    void onPairClicked();
    void onTipsClicked();
    void onLanguageClicked();
    void onListenClicked (int index);
    void onContinuousClicked();
    void onMeasureClicked();
    void onWindowClicked (int index);
    void onFreezeClicked();
    void onDelayModeClicked (int index);
    void onResetClicked();
    void onRenderClicked();
    void onLogoClicked();
    void onReadoutClicked();

    void showPairMenu();
    void showAbout();

    /** The two menus as they are shown; built apart so they can be checked
        without a modal loop. */
    juce::PopupMenu buildPairMenu();
    juce::PopupMenu buildAboutMenu();
    void onPairChosen (int result);
    void onAboutItemChosen (int result);

    //==============================================================================
    /** The painted display: holds every control of the window as a child and
        hands its painting to the editor. */
    class Body : public juce::Component
    {
    public:
        explicit Body (RuvoAudioProcessorEditor& ownerIn);
        ~Body() override;

        void paint (juce::Graphics&) override;

        RuvoAudioProcessorEditor& owner;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Body)
    };

    //==============================================================================
    RuvoAudioProcessor& processorRef;
    RuvoLook lookAndFeel;
    std::unique_ptr<juce::Drawable> logo;
    ClickZone logoZone;
    juce::TextButton roleBeforeButton, roleAfterButton, pairButton;
    juce::TextButton tipsButton { "?", "?" };
    juce::TextButton languageButton;
    bool englishShown = false;
    juce::TextButton listenProcessedButton, listenOriginalButton, listenDeltaButton,
                     continuousButton, measureButton,
                     window3Button, window10Button, window30Button,
                     freezeButton, delayAutoButton, delayManualButton;
    juce::TextButton resetButton { "RESET", "RESET" };
    juce::TextButton renderButton;
    juce::Slider trimSlider, delaySlider;
    std::unique_ptr<juce::SliderParameterAttachment> trimAttachment, delayAttachment;
    TipZone linkZone, metersZone, differenceZone, historyZone, warningsZone;
    ClickZone readoutZone;
    RuvoTips tips { this, 700 };
    bool compact = false;
    bool linked = false;
    bool measuring = false;
    bool frozen = false;
    bool measureMode = false;
    float scale = 1.0f;
    bool resizing = false;
    Body body { *this };

    // Display-state copies, filled by refresh()
    int linkState = 1;
    double beforeReadings[7] { -100.0, -100.0, -100.0, -100.0, 0.0, -100.0, -100.0 };
    double afterReadings[7]  { -100.0, -100.0, -100.0, -100.0, 0.0, -100.0, -100.0 };
    double differenceDb = 0.0;
    double monitorDb = 0.0;
    int listen = 0;
    int delaySamples = 0;
    bool polarityInverted = false;
    bool delayStable = false;
    bool delayAuto = true;
    bool orderWarning = false;
    float beforeShortTerm = -100.0f;
    float beforeTruePeak = -100.0f;
    int beforeLinkState = 1;
    int64_t heartbeatLast = -1;
    int staleTicks = 0;
    HistoryPoint history[600] {};
    int historyCount = 0;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RuvoAudioProcessorEditor)
};
