#pragma once

// The hub behind the handles of one application tree, shared by them all.

#include "model/Model.h"

#include <array>
#include <memory>
#include <vector>

namespace kalmora
{

// The handles of one tree, in the order they began listening. The hub is the tree's one listener
// and serves its handles in that order, so the order does not depend on where handles live in
// memory. It stays alive until the last handle lets go, and through any announcement it runs.
struct Model::Pass
{
    std::size_t next = 0;
    std::size_t end = 0;
    bool servedHandleLeft = false;
    Pass* outer = nullptr;
};

class Model::Hub : public juce::ValueTree::Listener, public std::enable_shared_from_this<Hub>
{
public:
    explicit Hub (juce::ValueTree treeToServe);
    ~Hub() override;

    void join (Model& handle) { handles.push_back (&handle); }
    void leave (Model& handle);

    /** The announcement under way, innermost first: the one serving the handle now being called. */
    Pass* currentPass() const noexcept { return passes; }

    /** A channel's meter levels with the text they are stored as. The text changes sixty times a
        second and every reader would parse it again: a reader of the same text takes these instead. */
    struct MeterLevelsMemo
    {
        juce::String text;
        std::vector<utils::Level> levels;
    };

    /** The memo of a channel strip role; none for a value outside the roles. */
    MeterLevelsMemo* meterLevelsMemo (MixerChannelRole role)
    {
        const auto index = static_cast<std::size_t> (static_cast<int> (role));
        return index < meterLevels.size() ? &meterLevels[index] : nullptr;
    }

    juce::ValueTree root;

private:
    template <typename Function>
    void serve (Function&& function);

    void valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property) override;
    void announceMeterLevels (MixerChannelRole role);
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int formerIndex) override;

    std::vector<Model*> handles;
    Pass* passes = nullptr;
    std::array<MeterLevelsMemo, 7> meterLevels;

public:
    juce::ListenerList<MeterLevelsListener> meterLevelsListeners;
    MeterLevelsSource* meterLevelsSource = nullptr;
    int meterLevelCollectors = 0;
};

} // namespace kalmora
