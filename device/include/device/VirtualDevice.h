#pragma once

#include <ada/Device.h>
#include <utils/TaskSequencer.h>

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <string>

namespace kalmora
{

/** A Kalmora made in software, for automation: it is plugged in and out through
    ada::Ada::addVirtualDevice and removeVirtualDevice and reached through the handles discovery
    makes. It answers its product id and its serial number; every other operation answers
    ada::NotImplemented.

    Made on the message thread; once added, the device library owns it and destroys it when it is
    removed or when the library ends. Its operations run on its own task thread. */
class VirtualDevice : public ada::Device::Implementation
{
public:
    struct Options
    {
        std::uint32_t productId = 0;
        std::optional<bool> headphonesMuted;
    };

    /** Every virtual device's serial number starts with this. */
    static const juce::String serialNumberPrefix;

    explicit VirtualDevice (Options options);
    ~VirtualDevice() override;

    /** The prefix followed by a new UUID, fixed at construction. */
    const juce::String& getSerialNumberText() const noexcept { return m_serialNumber; }

    const Options& getOptions() const noexcept { return m_options; }

    const utils::TaskSequencer& getTaskSequencer() const override { return m_taskSequencer; }

    ada::Result<unsigned int> getProductId() const override;
    ada::Result<std::string> getSerialNumber() const override;

private:
    Options m_options;
    juce::String m_serialNumber;

    // Last, so that it goes first: its thread is joined and queued calls dropped before the
    // members they read.
    utils::TaskSequencer m_taskSequencer;
};

} // namespace kalmora
