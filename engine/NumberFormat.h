#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The text of a number with a fixed count of decimals, as every number of the
    plug-in is shown: a value that would show as zero loses its sign, negative
    values take the typographic minus sign U+2212, Spanish uses a decimal comma
    (see isEnglish()), and no "+" is ever added; callers that want one add it.

    With 0 decimals the general form with up to six significant digits is
    written; it is meant for whole numbers. The digits always use "." before
    the language is applied and never use digit grouping, whatever locale the
    host process has installed.

    May be called on any thread; the first call in the process may read the
    settings file (through isEnglish()).
*/
juce::String formatNumber (double value, int decimals);

/** Reads a number typed by the user or sent by the host in either language:
    both decimal separators ("." and ",") and both minus signs ("-" and U+2212)
    are accepted. Leading white space is skipped and text after the number
    (a unit, say) is ignored; a text that starts with no number gives 0.

    A text that reads as not-a-number ("nan") also gives 0, so typed text can
    never turn a parameter into something that is not a number.
*/
float numberFromText (const juce::String& text);

/** Attributes for a float parameter whose texts come from formatNumber with
    the given count of decimals and whose typed texts are read by numberFromText.
    No label: the host shows no unit.
*/
juce::AudioParameterFloatAttributes numAttrs (int decimals);
