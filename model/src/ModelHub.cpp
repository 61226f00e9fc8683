// The hub that serves one tree's handles in the order they joined, and tells the meters' listeners
// of new levels without waking every handle.

#include "ModelHub.h"

#include <utils/FrameworkListeners.h>

#include <algorithm>

namespace kalmora
{

Model::Hub::Hub (juce::ValueTree treeToServe)
    : root (std::move (treeToServe))
{
    root.addListener (this);
}

Model::Hub::~Hub()
{
    root.removeListener (this);
}

void Model::Hub::leave (Model& handle)
{
    const auto found = std::find (handles.begin(), handles.end(), &handle);

    if (found == handles.end())
        return;

    const auto position = static_cast<std::size_t> (found - handles.begin());
    handles.erase (found);

    for (auto* pass = passes; pass != nullptr; pass = pass->outer)
    {
        if (pass->next > 0 && position == pass->next - 1)
            pass->servedHandleLeft = true;

        if (position < pass->next)
            --pass->next;

        if (position < pass->end)
            --pass->end;
    }
}

template <typename Function>
void Model::Hub::serve (Function&& function)
{
    const auto keepAlive = shared_from_this();

    // Handles that join during the announcement are not served for it.
    Pass pass;
    pass.end = handles.size();
    pass.outer = passes;
    passes = &pass;

    struct Pop
    {
        Hub& hub;
        Pass& pass;
        ~Pop() { hub.passes = pass.outer; }
    } pop { *this, pass };

    while (pass.next < pass.end)
    {
        auto* handle = handles[pass.next++];
        pass.servedHandleLeft = false;
        function (*handle);
    }
}

void Model::Hub::valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property)
{
    // Meter levels change sixty times a second: only the meters hear of them, never every handle.
    if (property == meterTreeConstant::levels)
    {
        const auto role = node.hasType (meterTreeConstant::meterTreeType)
                              ? MixerChannelRole::fromIndex (static_cast<int> (node[multiTreeConstant::index]))
                              : std::nullopt;
        if (role.has_value())
            announceMeterLevels (*role);
        return;
    }
    serve ([&] (Model& handle) { handle.valueTreePropertyChanged (node, property); });
}

void Model::Hub::announceMeterLevels (MixerChannelRole role)
{
    utils::callFrameworkListeners (meterLevelsListeners,
                                   [role] (MeterLevelsListener& listener) { listener.modelMeterLevelsChanged (role); });
}

void Model::Hub::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    serve ([&] (Model& handle) { handle.valueTreeChildAdded (parent, child); });
}

void Model::Hub::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int formerIndex)
{
    serve ([&] (Model& handle) { handle.valueTreeChildRemoved (parent, child, formerIndex); });
}

} // namespace kalmora
