#include "NumberFormat.h"

#include "Settings.h"

#include <cmath>
#include <locale>
#include <sstream>

namespace
{
    const juce::String minusSign { juce::CharPointer_UTF8 ("\xe2\x88\x92") };

    // The same conversion as juce::String (double, decimals), but with the
    // classic "C" conventions pinned: a host that installs a global C++ locale
    // must not change our digits or add grouping separators.
    juce::String classicNumberText (double value, int decimals)
    {
        std::ostringstream out;
        out.imbue (std::locale::classic());

        if (decimals > 0)
        {
            out.setf (std::ios_base::fixed);
            out.precision (static_cast<std::streamsize> (decimals));
        }

        out << value;
        return juce::String (out.str());
    }
}

juce::String formatNumber (double value, int decimals)
{
    const double half = 0.5 * std::pow (10.0, -static_cast<double> (decimals));
    const double magnitude = std::abs (value);

    // A NaN fails the comparison and is written as it is.
    const double shown = magnitude < half ? 0.0 : magnitude;

    auto text = classicNumberText (shown, decimals);

    if (! isEnglish())
        text = text.replaceCharacter ('.', ',');

    if (value < 0.0 && magnitude >= half)
        return minusSign + text;

    return text;
}

float numberFromText (const juce::String& text)
{
    const auto value = text.replace (minusSign, "-")
                           .replaceCharacter (',', '.')
                           .getFloatValue();

    return std::isnan (value) ? 0.0f : value;
}

juce::AudioParameterFloatAttributes numAttrs (int decimals)
{
    return juce::AudioParameterFloatAttributes()
        .withLabel ({})
        .withCategory (juce::AudioProcessorParameter::genericParameter)
        .withMeta (false)
        .withAutomatable (true)
        .withInverted (false)
        .withStringFromValueFunction ([decimals] (float value, int /*maximumStringLength*/)
                                      {
                                          return formatNumber (static_cast<double> (value), decimals);
                                      })
        .withValueFromStringFunction ([] (const juce::String& text)
                                      {
                                          return numberFromText (text);
                                      });
}
