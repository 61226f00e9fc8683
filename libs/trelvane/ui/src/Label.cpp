/*
 * Draws a text label whose font and case come from this library's look-and-feel by id, and fits
 * the text to the label's bounds. createAttributedString builds the styled text and layOutText
 * picks a layout and a horizontal squeeze factor. paint and fitText both use that one choice, so
 * what is measured matches what is drawn. When wrapping is on, text with wide-script characters
 * gets newlines from breakWideScriptLines before layout. Text changes are announced to
 * accessibility while the label or a child has focus.
 */
#include "trelvane/Label.h"

#include <algorithm>
#include <limits>

namespace trelvane
{

Label::Label()
{
    // Clicks pass through to whatever lies beneath the label.
    setInterceptsMouseClicks (false, false);
}

Label::Label (const juce::String& initialText, int initialFontId)
    : text (initialText)
    , fontId (initialFontId)
{
    setInterceptsMouseClicks (false, false);
}

Label::~Label() = default;

void Label::setText (const juce::String& newText)
{
    // Equal text returns early, so there is no repaint and no repeated announcement.
    if (newText == text)
        return;

    text = newText;
    repaint();
    postAnnouncementIfFocused();
}

void Label::setFontId (int newFontId)
{
    fontId = newFontId;
    repaint();
}

void Label::setJustificationType (const juce::Justification& newJustification)
{
    justification = newJustification;
    repaint();
}

std::optional<juce::AttributedString> Label::createAttributedString (std::optional<float> wrapWidth) const
{
    // Without this library's look-and-feel there is no font table, so nothing is returned; callers
    // then measure zero and paint nothing.
    const auto* lookAndFeel = dynamic_cast<const LookAndFeel*> (&getLookAndFeel());
    if (lookAndFeel == nullptr)
        return std::nullopt;

    // An unknown id yields findFont's default-constructed entry.
    const auto entry = lookAndFeel->findFont (fontId);
    auto shownText = text;
    if (entry.textCase == TextCase::upper)
        shownText = shownText.toUpperCase();
    else if (entry.textCase == TextCase::lower)
        shownText = shownText.toLowerCase();

    // Wide-script breaking needs a width; getMinimumWidth passes none, so its text has no inserted
    // breaks.
    if (wrappingEnabled && wrapWidth)
        shownText = breakWideScriptLines (shownText, entry.font, *wrapWidth);

    juce::AttributedString attributed;
    attributed.setJustification (justification);
    attributed.setWordWrap (wrappingEnabled ? juce::AttributedString::byWord : juce::AttributedString::none);
    attributed.append (shownText, entry.font, findColour (LookAndFeel::labelTextColourId, true));
    return attributed;
}

namespace
{

    bool isWideScript (juce::juce_wchar c)
    {
        return (c >= 0x3000 && c <= 0x30ff)     // CJK punctuation, hiragana, katakana
               || (c >= 0x31f0 && c <= 0x31ff)  // katakana extensions
               || (c >= 0x3400 && c <= 0x4dbf)  // ideographs, extension A
               || (c >= 0x4e00 && c <= 0x9fff)  // ideographs
               || (c >= 0xf900 && c <= 0xfaff)  // compatibility ideographs
               || (c >= 0xff00 && c <= 0xffef); // full-width forms
    }

    bool isOneOf (juce::juce_wchar c, const char* utf8)
    {
        // Builds a string from the UTF-8 bytes on each call and searches it for c.
        return juce::String (juce::CharPointer_UTF8 (utf8)).containsChar (c);
    }

    // Never at the start of a line.
    bool isClosing (juce::juce_wchar c)
    {
        return isOneOf (c, "\xe3\x80\x81\xe3\x80\x82\xef\xbc\x8c\xef\xbc\x8e\xef\xbc\x81\xef\xbc\x9f\xef\xbc\x89"
                           "\xe3\x80\x8d\xe3\x80\x8f\xe3\x80\x91\xe3\x80\x95\xe3\x80\x89\xe3\x80\x8b\xe3\x83\xbc"
                           "\xe3\x83\xbb\xef\xbc\x9a\xef\xbc\x9b.,:;!?)]}");
    }

    // Never at the end of a line.
    bool isOpening (juce::juce_wchar c)
    {
        return isOneOf (c, "\xef\xbc\x88\xe3\x80\x8c\xe3\x80\x8e\xe3\x80\x90\xe3\x80\x94\xe3\x80\x88\xe3\x80\x8a([{");
    }

    bool isNewLine (juce::juce_wchar c) { return c == '\n' || c == '\r'; }

    // Newlines are excluded so they end a line instead of joining a run of blanks.
    bool isBlank (juce::juce_wchar c) { return juce::CharacterFunctions::isWhitespace (c) && ! isNewLine (c); }

} // namespace

// Returns the text unchanged unless it holds a wide-script character. Otherwise it rebuilds the
// text word by word, where a break may also fall between wide-script characters, and starts a new
// line before any word that would push the line past maxWidth. The blanks before a moved word are
// dropped, and an existing newline resets the line width.
juce::String breakWideScriptLines (const juce::String& text, const juce::Font& font, float maxWidth)
{
    auto hasWideScript = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty() && ! hasWideScript;)
        hasWideScript = isWideScript (p.getAndAdvance());

    if (! hasWideScript)
        return text;

    juce::String result, word, blanks;
    auto lineWidth = 0.0f;

    const auto placeWord = [&]
    {
        if (word.isEmpty())
            return;

        const auto wordWidth = font.getStringWidthFloat (word);
        const auto blanksWidth = font.getStringWidthFloat (blanks);

        // A word on an empty line is placed even when it is wider than maxWidth. Example: maxWidth
        // 100, a line at 80, a blank of 5 and a word of 20 make 105, so the word starts a new line
        // at width 20 and the blank is dropped.
        if (lineWidth > 0.0f && lineWidth + blanksWidth + wordWidth > maxWidth)
        {
            result << "\n" << word;
            lineWidth = wordWidth;
        }
        else
        {
            result << blanks << word;
            lineWidth += blanksWidth + wordWidth;
        }

        word.clear();
        blanks.clear();
    };

    juce::juce_wchar previous = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (isNewLine (c))
        {
            placeWord();
            result << juce::String::charToString (c);
            // Blanks left after the last word of a line are discarded, not carried onto the next
            // line.
            blanks.clear();
            lineWidth = 0.0f;
        }
        else if (isBlank (c))
        {
            placeWord();
            blanks << juce::String::charToString (c);
        }
        else
        {
            // A break may fall between two characters when either is wide-script, but never before
            // a closing mark or after an opening one. Two Latin letters stay together.
            const auto mayBreakBefore = word.isNotEmpty() && (isWideScript (previous) || isWideScript (c))
                                        && ! isClosing (c) && ! isOpening (previous);
            if (mayBreakBefore)
                placeWord();

            word << juce::String::charToString (c);
        }

        previous = c;
    }

    placeWord();
    // Blanks after the last word are kept at the end.
    return result + blanks;
}

float Label::getMinimumWidth() const
{
    // With no wrap width, the widest line sets the minimum width.
    const auto attributed = createAttributedString();
    if (! attributed)
        return 0.0f;

    juce::TextLayout layout;
    layout.createLayout (*attributed, unlimitedWidth);
    return layout.getWidth();
}

float Label::getMinimumHeight (float width) const
{
    // The same width drives both wide-script breaking and the layout, so the height matches a
    // label of that width.
    const auto attributed = createAttributedString (width);
    if (! attributed)
        return 0.0f;

    juce::TextLayout layout;
    layout.createLayout (*attributed, width);
    return layout.getHeight();
}

float Label::getUnwrappedHeight() const
{
    return getMinimumHeight (unlimitedWidth);
}

void Label::notifyAccessibilityStateHasChanged()
{
    postAnnouncementIfFocused();
}

void Label::postAnnouncementIfFocused()
{
    // The true flag also counts focus held by a child.
    if (! hasKeyboardFocus (true))
        return;

    // The label may be gone when the message runs; then there is nothing left to announce.
    juce::MessageManager::callAsync ([safeLabel = juce::Component::SafePointer<Label> (this)]
                                     {
                                         if (safeLabel != nullptr)
                                             postAccessibilityAnnouncement (safeLabel->getText());
                                     });
}

struct Label::Layout
{
    juce::TextLayout text;
    // Below 1, the layout was made for a wider box and is squeezed horizontally when painted.
    float horizontalScale = 1.0f;
    /** Where the layout is drawn before it is narrowed: the bounds, widened by 1 / horizontalScale. */
    juce::Rectangle<float> frame;
};

namespace
{

    // Rounding in the framework's layout; a hundredth of a pixel shows nowhere.
    constexpr float slack = 0.01f;
    // Layouts round a measured height to whole pixels; what that takes off is the last line's descent
    // room, not its glyphs.
    constexpr float heightSlack = 1.0f;

    juce::TextLayout layOut (const juce::AttributedString& attributed, float width)
    {
        juce::TextLayout layout;
        layout.createLayout (attributed, width);
        return layout;
    }

    bool fitsIn (const juce::TextLayout& layout, float width, float height)
    {
        // Both tolerances absorb rounding in measurement, so a layout a hair over its box still
        // counts as fitting.
        return layout.getWidth() <= width + slack && layout.getHeight() <= height + heightSlack;
    }

    bool mayBreakBetween (juce::juce_wchar before, juce::juce_wchar after)
    {
        // Unlike the inline rule in breakWideScriptLines, this also refuses to break next to a
        // blank; breakInTwo handles blanks on their own.
        return (isWideScript (before) || isWideScript (after)) && ! isClosing (after) && ! isOpening (before)
               && ! isBlank (before) && ! isBlank (after);
    }

    // The text in two lines as even as they come, broken at a blank or between Chinese or Japanese
    // characters; nothing when there is no such place.
    std::optional<juce::String> breakInTwo (const juce::String& text, const juce::Font& font)
    {
        std::optional<juce::String> best;
        auto bestWidth = std::numeric_limits<float>::max();

        // Tries every allowed break and keeps the one whose longer line is narrowest. Example:
        // "one two three" splits at either blank, and "one two" over "three" wins if its longer
        // line is the shorter. Only a strictly smaller width replaces the best, so on a tie the
        // earlier break wins.
        for (int i = 1; i < text.length(); ++i)
        {
            const auto atBlank = isBlank (text[i]);
            if (! atBlank && ! mayBreakBetween (text[i - 1], text[i]))
                continue;

            // Trimming drops the blank at the break from both lines.
            const auto first = text.substring (0, i).trimEnd();
            const auto second = text.substring (i).trimStart();
            if (first.isEmpty() || second.isEmpty())
                continue;

            const auto width = std::max (font.getStringWidthFloat (first), font.getStringWidthFloat (second));
            if (width < bestWidth)
            {
                bestWidth = width;
                best = first + "\n" + second;
            }
        }

        return best;
    }

    juce::AttributedString withText (const juce::AttributedString& attributed, const juce::String& text)
    {
        juce::AttributedString copy;
        copy.setJustification (attributed.getJustification());
        copy.setWordWrap (juce::AttributedString::none);
        // Only the first attribute's font and colour carry over, and wrapping is off, so the
        // inserted newline is the only break.
        const auto& attribute = attributed.getAttribute (0);
        copy.append (text, attribute.font, attribute.colour);
        return copy;
    }

} // namespace

// Tries options in order. The text as it is comes first when it fits, the label has no width or
// the text is empty. With wrapping, a binary search finds the least squeeze whose layout is good
// enough. Without wrapping, the order is a squeeze that fits one line, then an even two-line
// break, then the narrowest squeeze allowed.
std::optional<Label::Layout> Label::layOutText() const
{
    const auto width = static_cast<float> (getWidth());
    const auto height = static_cast<float> (getHeight());
    const auto attributed = createAttributedString (width);
    if (! attributed)
        return std::nullopt;

    const auto make = [width, height] (juce::TextLayout layout, float scale)
    { return Layout { std::move (layout), scale, { 0.0f, 0.0f, width / scale, height } }; };

    auto asIs = layOut (*attributed, width);
    if (width <= 0.0f || attributed->getNumAttributes() == 0 || fitsIn (asIs, width, height))
        return make (std::move (asIs), 1.0f);

    if (wrappingEnabled)
    {
        // The widest narrowing whose lines fit the height.
        const auto atScale = [this] (float scale, float fullWidth)
        { return layOut (*createAttributedString (fullWidth / scale), fullWidth / scale); };

        // Where even the narrowest does not fit, the least narrowing that takes off as many lines.
        auto narrowest = atScale (minimumHorizontalScale, width);
        const auto narrowestFits = fitsIn (narrowest, width / minimumHorizontalScale, height);
        const auto fewestLines = narrowest.getNumLines();
        // When even the narrowest squeeze neither fits nor removes a line, squeezing does not help
        // the height.
        if (! narrowestFits && fewestLines >= asIs.getNumLines())
        {
            // Only a word wider than the label gains from narrowing then.
            if (asIs.getWidth() <= width + slack)
                return make (std::move (asIs), 1.0f);
            return make (std::move (narrowest), minimumHorizontalScale);
        }

        const auto good = [&] (const juce::TextLayout& layout, float scale)
        {
            // If the narrowest fits, a scale is good when its layout fits too; otherwise, when it
            // has no more lines than the narrowest.
            return narrowestFits ? fitsIn (layout, width / scale, height) : layout.getNumLines() <= fewestLines;
        };

        auto fitting = minimumHorizontalScale;
        auto failing = 1.0f;
        // fitting starts at the minimum, which is good by construction, and only moves to good
        // scales. Eight halvings leave it within (1 - minimum) / 256 of the boundary; a minimum of
        // 0.5 narrows the step from 0.25 to about 0.002.
        for (int step = 0; step < 8; ++step)
        {
            const auto middle = (fitting + failing) * 0.5f;
            (good (atScale (middle, width), middle) ? fitting : failing) = middle;
        }
        return make (atScale (fitting, width), fitting);
    }

    // Too high only: narrowing would not help.
    if (asIs.getWidth() <= width + slack)
        return make (std::move (asIs), 1.0f);

    // Example: a 120-wide line in a 90-wide label gives 0.75, used if the minimum is 0.75 or less.
    const auto oneLineScale = width / asIs.getWidth();
    if (oneLineScale >= minimumHorizontalScale)
        return make (std::move (asIs), oneLineScale);

    // Two lines must fit: the height plus slack must reach twice one line's height.
    const auto lineHeight = asIs.getHeight() / static_cast<float> (std::max (1, asIs.getNumLines()));
    if (asIs.getNumLines() == 1 && height + slack >= 2.0f * lineHeight)
    {
        if (const auto twoLines = breakInTwo (attributed->getText(), attributed->getAttribute (0).font))
        {
            auto layout = layOut (withText (*attributed, *twoLines), unlimitedWidth);
            // Capped at 1, so a two-line layout narrower than the label is not stretched.
            const auto scale = std::min (1.0f, width / layout.getWidth());
            if (scale >= minimumHorizontalScale)
                return make (std::move (layout), scale);
        }
    }

    // Fallback: the narrowest squeeze allowed, even when the text still overflows.
    return make (std::move (asIs), minimumHorizontalScale);
}

std::optional<Label::TextFit> Label::fitText() const
{
    const auto layout = layOutText();
    if (! layout)
        return std::nullopt;

    // The justified rectangle lives in the unsqueezed frame, so its x and width are multiplied by
    // the scale to give label coordinates.
    const auto drawn = justification.appliedToRectangle (
        juce::Rectangle<float> (layout->text.getWidth(), layout->text.getHeight()), layout->frame);
    const auto scale = layout->horizontalScale;
    return TextFit { { drawn.getX() * scale, drawn.getY(), drawn.getWidth() * scale, drawn.getHeight() },
                     scale,
                     layout->text.getNumLines() };
}

void Label::paint (juce::Graphics& g)
{
    const auto layout = layOutText();
    if (! layout)
        return;

    // Scaling about the origin matches the frame, which starts at (0, 0).
    if (layout->horizontalScale < 1.0f)
        g.addTransform (juce::AffineTransform::scale (layout->horizontalScale, 1.0f));
    layout->text.draw (g, layout->frame);
}

std::unique_ptr<juce::AccessibilityHandler> Label::createAccessibilityHandler()
{
    // Exposes the label as static text whose title is its current text.
    return std::make_unique<LabelAccessibilityHandler> (*this);
}

LabelAccessibilityHandler::LabelAccessibilityHandler (Label& labelToDescribe)
    : juce::AccessibilityHandler (labelToDescribe, juce::AccessibilityRole::staticText)
    , label (labelToDescribe)
{
}

juce::String LabelAccessibilityHandler::getTitle() const
{
    return label.getText();
}

} // namespace trelvane
