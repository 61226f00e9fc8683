#include "trelvane/e2e/ComponentSearch.h"

namespace trelvane::e2e
{

namespace
{
    const juce::Identifier testIdProperty { "test-id" };
    const juce::Identifier windowIdProperty { "window-id" };
} // namespace

bool componentHasMatchingProperty (const juce::Component& component, const juce::String& pattern,
                                   const juce::Identifier& propertyName)
{
    constexpr bool ignoreCase = false;
    const auto propertyText = component.getProperties()[propertyName].toString();
    return propertyText.matchesWildcard (pattern, ignoreCase) ||
           component.getComponentID().matchesWildcard (pattern, ignoreCase);
}

bool componentHasId (const juce::Component& component, const juce::String& pattern)
{
    return componentHasMatchingProperty (component, pattern, testIdProperty);
}

bool windowHasId (const juce::Component& window, const juce::String& pattern)
{
    return componentHasMatchingProperty (window, pattern, windowIdProperty);
}

ComponentMatcher createComponentMatcher (const juce::String& pattern)
{
    return [pattern] (const juce::Component& component)
    { return componentHasId (component, pattern) && component.isVisible() && component.isShowing(); };
}

juce::Array<juce::Component*> getTopLevelWindows()
{
    juce::Array<juce::Component*> windows;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* window = juce::TopLevelWindow::getTopLevelWindow (i))
            windows.add (window);
    return windows;
}

juce::Array<juce::Component*> getDirectDescendantsMatching (const juce::Component& component,
                                                            const ComponentMatcher& matcher)
{
    juce::Array<juce::Component*> matches;
    for (auto* child : component.getChildren())
        if (child != nullptr && matcher (*child))
            matches.add (child);
    return matches;
}

juce::Component* matchChildComponent (const juce::Component& root, const ComponentMatcher& matcher, int& index)
{
    // A negative index would count before the first match: it finds nothing.
    if (index < 0)
        return nullptr;

    const auto matches = getDirectDescendantsMatching (root, matcher);
    if (index < matches.size())
        return matches[index];

    index -= matches.size();

    // A copy: the tree is only read, but the list must not move under the walk.
    const auto children = root.getChildren();
    for (auto* child : children)
        if (child != nullptr)
            if (auto* found = matchChildComponent (*child, matcher, index))
                return found;

    return nullptr;
}

juce::Component* findChildComponent (const juce::Component& root, const ComponentMatcher& matcher, int index)
{
    return matchChildComponent (root, matcher, index);
}

juce::Component* findComponent (const ComponentMatcher& matcher, int index)
{
    for (auto* window : getTopLevelWindows())
        if (auto* found = findChildComponent (*window, matcher, index))
            return found;
    return nullptr;
}

juce::Component* ComponentSearch::findWithId (const juce::String& path, int skip)
{
    const auto segments = juce::StringArray::fromTokens (path, "/", "");
    if (segments.isEmpty() || skip < 0)
        return nullptr;

    auto* found = findComponent (createComponentMatcher (segments[0]), skip);

    for (int i = 1; i < segments.size() && found != nullptr; ++i)
        found = findChildComponent (*found, createComponentMatcher (segments[i]), 0);

    return found;
}

juce::Component* ComponentSearch::findWindowWithId (const juce::String& pattern)
{
    const auto windows = getTopLevelWindows();
    if (windows.isEmpty())
        return nullptr;

    if (pattern.isEmpty())
        return windows.getFirst();

    for (auto* window : windows)
        if (windowHasId (*window, pattern))
            return window;

    return nullptr;
}

namespace
{
    /** The matches among the visible components below a root that shows: such a component shows exactly
        when it and every component between it and the root are visible. */
    int countVisibleMatches (const juce::Component& root, const juce::String& pattern)
    {
        int count = 0;
        for (auto* child : root.getChildren())
        {
            // Nothing inside a hidden component shows either.
            if (child == nullptr || ! child->isVisible())
                continue;
            if (componentHasId (*child, pattern))
                ++count;
            count += countVisibleMatches (*child, pattern);
        }
        return count;
    }
} // namespace

int ComponentSearch::countChildComponents (const juce::Component& root, const juce::String& pattern)
{
    // Whether a window shows is a question to the display server; it is asked once for the root, not
    // again through the parents of every component below it.
    if (! root.isShowing())
        return 0;
    return countVisibleMatches (root, pattern);
}

void ComponentSearch::setTestId (juce::Component& component, const juce::String& id)
{
    component.getProperties().set (testIdProperty, id);
}

void ComponentSearch::setWindowId (juce::TopLevelWindow& window, const juce::String& id)
{
    window.getProperties().set (windowIdProperty, id);
}

} // namespace trelvane::e2e
