/*
 * Finds components in a window's showing tree and drives them the way a user would. Every finder
 * runs on findFirst, a depth-first walk that tests a component before its children and skips any
 * subtree that is not showing. findByPath chains findById, findByTitle and findButton step by
 * step. Clicks and drags go in as raw mouse events to the component's peer through sendMouse,
 * whose timestamps come from one shared counter that only moves forward. Key presses go to the
 * modal component's peer when one is up, and popup menus are reached through the desktop's
 * top-level windows and their accessibility handlers.
 */
#include "WindowProbe.h"

#include <trelvane/Label.h>

#include <functional>

namespace kalmora::emulated::probe
{

namespace
{
    // Tests root before its children, so a matching root is returned itself and nothing under a
    // matching component is searched; children are visited in getChildren order and the first hit
    // anywhere wins.
    juce::Component* findFirst (juce::Component& root, const std::function<bool (juce::Component&)>& matches)
    {
        // A component that is not showing hides its whole subtree, so its children are never
        // tested either.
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
        // Shared by every event sent from this file. Example: with last at 4800 and the clock at
        // 5000, the next time is 5800; a second call at the same clock gives 6800, so times keep
        // rising even when the clock does not.
        static juce::int64 last = 0;
        last = std::max (juce::Time::currentTimeMillis(), last + 1000);
        return last;
    }

    void sendMouse (juce::ComponentPeer& peer, juce::Point<float> position, juce::ModifierKeys buttons)
    {
        // position is in the coordinates of the peer's own component; a left-button modifier means
        // pressed, and an empty set means released or just moving.
        peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, buttons,
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               nextEventTime());
    }
} // namespace

juce::Component* findById (juce::Component& root, const juce::String& id)
{
    return findFirst (root, [&id] (juce::Component& c) { return c.getComponentID() == id; });
}

juce::Component* findByTitle (juce::Component& root, const juce::String& title)
{
    return findFirst (root, [&title] (juce::Component& c) { return c.getTitle() == title; });
}

juce::Component* findByPath (juce::Component& root, const juce::String& path)
{
    // Empty tokens are dropped, so "/a//b/" walks a then b, and a path of only slashes finds
    // nothing.
    auto steps = juce::StringArray::fromTokens (path, "/", {});
    steps.removeEmptyStrings();
    if (steps.isEmpty())
        return nullptr;

    auto* within = &root;
    // Every step but the last narrows the search root. Because findFirst tests its root too, a
    // step naming the current component matches that component itself. Example: for "Aux Channel
    // Strip/slider" the first step matches no id, so the strip is taken by title, and slider is
    // then looked for inside it.
    for (int i = 0; i < steps.size() - 1; ++i)
    {
        auto* step = findById (*within, steps[i]);
        within = step != nullptr ? step : findByTitle (*within, steps[i]);
        if (within == nullptr)
            return nullptr;
    }
    const auto& last = steps[steps.size() - 1];
    // The last step is tried as an id, then as a button name, then as any title, each over the
    // whole subtree before the next kind is tried.
    if (auto* found = findById (*within, last))
        return found;
    if (auto* found = findButton (*within, last))
        return found;
    return findByTitle (*within, last);
}

juce::Component* findLabel (juce::Component& root, const juce::String& text)
{
    return findFirst (root,
                      [&text] (juce::Component& c)
                      {
                          // The two label types are checked separately, and only exact,
                          // case-sensitive equality of text counts.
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
                                                       // A non-empty title shadows the button text: a
                                                       // button titled "Close" with text "X" matches only
                                                       // "Close".
                                                       const auto name = button->getTitle().isNotEmpty()
                                                                             ? button->getTitle()
                                                                             : button->getButtonText();
                                                       return name == title;
                                                   }));
}

juce::AlertWindow* currentAlert()
{
    auto& modal = *juce::ModalComponentManager::getInstance();
    // Returns the first alert window in the modal manager's index order; modal components of other
    // kinds are skipped.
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
    // Takes the component's centre in the coordinates of the peer's component, since sendMouse
    // takes positions there.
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

juce::Slider* findSlider (juce::Component& component)
{
    return dynamic_cast<juce::Slider*> (
        findFirst (component, [] (juce::Component& c) { return dynamic_cast<juce::Slider*> (&c) != nullptr; }));
}

LevelMeter* findLevelMeter (juce::Component& component)
{
    return dynamic_cast<LevelMeter*> (
        findFirst (component, [] (juce::Component& c) { return dynamic_cast<LevelMeter*> (&c) != nullptr; }));
}

juce::ComboBox* findComboBox (juce::Component& component)
{
    return dynamic_cast<juce::ComboBox*> (
        findFirst (component, [] (juce::Component& c) { return dynamic_cast<juce::ComboBox*> (&c) != nullptr; }));
}

bool drag (juce::Component& component, double value)
{
    auto* slider = findSlider (component);
    auto* peer = slider != nullptr ? slider->getPeer() : nullptr;
    if (peer == nullptr)
        return false;

    // Maps a value to its pixel along the slider's axis, keeps the slider's centre on the other
    // axis, and converts the point into the peer's coordinates.
    const auto positionOf = [slider, peer] (double v)
    {
        const auto along = slider->getPositionOfValue (v);
        const auto centre = slider->getLocalBounds().getCentre().toFloat();
        const auto local =
            slider->isHorizontal() ? juce::Point<float> (along, centre.y) : juce::Point<float> (centre.x, along);
        return peer->getComponent().getLocalPoint (slider, local);
    };
    const auto from = positionOf (slider->getValue());
    const auto to = positionOf (value);
    const juce::ModifierKeys pressed (juce::ModifierKeys::leftButtonModifier);

    sendMouse (*peer, from, pressed);
    constexpr int steps = 8;
    // Eight moves with the button held, each a further eighth of the way, so the last lands on the
    // target. Example: from x 10 to x 90 the moves fall at 20, 30 and so on up to 90, then the
    // release comes at 90.
    for (int i = 1; i <= steps; ++i)
        sendMouse (*peer, from + (to - from) * (static_cast<float> (i) / steps), pressed);
    sendMouse (*peer, to, {});
    sendMouse (*peer, { -50.0f, -50.0f }, {});
    // True means the events were sent, not that the slider reached the value.
    return true;
}

bool isHit (juce::Component& component)
{
    auto* top = component.getTopLevelComponent();
    // The centre is mapped into top-level coordinates because getComponentAt hit-tests from the
    // top-level component down.
    const auto centre = top->getLocalPoint (&component, component.getLocalBounds().getCentre());
    auto* landed = top->getComponentAt (centre);
    // A sibling or overlay lying over the centre makes this false even when the component itself
    // is showing.
    return landed != nullptr && (landed == &component || component.isParentOf (landed));
}

juce::Button* findInnerButton (juce::Component& component)
{
    return dynamic_cast<juce::Button*> (
        findFirst (component, [] (juce::Component& c) { return dynamic_cast<juce::Button*> (&c) != nullptr; }));
}

std::optional<juce::String> accessibleTitle (juce::Component& component)
{
    // Composite widgets hand their element to a child (a fader's framework slider).
    auto* element = findFirst (component,
                               [] (juce::Component& c)
                               {
                                   auto* handler = c.getAccessibilityHandler();
                                   return handler != nullptr && ! handler->isIgnored();
                               });
    if (element == nullptr)
        return std::nullopt;
    // The match only accepts components with a non-null handler, so the handler can be
    // dereferenced here.
    return element->getAccessibilityHandler()->getTitle();
}

namespace
{
    /** The accessibility handlers of the open popup menus' items with that title. */
    juce::AccessibilityHandler* findMenuItem (const juce::String* text)
    {
        auto& desktop = juce::Desktop::getInstance();
        // Only desktop windows whose handler has the popup menu role are considered; with a null
        // text the first such window's handler is returned, which is how isMenuOpen tells that a
        // menu is up.
        for (int i = 0; i < desktop.getNumComponents(); ++i)
        {
            auto* window = desktop.getComponent (i);
            auto* handler = window != nullptr ? window->getAccessibilityHandler() : nullptr;
            if (handler == nullptr || handler->getRole() != juce::AccessibilityRole::popupMenu)
                continue;
            if (text == nullptr)
                return handler;
            auto* item = findFirst (*window,
                                    [text] (juce::Component& c)
                                    {
                                        auto* h = c.getAccessibilityHandler();
                                        return h != nullptr && h->getRole() == juce::AccessibilityRole::menuItem &&
                                               h->getTitle() == *text;
                                    });
            // A menu without the item does not end the search; later menu windows are still tried.
            if (item != nullptr)
                return item->getAccessibilityHandler();
        }
        return nullptr;
    }
} // namespace

bool isMenuOpen()
{
    return findMenuItem (nullptr) != nullptr;
}

bool pickMenuItem (const juce::String& text)
{
    auto* item = findMenuItem (&text);
    // False also when the item's handler has no press action to invoke.
    return item != nullptr && item->getActions().invoke (juce::AccessibilityActionType::press);
}

bool pressKey (juce::Component& window, const juce::KeyPress& key)
{
    // A modal component takes the key in place of the given window, as it takes keyboard input
    // while it is up.
    auto* target = juce::Component::getCurrentlyModalComponent();
    if (target == nullptr)
        target = &window;
    auto* peer = target->getPeer();
    return peer != nullptr && peer->handleKeyPress (key);
}

std::optional<juce::KeyPress> keyNamed (const juce::String& name)
{
    // Names match exactly and case-sensitively, so "Escape" gives no key.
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
