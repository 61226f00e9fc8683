#include "WindowProbe.h"

#include <trelvane/Label.h>

#include <functional>

namespace kalmora::emulated::probe
{

namespace
{
    juce::Component* findFirst (juce::Component& root, const std::function<bool (juce::Component&)>& matches)
    {
        if (! root.isShowing())
            return nullptr;
        if (matches (root))
            return &root;
        for (auto* child : root.getChildren())
            if (auto* found = findFirst (*child, matches))
                return found;
        return nullptr;
    }

    /** Event times far enough apart that no two clicks make a double click. */
    juce::int64 nextEventTime()
    {
        static juce::int64 last = 0;
        last = std::max (juce::Time::currentTimeMillis(), last + 1000);
        return last;
    }

    void sendMouse (juce::ComponentPeer& peer, juce::Point<float> position, juce::ModifierKeys buttons)
    {
        peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, buttons,
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               nextEventTime());
    }
} // namespace

juce::Component* findById (juce::Component& root, const juce::String& id)
{
    return findFirst (root, [&id] (juce::Component& c) { return c.getComponentID() == id; });
}

juce::Component* findLabel (juce::Component& root, const juce::String& text)
{
    return findFirst (root,
                      [&text] (juce::Component& c)
                      {
                          if (auto* label = dynamic_cast<trelvane::Label*> (&c))
                              return label->getText() == text;
                          if (auto* label = dynamic_cast<juce::Label*> (&c))
                              return label->getText() == text;
                          return false;
                      });
}

juce::Button* findButton (juce::Component& root, const juce::String& title)
{
    return dynamic_cast<juce::Button*> (findFirst (root,
                                                   [&title] (juce::Component& c)
                                                   {
                                                       auto* button = dynamic_cast<juce::Button*> (&c);
                                                       if (button == nullptr)
                                                           return false;
                                                       const auto name = button->getTitle().isNotEmpty()
                                                                             ? button->getTitle()
                                                                             : button->getButtonText();
                                                       return name == title;
                                                   }));
}

juce::AlertWindow* currentAlert()
{
    auto& modal = *juce::ModalComponentManager::getInstance();
    for (int i = 0; i < modal.getNumModalComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (i)))
            return alert;
    return nullptr;
}

bool click (juce::Component& component)
{
    auto* peer = component.getPeer();
    if (peer == nullptr)
        return false;
    const auto position =
        peer->getComponent().getLocalPoint (&component, component.getLocalBounds().getCentre()).toFloat();

    sendMouse (*peer, position, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    // The click may have closed the window it landed in.
    if (! juce::ComponentPeer::isValidPeer (peer))
        return true;
    sendMouse (*peer, position, {});
    // No hover left behind in the next snapshot.
    if (juce::ComponentPeer::isValidPeer (peer))
        sendMouse (*peer, { -50.0f, -50.0f }, {});
    return true;
}

bool pressKey (juce::Component& window, const juce::KeyPress& key)
{
    auto* target = juce::Component::getCurrentlyModalComponent();
    if (target == nullptr)
        target = &window;
    auto* peer = target->getPeer();
    return peer != nullptr && peer->handleKeyPress (key);
}

std::optional<juce::KeyPress> keyNamed (const juce::String& name)
{
    if (name == "escape")
        return juce::KeyPress (juce::KeyPress::escapeKey);
    if (name == "return")
        return juce::KeyPress (juce::KeyPress::returnKey);
    if (name == "space")
        return juce::KeyPress (juce::KeyPress::spaceKey);
    if (name == "tab")
        return juce::KeyPress (juce::KeyPress::tabKey);
    return std::nullopt;
}

} // namespace kalmora::emulated::probe
