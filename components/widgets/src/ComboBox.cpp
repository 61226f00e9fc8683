/*
 * Builds a combo box from two overlapping children: a JUCE combo box that owns the menu and the
 * selection, and a flat Button face that shows text and icon. Both fill the component, and the
 * face forwards its mouse events to the box, so clicking the face opens the popup. Appearance
 * setters go to the face and selection calls go to the box. A key mapper and trigger reach the
 * same popup through triggerClick.
 */
#include "widgets/ComboBox.h"

#include <base-components/ComponentIds.h>

#include <trelvane/KeyMapper.h>

namespace kalmora
{

ComboBox::ComboBox()
    : box (juce::String())
{
    keyMapper = std::make_unique<trelvane::ButtonKeyMapper<ComboBox>> (*this);

    // Through a copy: the owner may delete this combo box from inside its callback.
    box.onChange = [this]
    {
        if (auto callback = onChange)
            callback();
    };
    // The box is added before the face, so the face sits in front of it.
    addAndMakeVisible (box);

    // The box takes the face's clicks, so a click anywhere on the face opens the popup.
    face.addMouseListener (&box, true);
    face.setStyle (Button::Style::flat);
    face.setRole (Button::Role::mouseOnly);
    face.setTextJustification (juce::Justification::centredLeft);
    addAndMakeVisible (face);
}

ComboBox::~ComboBox()
{
    // The key mapper goes first, and the face stops forwarding mouse events to the box before
    // either member is destroyed.
    keyMapper.reset();
    face.removeMouseListener (&box);
}

void ComboBox::addMenuItem (const juce::PopupMenu::Item& item)
{
    box.getRootMenu()->addItem (item);
}

void ComboBox::setText (const juce::String& text)
{
    JUCE_ASSERT_MESSAGE_THREAD
    face.setText (text);
}

void ComboBox::setStyle (Button::Style style)
{
    JUCE_ASSERT_MESSAGE_THREAD
    face.setStyle (style);
}

void ComboBox::setIcon (std::unique_ptr<juce::XmlElement> svg)
{
    JUCE_ASSERT_MESSAGE_THREAD
    face.setIcon (std::move (svg));
}

void ComboBox::setIconSize (int width, int height)
{
    JUCE_ASSERT_MESSAGE_THREAD
    face.setIconSize (width, height);
}

void ComboBox::setPadding (juce::BorderSize<int> padding)
{
    JUCE_ASSERT_MESSAGE_THREAD
    face.setPadding (padding);
}

void ComboBox::setSelectedItem (int itemIndex, juce::NotificationType notification)
{
    JUCE_ASSERT_MESSAGE_THREAD
    box.setSelectedItemIndex (itemIndex, notification);
}

void ComboBox::setSelectedItem (const juce::String& itemText)
{
    JUCE_ASSERT_MESSAGE_THREAD
    box.setText (itemText, juce::sendNotificationSync);
}

int ComboBox::getSelectedItemIndex() const
{
    return box.getSelectedItemIndex();
}

juce::String ComboBox::getSelectedItemText() const
{
    return box.getItemText (box.getSelectedItemIndex());
}

void ComboBox::setBoxTitle (const juce::String& title)
{
    JUCE_ASSERT_MESSAGE_THREAD
    box.setTitle (title);
    // The title is also shown as the box text; any change notice arrives asynchronously.
    box.setText (title, juce::sendNotificationAsync);
}

void ComboBox::setMenuOffset (juce::Point<int> offset)
{
    JUCE_ASSERT_MESSAGE_THREAD
    menuOffset = offset;
}

juce::Point<int> ComboBox::getMenuOffset() const
{
    // An offset set explicitly wins; otherwise one is derived from the padding.
    return menuOffset.value_or (calculateAutoMenuOffset());
}

juce::Point<int> ComboBox::calculateAutoMenuOffset() const
{
    // Lines the menu's item text up with the face's text; a face left padding of 12 and an item
    // padding of 8 give (4, 0).
    return { face.getPadding().getLeft() - constants::popupMenuItemPadding.getLeft(), 0 };
}

int ComboBox::getMinimumRequiredHeight() const
{
    return face.getMinimumRequiredHeight();
}

void ComboBox::triggerClick()
{
    box.showPopup();
}

void ComboBox::resized()
{
    face.setBounds (getLocalBounds());
    // Both children cover the whole component, so a forwarded click lands on the box wherever it
    // falls.
    box.setBounds (getLocalBounds());
}

void ComboBox::colourChanged()
{
    // The face looks its content colours up through its parents, so colours set here reach it.
    face.updateContentColour();
}

void trigger (ComboBox& comboBox)
{
    comboBox.triggerClick();
}

} // namespace kalmora
