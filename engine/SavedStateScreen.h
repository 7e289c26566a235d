#pragma once

#include <cstddef>
#include <string_view>

/** Looks over the XML text of a saved state before the framework's reader gets
    it, in linear time, without recursion and without allocating: a UTF-8 check
    and a search for processing instructions over the whole text, then one pass
    over its markup.

    JUCE 7's XML reader is not safe on every text. It recurses once per element
    level (and the tree it makes is converted, copied, written and destroyed
    recursively again, on this load and on every later save); it scans the rest
    of the text for every '&' without a ';'; it parses the name of an unknown
    entity as markup when it starts with '<'; it never returns from a processing
    instruction followed by text inside an element; it puts every tag and
    attribute name into a process-wide sorted pool; and the parameter state's
    tree allocates whatever size an attribute named "base64:..." claims. A
    saved state is a small, shallow tree of short names and values, so anything
    that could take the reader, or what comes after it, off the stack, into a
    hang or into unbounded memory is refused here.

    What is accepted is a plain subset of XML that the reader reads exactly as
    this pass does, so the counts below are the reader's counts: an optional
    declaration, comments and white space, then the root element; start tags of
    ASCII names with quoted attributes, end tags, comments, CDATA sections,
    character data and the predefined or numeric character references. Nothing
    after the root element is looked at: the reader never reads it.
*/
class SavedStateScreen
{
public:
    enum class Verdict
    {
        accepted,
        tooLarge,               // more than maxTextBytes
        notUtf8,                // malformed UTF-8 anywhere
        processingInstruction,  // one after the declaration
        typeDeclaration,        // a DOCTYPE: entities a saved state never has
        malformed,              // outside the subset that the reader reads as this pass does
        badReference,           // an entity reference other than the predefined and numeric ones
        tooDeep,
        tooManyElements,
        tooManyAttributes,
        repeatedAttribute,
        binaryAttribute,        // "base64:" names: binary data, which a saved state never holds
        nameTooLong,
        valueTooLong,
        textTooLong
    };

    /*  The bounds. A state as saved today is about 1 KB: the root "RUVO" with
        the attributes "fixedDb" and "renderComp" and nine "PARAM" children with
        "id" and "value"; its longest name has 10 bytes, its longest value is a
        number of at most about 25 characters, and it holds no text. Each bound
        leaves a wide margin for what a later version might add.
    */

    /** The whole text, in bytes. A thousand times a real state; the reader's
        copy of the text, the tree made from it and the next save stay at a few
        MB. */
    static constexpr std::size_t maxTextBytes = 1024 * 1024;

    /** Element levels, the root being the first. A real state has 2. Every
        level costs a few stack frames in the reader, in the conversion to the
        parameter state's tree, in its copy and writer on the next save and in
        the destructors; 32 levels stay far below even a small thread stack
        (512 KB on macOS secondary threads) whatever the build. */
    static constexpr int maxDepth = 32;

    /** Elements in the whole tree. A real state has 10. Each one becomes a
        tree node whose names stay in the process-wide name pool while the state
        is loaded, and on every load the parameter state looks through the root's
        children once per parameter. */
    static constexpr int maxElements = 1024;

    /** Attributes of one element. A real state has at most 2. Repeated names
        are looked for among an element's attributes, and every name enters the
        name pool, whose insertions cost in proportion to its size. */
    static constexpr int maxAttributesPerElement = 32;

    /** Bytes of one tag or attribute name. A real state's longest is 10
        ("renderComp"); names are pooled for the whole process. */
    static constexpr std::size_t maxNameBytes = 128;

    /** Characters of one attribute value, a reference counting as one. A real
        state's longest is a number of about 25 characters. Counted in
        characters because that is what a save and the next load keep: the
        framework writes every character outside plain ASCII as a reference,
        so the bytes of a value grow on its way out, its characters do not. */
    static constexpr std::size_t maxValueCharacters = 64 * 1024;

    /** Bytes of character data between two tags (CDATA included, comments
        not). A real state has none; a re-indented one has a line break and a
        few spaces. The parameter state drops text, but the reader builds it. */
    static constexpr std::size_t maxTextRunBytes = 64 * 1024;

    /** Screens the XML text of a saved block: the bytes that the reader gets,
        up to the first zero byte. */
    static Verdict screen (std::string_view xmlText) noexcept;
};
