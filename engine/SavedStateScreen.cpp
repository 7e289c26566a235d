#include "SavedStateScreen.h"

#include <array>
#include <cstdint>

namespace
{
    using Verdict = SavedStateScreen::Verdict;

    // Well-formed UTF-8 only: no overlong forms, no surrogates, nothing above
    // U+10FFFF, no sequence cut short. The reader steps over a malformed
    // sequence by its lead byte alone and can read past the end of the text.
    bool isWellFormedUtf8 (std::string_view text) noexcept
    {
        for (size_t i = 0; i < text.size();)
        {
            const auto lead = static_cast<unsigned char> (text[i]);

            if (lead < 0x80)
            {
                ++i;
                continue;
            }

            size_t extra = 0;
            uint32_t code = 0, smallest = 0;

            if (lead >= 0xc2 && lead <= 0xdf)       { extra = 1; code = lead & 0x1fu; smallest = 0x80; }
            else if (lead >= 0xe0 && lead <= 0xef)  { extra = 2; code = lead & 0x0fu; smallest = 0x800; }
            else if (lead >= 0xf0 && lead <= 0xf4)  { extra = 3; code = lead & 0x07u; smallest = 0x10000; }
            else                                    return false;

            if (text.size() - i <= extra)
                return false;

            for (size_t k = 1; k <= extra; ++k)
            {
                const auto next = static_cast<unsigned char> (text[i + k]);

                if ((next & 0xc0u) != 0x80u)
                    return false;

                code = (code << 6) | (next & 0x3fu);
            }

            if (code < smallest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
                return false;

            i += extra + 1;
        }

        return true;
    }

    // Where the text's leading declaration ends (0 when there is none), or npos
    // when a declaration is opened and never closed.
    size_t endOfDeclaration (std::string_view text) noexcept
    {
        const auto first = text.find_first_not_of (" \t\r\n");

        if (first == std::string_view::npos || text.substr (first, 2) != "<?")
            return 0;

        const auto close = text.find ("?>", first + 2);
        return close == std::string_view::npos ? close : close + 2;
    }

    // The reader never returns from a processing instruction followed by text
    // inside an element ("<a><?p?>b</a>"). A saved state has none after its
    // declaration, so any "<?" after it is refused, wherever it stands.
    bool hasInstructionAfterDeclaration (std::string_view text) noexcept
    {
        const auto declarationEnd = endOfDeclaration (text);
        return declarationEnd != std::string_view::npos
            && text.find ("<?", declarationEnd) != std::string_view::npos;
    }

    // The reader's white space in markup and its name characters, ASCII only:
    // past ASCII both depend on the C library's locale, and a saved state's
    // markup is ASCII.
    bool isSpace (char c) noexcept      { return c == ' ' || (c >= '\t' && c <= '\r'); }

    bool isNameChar (char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '_' || c == '-' || c == ':' || c == '.';
    }

    int digitValue (char c, int base) noexcept
    {
        int value = -1;

        if (c >= '0' && c <= '9')       value = c - '0';
        else if (c >= 'a' && c <= 'f')  value = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')  value = c - 'A' + 10;

        return value < base ? value : -1;
    }

    // Characters of well-formed UTF-8: every byte but the continuation bytes.
    size_t countCharacters (std::string_view utf8) noexcept
    {
        size_t count = 0;

        for (const auto c : utf8)
            if ((static_cast<unsigned char> (c) & 0xc0u) != 0x80u)
                ++count;

        return count;
    }

    bool startsWithIgnoringCase (std::string_view text, std::string_view prefix) noexcept
    {
        if (text.size() < prefix.size())
            return false;

        for (size_t i = 0; i < prefix.size(); ++i)
        {
            auto c = text[i];

            if (c >= 'A' && c <= 'Z')
                c = static_cast<char> (c - 'A' + 'a');

            if (c != prefix[i])
                return false;
        }

        return true;
    }

    /** The pass itself: a cursor over the text and the counts so far. */
    class Scan
    {
    public:
        explicit Scan (std::string_view textToScan) noexcept : text (textToScan) {}

        Verdict run() noexcept
        {
            pos = endOfDeclaration (text);

            if (pos == std::string_view::npos)
                return Verdict::malformed;

            // Before the root: white space and comments only.
            for (;;)
            {
                skipSpace();

                if (! at ("<!--"))
                    break;

                if (! skipPast ("-->", 4))
                    return Verdict::malformed;
            }

            if (at ("<!DOCTYPE"))
                return Verdict::typeDeclaration;

            if (! (peek (0) == '<' && isNameChar (peek (1))))
                return Verdict::malformed;

            // From here on the cursor stands at the '<' of a start tag each
            // time round; `open` counts the elements started and not yet ended.
            int open = 0;

            for (;;)
            {
                if (open + 1 > SavedStateScreen::maxDepth)
                    return Verdict::tooDeep;

                if (++elements > SavedStateScreen::maxElements)
                    return Verdict::tooManyElements;

                bool empty = false;

                if (const auto verdict = readStartTag (empty); verdict != Verdict::accepted)
                    return verdict;

                if (! empty)
                    ++open;

                if (open == 0)
                    return Verdict::accepted;   // an empty root: the reader stops here

                // Content up to the next start tag; end tags on the way.
                size_t textRun = 0;

                for (;;)
                {
                    const auto next = text.find_first_of ("<&", pos);

                    if (next == std::string_view::npos)
                        return Verdict::malformed;   // an element left open

                    textRun += next - pos;
                    pos = next;

                    if (textRun > SavedStateScreen::maxTextRunBytes)
                        return Verdict::textTooLong;

                    if (text[pos] == '&')
                    {
                        const auto start = pos;

                        if (! readReference())
                            return Verdict::badReference;

                        textRun += pos - start;
                    }
                    else if (at ("</"))
                    {
                        // The reader skips an end tag up to its '>' whatever it
                        // holds; so does this pass.
                        const auto close = text.find ('>', pos + 2);

                        if (close == std::string_view::npos)
                            return Verdict::malformed;

                        pos = close + 1;
                        textRun = 0;

                        if (--open == 0)
                            return Verdict::accepted;   // the root has ended: the reader stops here
                    }
                    else if (at ("<!--"))
                    {
                        if (! skipPast ("-->", 4))
                            return Verdict::malformed;
                    }
                    else if (at ("<![CDATA["))
                    {
                        const auto close = text.find ("]]>", pos + 9);

                        if (close == std::string_view::npos)
                            return Verdict::malformed;

                        textRun += close - (pos + 9);
                        pos = close + 3;
                    }
                    else if (isNameChar (peek (1)))
                    {
                        break;   // a child's start tag
                    }
                    else
                    {
                        return Verdict::malformed;   // "<!x", "< a", "<" at the end...
                    }

                    if (textRun > SavedStateScreen::maxTextRunBytes)
                        return Verdict::textTooLong;
                }
            }
        }

    private:
        char peek (size_t ahead) const noexcept
        {
            return pos + ahead < text.size() ? text[pos + ahead] : '\0';
        }

        bool at (std::string_view token) const noexcept
        {
            return text.substr (pos, token.size()) == token;
        }

        void skipSpace() noexcept
        {
            while (pos < text.size() && isSpace (text[pos]))
                ++pos;
        }

        // Moves past the first `close` that starts `openerSize` bytes on.
        bool skipPast (std::string_view close, size_t openerSize) noexcept
        {
            const auto found = text.find (close, pos + openerSize);

            if (found == std::string_view::npos)
                return false;

            pos = found + close.size();
            return true;
        }

        std::string_view readName() noexcept
        {
            const auto start = pos;

            while (pos < text.size() && isNameChar (text[pos]))
                ++pos;

            return text.substr (start, pos - start);
        }

        // At a '&': a predefined reference (the reader takes them in any case)
        // or a numeric one naming a character. Anything else would need a DTD,
        // which a saved state never has; the reader would scan the rest of the
        // text for its ';' and could parse its name as markup.
        bool readReference() noexcept
        {
            const auto rest = text.substr (pos + 1);

            for (const std::string_view name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
            {
                if (startsWithIgnoringCase (rest, name))
                {
                    pos += 1 + name.size();
                    return true;
                }
            }

            if (rest.empty() || rest[0] != '#')
                return false;

            size_t i = 1;
            int base = 10, maxDigits = 7;   // up to 1114111

            if (i < rest.size() && (rest[i] == 'x' || rest[i] == 'X'))
            {
                ++i;
                base = 16;
                maxDigits = 6;              // up to 10FFFF
            }

            uint32_t code = 0;
            int digits = 0;

            for (; i < rest.size() && digitValue (rest[i], base) >= 0; ++i)
            {
                if (++digits > maxDigits)
                    return false;

                code = code * static_cast<uint32_t> (base) + static_cast<uint32_t> (digitValue (rest[i], base));
            }

            if (digits == 0 || i >= rest.size() || rest[i] != ';')
                return false;

            if (code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
                return false;

            pos += 1 + i + 1;
            return true;
        }

        // At the '<' of a start tag: its name, its attributes, then ">" or "/>".
        Verdict readStartTag (bool& empty) noexcept
        {
            ++pos;

            if (readName().size() > SavedStateScreen::maxNameBytes)
                return Verdict::nameTooLong;

            std::array<std::string_view, SavedStateScreen::maxAttributesPerElement> names;
            size_t count = 0;

            for (;;)
            {
                skipSpace();

                if (at (">"))
                {
                    ++pos;
                    empty = false;
                    return Verdict::accepted;
                }

                if (at ("/>"))
                {
                    pos += 2;
                    empty = true;
                    return Verdict::accepted;
                }

                if (! isNameChar (peek (0)))
                    return Verdict::malformed;

                const auto name = readName();

                if (name.size() > SavedStateScreen::maxNameBytes)
                    return Verdict::nameTooLong;

                if (count == names.size())
                    return Verdict::tooManyAttributes;

                // Not well-formed XML, but the reader takes it; the tree made
                // from it would give a parameter one value and the next save
                // another.
                for (size_t i = 0; i < count; ++i)
                    if (names[i] == name)
                        return Verdict::repeatedAttribute;

                names[count++] = name;

                // The parameter state's tree reads an attribute named "base64:..."
                // as binary data and allocates the size that its text claims
                // (a negative one, or gigabytes, from a few bytes). This version
                // keeps no binary data in its state.
                if (name.substr (0, 7) == "base64:")
                    return Verdict::binaryAttribute;

                skipSpace();

                if (! at ("="))
                    return Verdict::malformed;

                ++pos;
                skipSpace();

                // The reader ends the element silently at an unquoted value.
                const auto quote = peek (0);

                if (quote != '"' && quote != '\'')
                    return Verdict::malformed;

                ++pos;
                const char stops[] = { quote, '&', '\0' };
                size_t characters = 0;

                for (;;)
                {
                    const auto stop = text.find_first_of (stops, pos);

                    if (stop == std::string_view::npos)
                        return Verdict::malformed;

                    characters += countCharacters (text.substr (pos, stop - pos));
                    pos = stop;

                    if (text[pos] == quote)
                        break;

                    if (! readReference())
                        return Verdict::badReference;

                    ++characters;
                }

                if (characters > SavedStateScreen::maxValueCharacters)
                    return Verdict::valueTooLong;

                ++pos;
            }
        }

        std::string_view text;
        size_t pos = 0;
        int elements = 0;
    };
}

SavedStateScreen::Verdict SavedStateScreen::screen (std::string_view xmlText) noexcept
{
    if (xmlText.size() > maxTextBytes)
        return Verdict::tooLarge;

    if (! isWellFormedUtf8 (xmlText))
        return Verdict::notUtf8;

    if (hasInstructionAfterDeclaration (xmlText))
        return Verdict::processingInstruction;

    return Scan (xmlText).run();
}
