#pragma once

#include <trelvane/SafeFile.h>
#include <trelvane/ValueTreeProperty.h>

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>

namespace trelvane::analytics
{

/** The user's answer to the analytics question, kept in the child "UserPreferences" of a shared
    value tree, and the file that carries it from run to run.

    A cheap handle: every handle over the same tree sees the same consent, and a change made
    through any of them reaches the listeners of all of them. Each handle keeps its own listeners,
    so copies and moved-to handles start with none; assignment is deleted because a handle's
    registration with the tree is fixed when it is made.

    Lives on the message thread with its tree; destroyed by its owner, never from inside one of
    its own listener calls. */
class Model
{
public:
    enum class Consent : std::int32_t
    {
        notAsked = 0,
        granted = 1,
        declined = 2,
    };

    /** Told on the message thread, synchronously, after the consent changed. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** The handle on which this listener is registered. */
        virtual void consentChanged (Model& model) = 0;
    };

    /** Adds "UserPreferences" to the tree when it lacks one (without undo). The tree must be
        valid: throws std::invalid_argument otherwise. */
    explicit Model (juce::ValueTree tree);

    Model (const Model& other);
    Model (Model&& other);
    Model& operator= (const Model&) = delete;
    Model& operator= (Model&&) = delete;
    ~Model();

    /** Declined whenever "--bypass-analytics" is among the program's arguments, whatever is
        stored; otherwise what the tree holds (not asked when nothing is stored). */
    Consent getConsent() const;

    /** Stores the answer (without undo); the tree then tells every handle. */
    void setConsent (Consent consent);

    /** Listeners are not owned and are called newest first; adding one twice has no effect, and a
        listener may remove itself or another during a call. */
    void addListener (Listener& listener) const;
    void removeListener (Listener& listener) const;

    /** Replaces the file's contents with the tree as the framework's value tree XML (CRLF line
        ends). A stored "not asked" is left out, so that it reads back as not asked rather than
        as the text "undefined". A failed write is ignored: the consent stays in memory. */
    void writeTo (const juce::File& file) const;
    /** The same through the file's owner, which keeps a file it refused aside first and logs a
        failed write. */
    void writeTo (SafeFile& file) const;

    /** Merges the XML value tree in the file into this handle's tree (see shallowCopy). Nothing
        happens when the file does not exist; text that does not parse changes no child. When
        the consent differs afterwards, this handle's listeners are told once more on top of
        the tree's own notification to every handle. A file the reader refuses counts as missing.
        A consent that is neither granted ("1", "true", "yes") nor declined ("0", "false", "no")
        counts as not asked, and the file as one to keep aside. */
    void readFrom (const juce::File& file);
    void readFrom (SafeFile& file);

    /** Far above the few hundred bytes of the file. */
    static constexpr size_t maximumFileSize = 1024 * 1024;

private:
    void notifyListeners();

    juce::ValueTree tree;
    trelvane::ValueTreeProperty<Consent> consentProperty;
    mutable juce::ListenerList<Listener> listeners;
};

/** True when "--test-analytics" is among the program's arguments. */
bool isTestRun();

/** Analytics sends nothing in a test run or without granted consent. */
bool shouldBeSuspended (const Model& model);

/** Merges source into destination: each child of the source, in order, is merged into the
    destination's first child of the same type (created without undo when missing); then the
    destination's properties are made equal to the source's, so properties the source lacks are
    removed (all of them when the source is invalid). Children the source lacks stay. The
    destination must be valid: throws std::invalid_argument otherwise. */
void shallowCopy (const juce::ValueTree& source, juce::ValueTree& destination);

} // namespace trelvane::analytics

/** Not asked is the undefined value, granted and declined are booleans. Reading back takes true, the
    number 1 and the texts "1", "true" and "yes" as granted, false, 0, "0", "false" and "no" as
    declined (texts in any case, surrounded by blanks or not), and anything else, a corrupt file's
    "9" included, as not asked: only a real answer lets data leave. */
template <>
struct juce::VariantConverter<trelvane::analytics::Model::Consent>
{
    using Consent = trelvane::analytics::Model::Consent;

    static Consent fromVar (const juce::var& value)
    {
        if (value.isBool())
            return static_cast<bool> (value) ? Consent::granted : Consent::declined;

        if (value.isInt() || value.isInt64() || value.isDouble())
        {
            const auto number = static_cast<double> (value);
            return number == 1.0 ? Consent::granted : number == 0.0 ? Consent::declined : Consent::notAsked;
        }

        if (value.isString())
        {
            const auto text = value.toString().trim().toLowerCase();
            if (text == "1" || text == "true" || text == "yes")
                return Consent::granted;
            if (text == "0" || text == "false" || text == "no")
                return Consent::declined;
        }

        return Consent::notAsked;
    }

    static juce::var toVar (const Consent& consent)
    {
        switch (consent)
        {
        case Consent::notAsked:
            return juce::var::undefined();
        case Consent::granted:
            return true;
        case Consent::declined:
            return false;
        }

        // A number outside the enumeration stores nothing meaningful.
        return {};
    }
};
