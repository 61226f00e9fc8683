#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace trelvane::e2e
{

/** Answers whether a component is the one looked for. */
using ComponentMatcher = std::function<bool (const juce::Component&)>;

/** A matcher for components whose "test-id", or else component ID, matches the wildcard pattern
    and which are visible and showing. */
ComponentMatcher createComponentMatcher (const juce::String& pattern);

bool componentHasMatchingProperty (const juce::Component& component, const juce::String& pattern,
                                   const juce::Identifier& propertyName);
bool componentHasId (const juce::Component& component, const juce::String& pattern);
bool windowHasId (const juce::Component& window, const juce::String& pattern);

/** The top-level windows in the framework's order. */
juce::Array<juce::Component*> getTopLevelWindows();

juce::Array<juce::Component*> getDirectDescendantsMatching (const juce::Component& component,
                                                            const ComponentMatcher& matcher);

/** The root's matching children first, then each child's subtree depth-first; the index counts
    down as matches are passed over. The root itself is never a candidate. */
juce::Component* matchChildComponent (const juce::Component& root, const ComponentMatcher& matcher, int& index);
juce::Component* findChildComponent (const juce::Component& root, const ComponentMatcher& matcher, int index);
juce::Component* findComponent (const ComponentMatcher& matcher, int index);

/** Finds components of the live interface by identifier. Reads the component tree only, so it
    runs on the message thread. */
struct ComponentSearch
{
    /** The component at a path of identifier patterns joined by "/"; the skip index counts
        matches of the first segment. Null when any segment finds nothing, for an empty path and
        for a negative skip. */
    static juce::Component* findWithId (const juce::String& path, int skip);

    /** The first top-level window whose "window-id", or else component ID, matches; the first
        window for an empty pattern. */
    static juce::Component* findWindowWithId (const juce::String& pattern);

    /** The matching showing components below the root, at any depth. */
    static int countChildComponents (const juce::Component& root, const juce::String& pattern);

    static void setTestId (juce::Component& component, const juce::String& id);
    static void setWindowId (juce::TopLevelWindow& window, const juce::String& id);
};

} // namespace trelvane::e2e
