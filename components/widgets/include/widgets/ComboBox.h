#pragma once

#include "widgets/Button.h"

#include <trelvane/IgnoredComponent.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

namespace trelvane
{
template <typename T>
class ButtonKeyMapper;
} // namespace trelvane

namespace kalmora
{

/** The product's drop-down list. A product button (the face) shows the text, icon and background; a
    framework combo box behind it holds the items, the selection, the popup menu, the keyboard focus
    and the accessibility, and takes the mouse events of the face. The combo box itself is skipped by
    accessibility, so the framework combo box is its one element.

    Lives on the message thread; its owner destroys it, also from inside onChange (called through a
    copy). */
class ComboBox : public trelvane::IgnoredComponent
{
public:
    /** Called when the framework combo box reports a change of selection. */
    std::function<void()> onChange;

    ComboBox();
    ~ComboBox() override;

    /** Appends a copy of the item to the popup menu. */
    void addMenuItem (const juce::PopupMenu::Item& item);

    /** The face's text only: the owner keeps it in step with the selection. */
    void setText (const juce::String& text);
    void setStyle (Button::Style style);
    void setIcon (std::unique_ptr<juce::XmlElement> svg);
    void setIconSize (int width, int height);
    void setPadding (juce::BorderSize<int> padding);

    void setSelectedItem (int itemIndex, juce::NotificationType notification);
    /** Selects the item of that text (or shows the text with nothing selected), notifying at once. */
    void setSelectedItem (const juce::String& itemText);
    int getSelectedItemIndex() const;
    juce::String getSelectedItemText() const;

    /** The accessible title; also given to the box as its text, notifying later. */
    void setBoxTitle (const juce::String& title);

    void setMenuOffset (juce::Point<int> offset);
    /** The offset set with setMenuOffset, else calculateAutoMenuOffset. */
    juce::Point<int> getMenuOffset() const;
    /** Lines the popup's item texts up with the face's text: (face left padding - item left padding, 0). */
    juce::Point<int> calculateAutoMenuOffset() const;

    int getMinimumRequiredHeight() const;

    /** Opens the popup menu at once. */
    void triggerClick();

    Button& getFace() noexcept { return face; }
    const Button& getFace() const noexcept { return face; }
    juce::ComboBox& getBox() noexcept { return box; }
    const juce::ComboBox& getBox() const noexcept { return box; }

    void resized() override;
    void colourChanged() override;

private:
    Button face;
    juce::ComboBox box;
    std::unique_ptr<trelvane::ButtonKeyMapper<ComboBox>> keyMapper;
    std::optional<juce::Point<int>> menuOffset;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ComboBox)
};

/** Opens the combo box's popup menu (the key mapper's action). */
void trigger (ComboBox& comboBox);

} // namespace kalmora
