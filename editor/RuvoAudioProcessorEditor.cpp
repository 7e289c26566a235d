/*
 * Builds the plug-in window: one body component holds the buttons, two parameter-attached rotary
 * sliders and tip zones over painted regions, and an affine scale sizes it to the window. The
 * constructor gives each control a style, a click handler and a two-language tooltip, then applies
 * the language and starts a 33 ms timer that calls refresh. resized lays the body out at a fixed
 * base size, compact (400×170) or full (560×380), and hides the full-layout controls in compact.
 * applyLanguage sets the button captions from isEnglish.
 */
#include "RuvoAudioProcessorEditor.h"

#include "BinaryData.h"
#include "Settings.h"

namespace
{
    /** The two halves of a control's tip. */
    struct TipText
    {
        // Both texts go to makeTip together when a control's tooltip is built.
        const char* spanish;
        const char* english;
    };

    // One constant per control. A tip shared by several controls, such as kRoleTip or kWindowTip,
    // is one constant passed for each.
    constexpr TipText kLogoTip {
        "Acerca de RUVO y la opción COMPENSAR EN EL RENDER",
        "About RUVO and the COMPENSATE IN RENDER option" };

    constexpr TipText kRoleTip {
        "PAPEL: ANTES va al principio de la cadena y solo envía su audio a su pareja; DESPUÉS va al final, mide, compensa y deja escuchar.",
        "ROLE: BEFORE goes at the start of the chain and only sends its audio to its pair; AFTER goes at the end, measures, compensates and lets you listen." };

    constexpr TipText kPairTip {
        "PAREJA: une una ANTES con su DESPUÉS. Usa un número distinto para cada cadena que compares.",
        "PAIR: links a BEFORE with its AFTER. Use a different number for each chain you compare." };

    constexpr TipText kTipsTip {
        "Enciende o apaga las ayudas",
        "Turns the tips on or off" };

    constexpr TipText kLanguageTip {
        "Idioma de la interfaz",
        "Interface language" };

    constexpr TipText kListenProcessedTip {
        "Lo procesado, con la compensación",
        "The processed audio, with the compensation" };

    constexpr TipText kListenOriginalTip {
        "Lo que entra en ANTES, alineado con el retardo de la cadena",
        "What goes into BEFORE, aligned with the chain delay" };

    constexpr TipText kListenDeltaTip {
        "Lo que la cadena cambió, ya igualado (PROCESADO − ORIGINAL)",
        "What the chain changed, level-matched (PROCESSED − ORIGINAL)" };

    constexpr TipText kContinuousTip {
        "Compensa sin parar con la ventana elegida",
        "Compensates continuously using the chosen window" };

    constexpr TipText kMeasureTip {
        "Mide la integrada desde ahora. PARAR fija la compensación y enciende CONGELAR; otro MEDIR empieza una medida nueva.",
        "Measures the integrated loudness from now on. STOP fixes the compensation and turns FREEZE on; another MEASURE starts a new measurement." };

    constexpr TipText kWindowTip {
        "Ventana de la medida en CONTINUO",
        "Measurement window in CONTINUOUS" };

    constexpr TipText kFreezeTip {
        "Deja fija la compensación de ahora",
        "Holds the current compensation" };

    constexpr TipText kDelayAutoTip {
        "El retardo de la cadena se mide solo, cada 2 s",
        "The chain delay is measured automatically, every 2 s" };

    constexpr TipText kDelayManualTip {
        "El retardo de la cadena se pone a mano",
        "The chain delay is set by hand" };

    constexpr TipText kResetTip {
        "Vacía las lecturas, las integradas y la historia; no toca la compensación fijada",
        "Clears the readings, the integrated values and the history; does not touch a fixed compensation" };

    constexpr TipText kTrimTip {
        "AJUSTE: se suma a la compensación, de −12 a +12 dB. Doble clic: 0. Shift: ajuste fino.",
        "TRIM: added to the compensation, from −12 to +12 dB. Double-click: 0. Shift: fine adjustment." };

    constexpr TipText kDelayTip {
        "Retardo de la cadena, en ms y en muestras. En MANUAL se arrastra; Shift para afinar; doble clic: 0.",
        "Chain delay, in ms and samples. In MANUAL, drag it; Shift for fine adjustment; double-click: 0." };

    constexpr TipText kRenderTip {
        "Clic: cambia lo que sale en un render offline. RENDER: SIN COMPENSAR saca lo procesado tal cual; RENDER: COMPENSADO, con la compensación. ORIGINAL y DELTA nunca salen en un render. Un render en tiempo real (online) no se distingue de la escucha: sale lo que se oye. Se guarda con el proyecto.",
        "Click: changes what comes out of an offline render. RENDER: UNCOMPENSATED outputs the processed audio as is; RENDER: COMPENSATED, with the compensation. ORIGINAL and DELTA never come out in a render. A real-time (online) render is no different from listening: what you hear is what comes out. Saved with the project." };

    constexpr TipText kLinkTip {
        "Estado del enlace con ANTES. Sin enlace, las lecturas se apagan y la compensación vuelve a 0 dB con una rampa.",
        "Link status with BEFORE. Without a link, the readings go dark and the compensation returns to 0 dB with a ramp." };

    constexpr TipText kMetersTip {
        "Sonoridad BS.1770 de ANTES (arena) y de DESPUÉS sin compensar (turquesa): MOMENTARY, SHORT-TERM, INTEGRATED (LUFS), TRUE PEAK máximo (dBTP; en rojo sobre 0) y PLR = TRUE PEAK − INTEGRATED (LU). En MEDIR, INTEGRATED pasa a MEDIDA: la integrada desde que pulsaste MEDIR, la que manda en el centro.",
        "BS.1770 loudness of BEFORE (sand) and of AFTER without compensation (turquoise): MOMENTARY, SHORT-TERM, INTEGRATED (LUFS), maximum TRUE PEAK (dBTP; red above 0) and PLR = TRUE PEAK − INTEGRATED (LU). In MEASURE, INTEGRATED becomes MEASURED: the integrated loudness since you pressed MEASURE, the one that rules the centre." };

    constexpr TipText kDifferenceTip {
        "DESPUÉS − ANTES en LU, y la compensación que se oye (MONITOR). En MEDIR manda la medida (fila MEDIDA); con CONGELAR, la congelada. En silencio se queda la última.",
        "AFTER − BEFORE in LU, and the compensation you hear (MONITOR). In MEASURE the measurement rules (MEASURED row); with FREEZE, the frozen one. In silence the last one stays." };

    constexpr TipText kHistoryTip {
        "Últimos 60 s: short-term de ANTES (arena) y de DESPUÉS sin compensar (turquesa), en LUFS a la izquierda; la compensación (línea fina), en dB a la derecha.",
        "Last 60 s: short-term of BEFORE (sand) and of AFTER without compensation (turquoise), in LUFS on the left; the compensation (thin line), in dB on the right." };

    constexpr TipText kWarningsTip {
        "Avisos del retardo. POLARIDAD INVERTIDA: la cadena invierte la fase. RETARDO INESTABLE: aún no hay un retardo fijo. ORDEN: PON ANTES PRIMERO: DESPUÉS se procesa antes que ANTES; ANTES va al principio de la cadena y DESPUÉS al final, en la misma pista o en una que se procese después.",
        "Delay warnings. INVERTED POLARITY: the chain inverts the phase. UNSTABLE DELAY: there is no fixed delay yet. ORDER: PUT BEFORE FIRST: AFTER is processed before BEFORE; BEFORE goes at the start of the chain and AFTER at the end, on the same track or on one that is processed later." };

    constexpr TipText kReadoutTip {
        "SHORT-TERM (LUFS) y TRUE PEAK máximo (dBTP) de lo que entra en esta ANTES. Clic: reinicia el TRUE PEAK máximo.",
        "SHORT-TERM (LUFS) and maximum TRUE PEAK (dBTP) of what enters this BEFORE. Click: resets the maximum TRUE PEAK." };

    // Called only from the constructor, once per control. applyLanguage never calls it again.
    void giveTip (juce::SettableTooltipClient& client, const TipText& text)
    {
        client.setTooltip (makeTip (text.spanish, text.english));
    }

    // Stores a "dot" flag in the component's property set. The editor sets it only for buttons
    // added with withDot true.
    void setDot (juce::Component& component)
    {
        component.getProperties().set ("dot", true);
    }

    // Stores the colour as its string form under the "colour" property.
    void setColourProperty (juce::Component& component, juce::Colour colour)
    {
        component.getProperties().set ("colour", colour.toString());
    }

    // Skips the call when the caption already matches, so rerunning applyLanguage without a
    // language change leaves the buttons untouched.
    void setTextIfChanged (juce::Button& button, const juce::String& text)
    {
        if (button.getButtonText() != text)
            button.setButtonText (text);
    }

    /** Shared settings of the trim knob and the delay box: a plain drag moves the
        value in proportion to the distance, a drag with Shift moves it finely. */
    void setUpRotary (juce::Slider& slider)
    {
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        // No text box; the slider shows no value of its own.
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        // Shift swaps the drag into velocity mode with sensitivity 0.3, a threshold of 1 pixel and
        // no offset. This is the fine drag that the comment above describes.
        slider.setVelocityModeParameters (0.3, 1, 0.0, true, juce::ModifierKeys::shiftModifier);
    }

    std::unique_ptr<juce::Drawable> createLogo()
    {
        const char* data = BinaryData::emblema_pequeno_svg;

        // An empty resource returns a null logo without any parsing; callers must allow a null
        // logo.
        if (data == nullptr || data[0] == 0)
            return {};

        // Decodes exactly the resource's byte count as UTF-8.
        const auto text = juce::String::fromUTF8 (data, BinaryData::emblema_pequeno_svgSize);

        // parse gives null on malformed XML, which falls through to the null return.
        if (const auto svg = juce::XmlDocument::parse (text))
            return juce::Drawable::createFromSVG (*svg);

        return {};
    }
}

//==============================================================================
RuvoAudioProcessorEditor::RuvoAudioProcessorEditor (RuvoAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      processorRef (p)
{
    // Set before any child is added so every control draws with it. The destructor clears it again
    // before the member is destroyed.
    setLookAndFeel (&lookAndFeel);

    logo = createLogo();

    // Each control: its style, its click action, its place in the body, its tip.
    const auto addTipped = [this] (auto& component, const TipText& tip)
    {
        body.addAndMakeVisible (component);
        giveTip (component, tip);
    };

    // The dot flag is set before the button is added. onClick is moved into the button, which then
    // owns the handler.
    const auto addButton = [this, addTipped] (auto& button, std::function<void()> onClick,
                                              const TipText& tip, bool withDot)
    {
        if (withDot)
            setDot (button);

        button.onClick = std::move (onClick);
        addTipped (button, tip);
    };

    // The editor's only direct child; every control below is a child of body.
    addAndMakeVisible (body);

    // The header row and the controls of the full layout.
    addButton (logoZone, [this] { onLogoClicked(); }, kLogoTip, false);
    // Both role buttons share one tip and differ only in the index passed: 0 for BEFORE, 1 for
    // AFTER.
    addButton (roleBeforeButton, [this] { onRoleClicked (0); }, kRoleTip, true);
    addButton (roleAfterButton, [this] { onRoleClicked (1); }, kRoleTip, true);
    addButton (pairButton, [this] { onPairClicked(); }, kPairTip, false);

    tipsButton.setComponentID ("ruvo.tips");
    addButton (tipsButton, [this] { onTipsClicked(); }, kTipsTip, true);

    setColourProperty (languageButton, kDim);
    addButton (languageButton, [this] { onLanguageClicked(); }, kLanguageTip, false);
    // Listen indices 0, 1 and 2 are PROCESSED, ORIGINAL and DELTA, in the order of the captions
    // set in applyLanguage.
    addButton (listenProcessedButton, [this] { onListenClicked (0); }, kListenProcessedTip, true);
    addButton (listenOriginalButton, [this] { onListenClicked (1); }, kListenOriginalTip, true);
    addButton (listenDeltaButton, [this] { onListenClicked (2); }, kListenDeltaTip, true);
    addButton (continuousButton, [this] { onContinuousClicked(); }, kContinuousTip, true);
    addButton (measureButton, [this] { onMeasureClicked(); }, kMeasureTip, true);

    // The three window buttons are built in one loop. Each lambda captures its own i, so the
    // clicks map to onWindowClicked (0), (1) and (2).
    juce::TextButton* const windowButtons[] { &window3Button, &window10Button, &window30Button };
    const char* const windowTexts[] { "3 s", "10 s", "30 s" };

    for (int i = 0; i < 3; ++i)
    {
        auto& button = *windowButtons[i];
        button.setButtonText (windowTexts[i]);
        setColourProperty (button, kDim);
        addButton (button, [this, i] { onWindowClicked (i); }, kWindowTip, false);
    }

    addButton (freezeButton, [this] { onFreezeClicked(); }, kFreezeTip, true);

    // AUTO and MANUAL are set once here and applyLanguage never changes them, so they read the
    // same in both languages.
    delayAutoButton.setButtonText ("AUTO");
    addButton (delayAutoButton, [this] { onDelayModeClicked (0); }, kDelayAutoTip, true);

    delayManualButton.setButtonText ("MANUAL");
    addButton (delayManualButton, [this] { onDelayModeClicked (1); }, kDelayManualTip, true);
    addButton (resetButton, [this] { onResetClicked(); }, kResetTip, false);

    // The trim knob and the delay box. The attachments give them the ranges of
    // their parameters; a double-click (or Alt-click) returns them to zero.
    setUpRotary (trimSlider);
    setUpRotary (delaySlider);

    // The attachment passes the processor's undo manager, so drags on the knob become undoable
    // parameter changes.
    trimAttachment = std::make_unique<juce::SliderParameterAttachment> (*processorRef.apvts.getParameter (kTrimId),
                                                                        trimSlider, &processorRef.undoManager);
    trimSlider.setDoubleClickReturnValue (true, 0.0);
    // The full parameter range spans 240 pixels of drag. If the range is −12 to +12 dB, as its tip
    // says, that is 0.1 dB per pixel.
    trimSlider.setMouseDragSensitivity (240);
    addTipped (trimSlider, kTrimTip);

    delayAttachment = std::make_unique<juce::SliderParameterAttachment> (*processorRef.apvts.getParameter (kDelayMsId),
                                                                         delaySlider, &processorRef.undoManager);
    // Puts an empty string under the "box" property of the delay slider.
    delaySlider.getProperties().set ("box", juce::String());
    delaySlider.setDoubleClickReturnValue (true, 0.0);
    // A full-range drag takes 2000 pixels, far finer per pixel than the trim knob.
    delaySlider.setMouseDragSensitivity (2000);
    addTipped (delaySlider, kDelayTip);

    addButton (renderButton, [this] { onRenderClicked(); }, kRenderTip, false);

    // The tip areas over the painted regions.
    addTipped (linkZone, kLinkTip);
    addTipped (metersZone, kMetersTip);
    addTipped (differenceZone, kDifferenceTip);
    addTipped (historyZone, kHistoryTip);
    addTipped (warningsZone, kWarningsTip);
    // readoutZone is a ClickZone, so it goes through addButton to get its onClick. It is visible
    // only in the compact layout.
    addButton (readoutZone, [this] { onReadoutClicked(); }, kReadoutTip, false);

    // Every control lies in front of the zones, so it takes the mouse where they
    // overlap (the render button lies inside the difference zone).
    for (auto* zone : { &linkZone, &metersZone, &differenceZone, &historyZone, &warningsZone,
                        static_cast<TipZone*> (&readoutZone) })
        zone->toBack();

    // Captions are set before the first refresh, so the first paint already shows the chosen
    // language.
    applyLanguage();
    refresh();   // gives the window its first size
    // About 30 refreshes per second.
    startTimer (33);
}

RuvoAudioProcessorEditor::~RuvoAudioProcessorEditor()
{
    // Stops the timer first so no refresh runs while the editor is being torn down.
    stopTimer();
    // Clears the look-and-feel before the member it points to is destroyed.
    setLookAndFeel (nullptr);
}

//==============================================================================
void RuvoAudioProcessorEditor::paint (juce::Graphics& g)
{
    // Only the background is painted here; everything else is drawn by the children of body.
    g.fillAll (kBg);
}

void RuvoAudioProcessorEditor::resized()
{
    // Base layout size in unscaled units; every bound below is given in these units.
    const int baseW = compact ? 400 : 560;
    const int baseH = compact ? 170 : 380;

    // The scale follows the window width unless a resize is in progress, e.g. a 840-pixel-wide
    // full layout gives 840 / 560 = 1.5. While resizing is set, the previous scale is kept.
    if (! resizing && getWidth() > 0)
        scale = (float) getWidth() / (float) baseW;

    body.setBounds (0, 0, baseW, baseH);
    // The scale transform maps body's base size onto the real window.
    body.setTransform (juce::AffineTransform::scale (scale));

    logoZone        .setBounds (6, 4, 84, 32);
    roleBeforeButton.setBounds (94, 8, 66, 24);
    roleAfterButton .setBounds (162, 8, 74, 24);
    pairButton      .setBounds (240, 8, 76, 24);
    // The tips and language buttons are placed from the right edge, so they follow baseW in both
    // layouts.
    tipsButton      .setBounds (baseW - 38, 8, 30, 24);
    languageButton  .setBounds (baseW - 72, 8, 30, 24);

    // In the full layout the link zone fills the header after the pair button: with baseW 560 its
    // width is max (150, 162) = 162.
    if (compact)
        linkZone.setBounds (10, 48, 190, 26);
    else
        linkZone.setBounds (322, 8, juce::jmax (150, baseW - 398), 24);

    // Placed in both layouts, but shown only in compact by the setVisible call below.
    readoutZone.setBounds (8, 78, baseW - 16, 66);

    // Every full-layout control and zone is hidden in compact and shown otherwise.
    for (auto* component : std::initializer_list<juce::Component*> {
             &listenProcessedButton, &listenOriginalButton, &listenDeltaButton, &continuousButton,
             &measureButton, &window3Button, &window10Button, &window30Button, &freezeButton,
             &delayAutoButton, &delayManualButton, &resetButton, &trimSlider, &delaySlider,
             &renderButton, &metersZone, &differenceZone, &historyZone, &warningsZone })
        component->setVisible (! compact);

    readoutZone.setVisible (compact);

    if (compact)
        return;   // the hidden controls keep their last bounds

    metersZone           .setBounds (8, 44, 232, 128);
    differenceZone       .setBounds (248, 44, 304, 128);
    // Lies inside the difference zone (x 248–552, y 44–172). The zones are sent to the back in the
    // constructor, so this button takes the clicks there.
    renderButton         .setBounds (310, 145, 180, 20);
    warningsZone         .setBounds (168, 220, 290, 14);
    listenProcessedButton.setBounds (10, 191, 90, 24);
    listenOriginalButton .setBounds (102, 191, 84, 24);
    listenDeltaButton    .setBounds (188, 191, 60, 24);
    continuousButton     .setBounds (256, 191, 96, 24);
    measureButton        .setBounds (354, 191, 74, 24);
    window3Button        .setBounds (434, 191, 36, 24);
    window10Button       .setBounds (472, 191, 36, 24);
    window30Button       .setBounds (510, 191, 36, 24);
    freezeButton         .setBounds (10, 235, 90, 24);
    delayAutoButton      .setBounds (110, 235, 60, 24);
    delayManualButton    .setBounds (172, 235, 74, 24);
    delaySlider          .setBounds (250, 235, 144, 24);
    resetButton          .setBounds (402, 235, 54, 24);
    // The only square control: a 40×40 knob at the right edge of the delay row.
    trimSlider           .setBounds (512, 221, 40, 40);
    historyZone          .setBounds (8, 266, 544, 108);
}

void RuvoAudioProcessorEditor::timerCallback()
{
    // Each timer tick redraws the state through refresh.
    refresh();
}

//==============================================================================
void RuvoAudioProcessorEditor::applyLanguage()
{
    // Records which language the captions now show.
    englishShown = isEnglish();

    // The literals are UTF-8 (É in DESPUÉS), so they are decoded explicitly rather than as plain
    // char text.
    const auto choose = [english = englishShown] (const char* spanish, const char* englishText)
    {
        return juce::String (juce::CharPointer_UTF8 (english ? englishText : spanish));
    };

    setTextIfChanged (roleBeforeButton,      choose ("ANTES", "BEFORE"));
    setTextIfChanged (roleAfterButton,       choose ("DESPUÉS", "AFTER"));
    setTextIfChanged (listenProcessedButton, choose ("PROCESADO", "PROCESSED"));
    // ORIGINAL and DELTA read the same in both languages; they are listed so every caption is set
    // in one place.
    setTextIfChanged (listenOriginalButton,  choose ("ORIGINAL", "ORIGINAL"));
    setTextIfChanged (listenDeltaButton,     choose ("DELTA", "DELTA"));
    setTextIfChanged (continuousButton,      choose ("CONTINUO", "CONTINUOUS"));
    setTextIfChanged (freezeButton,          choose ("CONGELAR", "FREEZE"));
    setTextIfChanged (languageButton,        choose ("ES", "EN"));

    // Repaints the whole editor after the captions change.
    repaint();
}
