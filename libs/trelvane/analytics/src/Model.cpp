/*
 * Holds the user's analytics consent as a property of a UserPreferences child inside a ValueTree
 * the caller supplies, and tells listeners when that answer changes. readFrom merges a saved XML
 * tree into the live one and notifies only if the effective consent moved. Command-line flags
 * override the stored answer or suspend analytics altogether.
 */
#include "trelvane/analytics/Model.h"

#include <trelvane/CommandLine.h>
#include <utils/FrameworkListeners.h>

#include <stdexcept>

namespace trelvane::analytics
{

namespace
{

    const juce::Identifier userPreferencesType { "UserPreferences" };
    const juce::Identifier consentPropertyName { "userConsentsToAnalytics" };

    juce::ValueTree checkedTree (juce::ValueTree tree)
    {
        // Throwing here keeps the member initialisers below from working on an invalid tree.
        if (! tree.isValid())
            throw std::invalid_argument ("the analytics consent needs a valid tree to live in");

        return tree;
    }

    // The framework writes an undefined value as the text "undefined", which would read back as a
    // refusal; leaving it out lets a stored "not asked" come back as not asked.
    void removeUndefinedProperties (juce::ValueTree tree)
    {
        // Counts down so that removing a property does not shift the indices still to be visited.
        for (auto i = tree.getNumProperties(); --i >= 0;)
        {
            const auto name = tree.getPropertyName (i);

            if (tree[name].isUndefined())
                tree.removeProperty (name, nullptr);
        }

        for (auto child : tree)
            removeUndefinedProperties (child);
    }

} // namespace

// getOrCreateChildWithName adds a UserPreferences child to the supplied tree when it has none, so
// building a Model can change that tree.
Model::Model (juce::ValueTree treeToUse)
    : tree (checkedTree (std::move (treeToUse)))
    , consentProperty (tree.getOrCreateChildWithName (userPreferencesType, nullptr), consentPropertyName)
{
    consentProperty.onChange = [this] { notifyListeners(); };
}

// ValueTree copies share one set of data, so both models see the same consent; listeners are not
// copied.
Model::Model (const Model& other)
    : Model (other.tree)
{
}

// The source keeps its tree and its listeners: its registration cannot be handed over.
Model::Model (Model&& other)
    : Model (other.tree)
{
}

Model::~Model() = default;

Model::Consent Model::getConsent() const
{
    // The flag wins over the stored answer without changing it; setConsent still stores what it is
    // given.
    if (commandLineHasArgument ("--bypass-analytics"))
        return Consent::declined;

    return consentProperty.get();
}

void Model::setConsent (Consent consent)
{
    consentProperty.set (consent);
}

void Model::addListener (Listener& listener) const
{
    listeners.add (&listener);
}

void Model::removeListener (Listener& listener) const
{
    listeners.remove (&listener);
}

void Model::writeTo (const juce::File& file) const
{
    SafeFile safeFile (file, maximumFileSize);
    writeTo (safeFile);
}

void Model::writeTo (SafeFile& file) const
{
    const auto copy = tree.createCopy();
    removeUndefinedProperties (copy);

    if (const auto xml = copy.createXml())
        file.write (xml->toString());
}

void Model::readFrom (const juce::File& file)
{
    SafeFile safeFile (file, maximumFileSize);
    readFrom (safeFile);
}

void Model::readFrom (SafeFile& file)
{
    const auto xml = file.readXml();
    if (xml == nullptr)
        return;

    auto read = juce::ValueTree::fromXml (*xml);
    if (! read.isValid())
        return;

    // Only the two answers we write count; anything else is not one and reads as not asked.
    if (auto preferences = read.getChildWithName (userPreferencesType); preferences.hasProperty (consentPropertyName))
    {
        const auto text = preferences[consentPropertyName].toString().trim().toLowerCase();
        // The text is trimmed and lower-cased first, so " Yes " reads as granted and "0" as
        // declined, while "maybe" is reported on the file and dropped, which leaves not asked.
        if (text == "1" || text == "true" || text == "yes")
            preferences.setProperty (consentPropertyName, true, nullptr);
        else if (text == "0" || text == "false" || text == "no")
            preferences.setProperty (consentPropertyName, false, nullptr);
        else
        {
            file.markRefused ("its consent " + text.quoted() + " is neither granted nor declined");
            preferences.removeProperty (consentPropertyName, nullptr);
        }
    }

    const auto consentBefore = getConsent();
    // copyPropertiesFrom also removes properties the source lacks, so a saved UserPreferences with
    // no consent clears the live answer.
    shallowCopy (read, tree);

    if (getConsent() != consentBefore)
        notifyListeners();
}

void Model::notifyListeners()
{
    utils::callFrameworkListeners (listeners, [this] (Listener& listener) { listener.consentChanged (*this); });
}

bool isTestRun()
{
    return commandLineHasArgument ("--test-analytics");
}

bool shouldBeSuspended (const Model& model)
{
    // Suspended in a test run and whenever consent is anything but granted, including not yet
    // asked.
    return isTestRun() || model.getConsent() != Model::Consent::granted;
}

void shallowCopy (const juce::ValueTree& source, juce::ValueTree& destination)
{
    if (! destination.isValid())
        throw std::invalid_argument ("shallowCopy needs a valid destination tree");

    for (const auto& sourceChild : source)
    {
        // Children are matched by type, so several source children of one type all merge into the
        // first destination child of that type.
        auto destinationChild = destination.getOrCreateChildWithName (sourceChild.getType(), nullptr);
        shallowCopy (sourceChild, destinationChild);
    }

    destination.copyPropertiesFrom (source, nullptr);
}

} // namespace trelvane::analytics
