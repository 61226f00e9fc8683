/*
 * Answers automation commands by looking up the command's type in a fixed table and running the
 * matching handler, which returns a Response. process returns no response at all for a type the
 * table does not hold. Most handlers name one component by its component-id. componentIdOf,
 * findNamedComponent and requireNamedComponent pass on either the value found or the failure
 * Response, which the handler returns unchanged. Components are found through ComponentSearch,
 * whose matcher takes only visible, showing components. Each reader or action then casts the found
 * component to the kind it handles and fails on any other.
 */
#include "trelvane/e2e/DefaultCommandHandler.h"

#include "trelvane/e2e/ClickableComponent.h"
#include "trelvane/e2e/ComponentSearch.h"
#include "trelvane/e2e/KeyPress.h"

#include <cmath>
#include <expected>
#include <functional>
#include <map>
#include <tuple>
#include <typeinfo>

namespace trelvane::e2e
{

namespace
{

    using Arg = CommandArgument;

    // Every handler that needs a component-id answers with this same text when the id is empty.
    const juce::String missingComponentId { "Missing component-id" };

    juce::String argument (const Command& command, Arg name)
    {
        return command.getArgument (name);
    }

    //==============================================================================
    // What every handler of one named component begins with

    /** The command's component-id; a command without one is answered that it is missing. */
    std::expected<juce::String, Response> componentIdOf (const Command& command)
    {
        auto id = argument (command, Arg::componentId);
        // An empty id counts as missing, so no search ever runs with an empty pattern.
        if (id.isEmpty())
            return std::unexpected (Response::fail (missingComponentId));
        return id;
    }

    // The id is kept beside the lookup result so that failure texts can quote the id the command
    // gave, even when nothing was found.
    struct NamedComponent
    {
        juce::String id;
        juce::Component* component = nullptr; // null when no component has the id
    };

    /** The component the command names, after the first `skip` matches. */
    std::expected<NamedComponent, Response> findNamedComponent (const Command& command, int skip = 0)
    {
        const auto id = componentIdOf (command);
        if (! id)
            return std::unexpected (id.error());
        // findWithId splits the id on "/" and applies skip only to the first segment; each later
        // segment takes the first match below the previous one. For "panel/ok" with skip 1, the
        // second showing "panel" in window order is taken, then the first "ok" inside it. A
        // negative skip finds nothing.
        return NamedComponent { *id, ComponentSearch::findWithId (*id, skip) };
    }

    /** The failure texts differ by command, and the driver's callers read them. */
    using NotFoundText = juce::String (*) (const juce::String& id);

    // These three wordings are passed to requireNamedComponent as NotFoundText;
    // noMatchingComponent ignores the id it is given.
    juce::String componentNotFound (const juce::String& id)
    {
        return "Component not found: " + id;
    }

    juce::String idNotFound (const juce::String& id)
    {
        return id + " not found";
    }

    juce::String noMatchingComponent (const juce::String&)
    {
        return "No matching component";
    }

    /** The component the command names, which must exist. */
    std::expected<NamedComponent, Response> requireNamedComponent (const Command& command, NotFoundText notFound,
                                                                     int skip = 0)
    {
        const auto named = findNamedComponent (command, skip);
        if (! named)
            return std::unexpected (named.error());
        // Only here does a missing component become a failure; callers of findNamedComponent alone
        // can answer "exists: false" instead.
        if (named->component == nullptr)
            return std::unexpected (Response::fail (notFound (named->id)));
        return *named;
    }

    // Text with no leading number reads as 0, the first match. A negative skip makes findWithId
    // find nothing, so the command answers not found.
    int skipOf (const Command& command)
    {
        return argument (command, Arg::skip).getIntValue();
    }

    //==============================================================================
    // Clicks

    void clickButton (juce::Button& button)
    {
        // A user cannot click a disabled button, and neither can the driver; the framework's own
        // posted click makes the same test when it arrives.
        if (! button.isEnabled())
            return;

        // With onClick set, the click runs now rather than being posted. The toggle flips first,
        // so the callback reads the state a click leaves. Only onClick runs on this path: button
        // listeners and clicked() overrides are reached only through triggerClick below.
        if (button.onClick != nullptr)
        {
            if (button.getClickingTogglesState())
                button.setToggleState (! button.getToggleState(), juce::dontSendNotification);

            // Through a copy: the callback may delete the button, and with it the function.
            auto callback = button.onClick;
            callback();
            return;
        }

        // Without onClick the click is posted by the framework, so its effects follow after this
        // handler returns.
        button.triggerClick();
    }

    void clickClickableComponent (ClickableComponent& clickable, const Command& command)
    {
        // A numClicks of 2 or more gives one double click; an absent or unparsable count reads as
        // 0 and gives a single click.
        if (argument (command, Arg::numClicks).getIntValue() > 1)
            clickable.performDoubleClick();
        else
            clickable.performClick();
    }

    Response clickComponent (const Command& command)
    {
        // Unlike most lookups, clicking honours the skip argument, so a driver can click the nth
        // showing match.
        const auto found = requireNamedComponent (command, componentNotFound, skipOf (command));
        if (! found)
            return found.error();

        auto* component = found->component;
        // The casts are tried in this order, so a component that is both a Button and a
        // ClickableComponent is clicked as a button. Clicking a text editor only gives it the
        // keyboard focus.
        if (auto* button = dynamic_cast<juce::Button*> (component))
            clickButton (*button);
        else if (auto* editor = dynamic_cast<juce::TextEditor*> (component))
            editor->grabKeyboardFocus();
        else if (auto* clickable = dynamic_cast<ClickableComponent*> (component))
            clickClickableComponent (*clickable, command);
        else
            return Response::fail ("Component not clickable: " + found->id);

        return Response::ok();
    }

    //==============================================================================
    // Keys

    /** A text editor that lost the focus has one more posted step to come, which sets its text back to
        what it held when the loss was handled. A key can reach it before that step (straight to the
        editor needs no focus, and a click may have given the focus back meanwhile); with the editor's
        value brought up to date, the step sets the text the key left instead of undoing the key. */
    void keepTheKeysEdit (const juce::Component::SafePointer<juce::Component>& receiver)
    {
        // getTextValue is called only for its effect on the editor; the Value it returns is
        // discarded.
        if (auto* editor = dynamic_cast<juce::TextEditor*> (receiver.getComponent()))
            editor->getTextValue();
    }

    Response keyPressOnWindow (const juce::String& windowPattern, const juce::KeyPress& key)
    {
        // An empty window pattern picks the first top-level window.
        auto* window = ComponentSearch::findWindowWithId (windowPattern);
        if (window == nullptr)
            return Response::fail ("Couldn't find window");

        auto* peer = window->getPeer();
        if (peer == nullptr)
            return Response::fail ("Window doesn't have peer");

        // The peer hands the key to the focused component. Safe pointers here and below: a key may
        // delete the component it reaches.
        const juce::Component::SafePointer<juce::Component> receiver (juce::Component::getCurrentlyFocusedComponent());
        // The receiver is taken before the key goes in, since the key may move the focus.
        // keepTheKeysEdit then updates the editor that held the focus when the key arrived, not
        // where the focus went afterwards.
        peer->handleKeyPress (key);
        keepTheKeysEdit (receiver);
        return Response::ok();
    }

    Response keyPress (const Command& command)
    {
        const auto keyName = argument (command, Arg::keyCode);
        if (keyName.isEmpty())
            return Response::fail ("Missing key-code argument");

        const auto key = constructKeyPress (keyName, argument (command, Arg::modifiers));

        const auto focusId = argument (command, Arg::focusComponent);
        // Without focus-component the key goes to whatever holds the focus in the window; an empty
        // window-id means the first window.
        if (focusId.isEmpty())
            return keyPressOnWindow (argument (command, Arg::windowId), key);

        // focus-component takes the same "/" path form as component-id, always at the first match.
        auto* component = ComponentSearch::findWithId (focusId, 0);
        if (component == nullptr)
            return Response::fail ("Component not found for key press: " + focusId);

        // Straight to the component: whether it used the key does not change the answer.
        const juce::Component::SafePointer<juce::Component> receiver (component);
        // keyPressed is called on the component itself, so the peer's focus handling and any key
        // listeners attached to the component are not involved.
        std::ignore = component->keyPressed (key);
        keepTheKeysEdit (receiver);
        return Response::ok();
    }

    //==============================================================================
    // Screenshots

    std::optional<juce::String> snapshotComponent (juce::Component& component)
    {
        constexpr bool clipToComponent = true;
        // At scale 1.0 the image has the component's logical size: a 200 by 100 component gives a
        // 200 by 100 image, whatever the display's scale.
        const auto image = component.createComponentSnapshot (component.getLocalBounds(), clipToComponent, 1.0f);
        if (! image.isValid())
            return std::nullopt;

        // Only a starting capacity; the stream grows as the PNG is written.
        constexpr size_t initialSize = 256;
        juce::MemoryOutputStream stream (initialSize);
        juce::PNGImageFormat png;
        if (! png.writeImageToStream (image, stream))
            return std::nullopt;

        // The PNG bytes are sent as Base64 text so they fit in a string parameter of the answer.
        return juce::Base64::toBase64 (stream.getData(), stream.getDataSize());
    }

    Response getScreenshot (const Command& command)
    {
        const auto id = argument (command, Arg::componentId);
        // A component-id wins over a window-id; with neither, the first top-level window is shot.
        // The failure text quotes the component-id, which is empty when the window lookup failed.
        auto* target = id.isNotEmpty() ? ComponentSearch::findWithId (id, 0)
                                       : ComponentSearch::findWindowWithId (argument (command, Arg::windowId));
        if (target == nullptr)
            return Response::fail ("Component not found: " + id);

        const auto image = snapshotComponent (*target);
        if (! image.has_value())
            return Response::fail ("Failed to snapshot component");

        return Response::ok().withParameter ("image", *image);
    }

    //==============================================================================
    // Readers

    /** Whether the named component exists, and under `name` whether it `holds` (false for none). */
    Response getComponentState (const Command& command, const char* name, bool (juce::Component::*holds)() const)
    {
        // No requireNamedComponent here: a missing component is a valid answer, reported as exists
        // false. Skip is not read, so the first match is always used.
        const auto named = findNamedComponent (command);
        if (! named)
            return named.error();

        const auto* component = named->component;
        // Both parameters are false when nothing was found, so the driver can tell absent from
        // present and false.
        return Response::ok()
            .withParameter ("exists", component != nullptr)
            .withParameter (name, component != nullptr && (component->*holds)());
    }

    Response getComponentVisibility (const Command& command)
    {
        // The search matcher takes only visible, showing components, so whenever exists is true
        // here, showing was true at the moment of the search.
        return getComponentState (command, "showing", &juce::Component::isShowing);
    }

    Response getComponentEnablement (const Command& command)
    {
        // The search takes only showing components, so a hidden component reports exists false and
        // enabled false even when it is enabled.
        return getComponentState (command, "enabled", &juce::Component::isEnabled);
    }

    Response getComponentText (const Command& command)
    {
        const auto found = requireNamedComponent (command, noMatchingComponent);
        if (! found)
            return found.error();

        auto* component = found->component;
        // Tried as TextEditor, then Label, then Button. For a Label, getText(false) returns its
        // stored text, not what an open inline editor currently holds.
        if (auto* editor = dynamic_cast<juce::TextEditor*> (component))
            return Response::ok().withParameter ("text", editor->getText());
        if (auto* label = dynamic_cast<juce::Label*> (component))
            return Response::ok().withParameter ("text", label->getText (false));
        if (auto* button = dynamic_cast<juce::Button*> (component))
            return Response::ok().withParameter ("text", button->getButtonText());

        return Response::fail ("Component doesn't have text");
    }

    Response getFocusComponent (const Command&)
    {
        juce::String id;
        // Reads the "test-id" property only. Searches also match the component ID, so a component
        // found by its component ID reports an empty id when focused; with no focus the id is
        // empty too.
        if (auto* focused = juce::Component::getCurrentlyFocusedComponent())
            id = focused->getProperties()["test-id"].toString();
        return Response::ok().withParameter ("component-id", id);
    }

    Response countComponents (const Command& command)
    {
        // The component-id here is one wildcard pattern matched against each component;
        // countChildComponents does not split it on "/".
        const auto pattern = componentIdOf (command);
        if (! pattern)
            return pattern.error();

        const auto rootId = argument (command, Arg::rootId);
        // root-id is looked up as a path; without one the window named by window-id, or the first
        // window, is the root.
        const auto* root = rootId.isNotEmpty() ? ComponentSearch::findWithId (rootId, 0)
                                               : ComponentSearch::findWindowWithId (argument (command, Arg::windowId));
        // With no window there is nothing to count below either.
        if (root == nullptr)
            return Response::fail ("Couldn't find specified root component");

        // Counts visible matches below the root; the root itself is never counted.
        return Response::ok().withParameter ("count", ComponentSearch::countChildComponents (*root, *pattern));
    }

    Response grabFocus (const Command& command)
    {
        // A missing window is not an error: grab-focus always answers ok.
        if (auto* window = ComponentSearch::findWindowWithId (argument (command, Arg::windowId)))
            window->grabKeyboardFocus();
        return Response::ok();
    }

    Response quit (const Command&)
    {
        // The centre asks the application to quit once this answer is on its way.
        return Response::ok();
    }

    Response invokeMenu (const Command& command)
    {
        // Null when no application instance exists or when it is not a JUCEApplication.
        auto* application = dynamic_cast<juce::JUCEApplication*> (juce::JUCEApplicationBase::getInstance());
        if (application == nullptr)
            return Response::fail ("Invalid application");

        const auto title = argument (command, Arg::title);
        if (title.isEmpty())
            return Response::fail ("Missing menu title");

        juce::Array<juce::CommandID> commands;
        application->getAllCommands (commands);

        // The first command whose shortName equals the title exactly, case included, is invoked;
        // later commands with the same name are never reached.
        for (const auto commandId : commands)
        {
            juce::ApplicationCommandInfo info (commandId);
            application->getCommandInfo (commandId, info);
            if (info.shortName == title)
            {
                constexpr bool asynchronously = false;
                // Invoked synchronously, so the command has run before ok is returned. invoke's
                // own result is not checked.
                application->invoke (juce::ApplicationCommandTarget::InvocationInfo (commandId), asynchronously);
                return Response::ok();
            }
        }

        return Response::fail ("Not handled");
    }

    //==============================================================================
    // Sliders, combo boxes and editors

    /** Runs the action on the component the command names, or answers the lookup's failure. */
    template <typename T>
    Response withComponent (const Command& command, const std::function<Response (T&)>& action)
    {
        const auto found = requireNamedComponent (command, componentNotFound, skipOf (command));
        if (! found)
            return found.error();

        // typeid names are implementation-defined, so this failure text may show a mangled type
        // name on some compilers.
        auto* component = dynamic_cast<T*> (found->component);
        if (component == nullptr)
            return Response::fail ("Component is not a " + juce::String (typeid (T).name()) + ": " + found->id);
        return action (*component);
    }

    Response getSliderValue (const Command& command)
    {
        return withComponent<juce::Slider> (command, [] (juce::Slider& slider)
                                            { return Response::ok().withParameter ("value", slider.getValue()); });
    }

    Response setSliderValue (const Command& command)
    {
        return withComponent<juce::Slider> (
            command,
            [&command] (juce::Slider& slider)
            {
                // Unparsable text reads as 0.0, which is then range-checked like any value. The
                // bounds are inclusive: with a range of 0 to 10, "10" is accepted and "10.5"
                // refused.
                const auto value = argument (command, Arg::value).getDoubleValue();
                // "nan" passes no comparison, so it is ruled out before the bounds are.
                if (! std::isfinite (value) || value < slider.getMinimum() || value > slider.getMaximum())
                    return Response::fail ("Slider value out of range: " + juce::String (value));

                // Sync notification: the slider's listeners run before this answer is returned.
                slider.setValue (value, juce::sendNotificationSync);
                return Response::ok();
            });
    }

    Response getComboBoxSelectedItemIndex (const Command& command)
    {
        // getSelectedItemIndex gives -1 when nothing is selected.
        return withComponent<juce::ComboBox> (
            command, [] (juce::ComboBox& comboBox)
            { return Response::ok().withParameter ("value", comboBox.getSelectedItemIndex()); });
    }

    Response getComboBoxNumItems (const Command& command)
    {
        return withComponent<juce::ComboBox> (
            command,
            [] (juce::ComboBox& comboBox) { return Response::ok().withParameter ("value", comboBox.getNumItems()); });
    }

    Response setComboBoxSelectedItemIndex (const Command& command)
    {
        return withComponent<juce::ComboBox> (command,
                                              [&command] (juce::ComboBox& comboBox)
                                              {
                                                  const auto index = argument (command, Arg::value).getIntValue();
                                                  // Indices are zero-based; an empty combo box refuses
                                                  // every index, 0 included.
                                                  if (index < 0 || index >= comboBox.getNumItems())
                                                      return Response::fail ("ComboBox value out of range: " +
                                                                             juce::String (index));

                                                  comboBox.setSelectedItemIndex (index, juce::sendNotificationSync);
                                                  return Response::ok();
                                              });
    }

    Response setTextEditorText (const Command& command)
    {
        // skip is not read here, so the first match is always the one edited.
        const auto found = requireNamedComponent (command, idNotFound);
        if (! found)
            return found.error();

        auto* editor = dynamic_cast<juce::TextEditor*> (found->component);
        if (editor == nullptr)
            return Response::fail (found->id + " is not a juce::TextEditor");

        constexpr bool sendTextChangeMessage = true;
        // The value argument is set as given, and the editor is asked to send its text-change
        // message.
        editor->setText (argument (command, Arg::value), sendTextChangeMessage);
        return Response::ok();
    }

    //==============================================================================
    // Accessibility

    /** The handler of an accessible component; null otherwise. */
    juce::AccessibilityHandler* getAccessibleHandler (juce::Component& component)
    {
        // A component with accessibility turned off is treated as having no handler, even if it
        // has one; getAccessibilityState reports both facts apart.
        return component.isAccessible() ? component.getAccessibilityHandler() : nullptr;
    }

    juce::String getAccessibilityHandlerDisplay (juce::Component& component)
    {
        auto* handler = getAccessibleHandler (component);
        if (handler == nullptr)
            return {};

        // A value interface is preferred; text is read only when the handler has none.
        if (auto* value = handler->getValueInterface())
            return value->getCurrentValueAsString();

        // The max keeps the range end at 0 or above if the character count comes back negative.
        if (auto* text = handler->getTextInterface())
            return text->getText ({ 0, std::max (0, text->getTotalNumCharacters()) });

        return {};
    }

    juce::var getAccessibilityChildren (juce::Component& component)
    {
        juce::Array<juce::var> children;
        // Children are listed by component ID, not test-id, and only accessible ones; an
        // inaccessible child is left out together with everything below it.
        if (auto* handler = getAccessibleHandler (component))
            for (auto* child : handler->getChildren())
                if (child != nullptr && getAccessibleHandler (child->getComponent()) != nullptr)
                    children.add (child->getComponent().getComponentID());
        return children;
    }

    Response getAccessibilityState (const Command& command)
    {
        const auto found = requireNamedComponent (command, idNotFound);
        if (! found)
            return found.error();

        auto* component = found->component;
        // handler is null for inaccessible components, so title, description and help fall back to
        // the component's own values.
        auto* handler = getAccessibleHandler (*component);
        return Response::ok()
            .withParameter ("accessible", component->isAccessible())
            .withParameter ("handler", component->getAccessibilityHandler() != nullptr)
            .withParameter ("title", handler != nullptr ? handler->getTitle() : component->getTitle())
            .withParameter ("description", handler != nullptr ? handler->getDescription() : component->getDescription())
            .withParameter ("help", handler != nullptr ? handler->getHelp() : component->getHelpText())
            .withParameter ("display", getAccessibilityHandlerDisplay (*component));
    }

    Response getAccessibilityParent (const Command& command)
    {
        const auto found = requireNamedComponent (command, idNotFound);
        if (! found)
            return found.error();

        auto* component = found->component;
        juce::String parentId;
        // The parent is the accessibility parent, reported by component ID; it stays empty when
        // there is no handler or no parent.
        if (auto* handler = getAccessibleHandler (*component))
            if (auto* parent = handler->getParent())
                parentId = parent->getComponent().getComponentID();

        return Response::ok().withParameter ("parent", parentId);
    }

    Response getAccessibilityChildrenCommand (const Command& command)
    {
        const auto named = findNamedComponent (command);
        if (! named)
            return named.error();

        // When no component matches, the same id is tried as a window pattern, matched whole
        // rather than split on "/".
        auto* target = named->component != nullptr ? named->component : ComponentSearch::findWindowWithId (named->id);
        if (target == nullptr)
            return Response::fail (idNotFound (named->id));

        return Response::ok().withParameter ("children", getAccessibilityChildren (*target));
    }

    //==============================================================================

    using CommandFunction = std::function<Response (const Command&)>;

    const std::map<juce::String, CommandFunction>& getCommandTable()
    {
        // Built once on first use; keys are compared exactly, so command types are case-sensitive.
        static const std::map<juce::String, CommandFunction> table {
            { "click-component", clickComponent },
            { "key-press", keyPress },
            { "get-screenshot", getScreenshot },
            { "get-component-visibility", getComponentVisibility },
            { "get-component-enablement", getComponentEnablement },
            { "get-component-text", getComponentText },
            { "get-focus-component", getFocusComponent },
            { "get-component-count", countComponents },
            { "grab-focus", grabFocus },
            { "quit", quit },
            { "invoke-menu", invokeMenu },
            { "get-slider-value", getSliderValue },
            { "set-slider-value", setSliderValue },
            { "set-text-editor-text", setTextEditorText },
            { "get-combo-box-selected-item-index", getComboBoxSelectedItemIndex },
            { "get-combo-box-num-items", getComboBoxNumItems },
            { "set-combo-box-selected-item-index", setComboBoxSelectedItemIndex },
            { "get-accessibility-state", getAccessibilityState },
            { "get-accessibility-parent", getAccessibilityParent },
            { "get-accessibility-children", getAccessibilityChildrenCommand },
        };
        return table;
    }

} // namespace

std::optional<Response> DefaultCommandHandler::process (const Command& command)
{
    const auto& table = getCommandTable();
    const auto entry = table.find (command.getType());
    // An unknown type yields no response rather than a failure.
    if (entry == table.end())
        return std::nullopt;
    return entry->second (command);
}

} // namespace trelvane::e2e
