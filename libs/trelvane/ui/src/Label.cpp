#include "trelvane/Label.h"

namespace trelvane
{

Label::Label()
{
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

std::optional<juce::AttributedString> Label::createAttributedString() const
{
    const auto* lookAndFeel = dynamic_cast<const LookAndFeel*> (&getLookAndFeel());
    if (lookAndFeel == nullptr)
        return std::nullopt;

    const auto entry = lookAndFeel->findFont (fontId);
    auto shownText = text;
    if (entry.textCase == TextCase::upper)
        shownText = shownText.toUpperCase();
    else if (entry.textCase == TextCase::lower)
        shownText = shownText.toLowerCase();

    juce::AttributedString attributed;
    attributed.setJustification (justification);
    attributed.setWordWrap (wrappingEnabled ? juce::AttributedString::byWord : juce::AttributedString::none);
    attributed.append (shownText, entry.font, findColour (LookAndFeel::labelTextColourId, true));
    return attributed;
}

float Label::getMinimumWidth() const
{
    const auto attributed = createAttributedString();
    if (! attributed)
        return 0.0f;

    juce::TextLayout layout;
    layout.createLayout (*attributed, 10000000.0f);
    return layout.getWidth();
}

float Label::getMinimumHeight (float width) const
{
    const auto attributed = createAttributedString();
    if (! attributed)
        return 0.0f;

    juce::TextLayout layout;
    layout.createLayout (*attributed, width);
    return layout.getHeight();
}

void Label::notifyAccessibilityStateHasChanged()
{
    postAnnouncementIfFocused();
}

void Label::postAnnouncementIfFocused()
{
    if (! hasKeyboardFocus (true))
        return;

    // The label may be gone when the message runs; then there is nothing left to announce.
    juce::MessageManager::callAsync ([safeLabel = juce::Component::SafePointer<Label> (this)]
                                     {
                                         if (safeLabel != nullptr)
                                             postAccessibilityAnnouncement (safeLabel->getText());
                                     });
}

void Label::paint (juce::Graphics& g)
{
    if (const auto attributed = createAttributedString())
        attributed->draw (g, getLocalBounds().toFloat());
}

std::unique_ptr<juce::AccessibilityHandler> Label::createAccessibilityHandler()
{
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
