#pragma once

#include "trelvane/DimmableComponent.h"
#include "trelvane/LookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace trelvane
{

/** The maker's text label: measures and draws its text with the font table of the maker's look and feel,
    in the case the font entry asks for, so that layouts can size themselves to the text in the display
    language. With any other look and feel it draws nothing and measures 0 x 0.

    Never takes mouse clicks, itself or its children; fades while disabled. Lives on the message thread and is
    owned by its parent widget or page. */
class Label : public DimmableComponent
{
public:
    Label();
    Label (const juce::String& text, int fontId);
    ~Label() override;

    /** A changed text repaints and, while the label or a child has the keyboard focus, is announced later. */
    void setText (const juce::String& newText);
    const juce::String& getText() const noexcept { return text; }

    void setFontId (int newFontId);
    int getFontId() const noexcept { return fontId; }

    void setJustificationType (const juce::Justification& newJustification);
    juce::Justification getJustificationType() const noexcept { return justification; }

    /** Takes effect at the next paint or measurement; does not repaint by itself. */
    void setWrappingEnabled (bool shouldWrap) noexcept { wrappingEnabled = shouldWrap; }
    bool isWrappingEnabled() const noexcept { return wrappingEnabled; }

    /** The width of the text on one line; callers round up where they need whole pixels. */
    float getMinimumWidth() const;

    /** The height of the text laid out in the given width. */
    float getMinimumHeight (float width) const;

    /** The height of the text broken only at its own line breaks: laid out at a width no text reaches. */
    float getUnwrappedHeight() const;

    /** Narrower than this, text stops reading well; text that does not fit even so is drawn at it. */
    static constexpr float minimumHorizontalScale = 0.7f;

    /** Where paint puts the text in the label's current bounds. */
    struct TextFit
    {
        /** The laid-out lines, in the label's coordinates. */
        juce::Rectangle<float> area;
        /** 1 when the text fits as it is; below 1 when its glyphs are narrowed to fit. */
        float horizontalScale = 1.0f;
        int numLines = 0;
    };

    /** Text that fits in the bounds is drawn as it is. Text that does not is narrowed, down to the
        minimum scale; a label that does not wrap then takes a second line where its height has room
        for one. Nothing while the look and feel is not the maker's. */
    std::optional<TextFit> fitText() const;

    /** The text as drawn, or nothing while the look and feel is not the maker's. Given a width, a
        wrapping label breaks Chinese and Japanese text to it (see breakWideScriptLines). */
    std::optional<juce::AttributedString> createAttributedString (std::optional<float> wrapWidth = {}) const;

    /** While the label or a child has the keyboard focus, announces its text later. */
    void notifyAccessibilityStateHasChanged();

    void paint (juce::Graphics& g) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    /** Wider than any text: a layout this wide breaks no line of its own. */
    static constexpr float unlimitedWidth = 10'000'000.0f;

    struct Layout;
    std::optional<Layout> layOutText() const;
    void postAnnouncementIfFocused();

    juce::String text;
    int fontId = fontIds::body;
    juce::Justification justification { juce::Justification::left };
    bool wrappingEnabled = false;
};

/** Chinese and Japanese are written without blanks, and the framework's text layout breaks lines
    only at blanks: text holding their characters gets its line breaks here, greedily, at blanks and
    between those characters (never before closing or after opening punctuation; words of other
    scripts stay whole), as new lines. Text without them comes back unchanged, for the framework to
    wrap. */
juce::String breakWideScriptLines (const juce::String& text, const juce::Font& font, float maxWidth);

/** Static text whose title is the label's current text; no actions, no interfaces. Owned by its label. */
class LabelAccessibilityHandler : public juce::AccessibilityHandler
{
public:
    explicit LabelAccessibilityHandler (Label& label);

    juce::String getTitle() const override;

private:
    Label& label;
};

/** Hands an announcement to assistive technology with high priority. The library's definition goes to the
    framework; a program may link its own in its place. */
void postAccessibilityAnnouncement (const juce::String& announcement);

} // namespace trelvane
