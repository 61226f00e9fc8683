// Enhance preset files from a hostile disk. The input is the file's bytes; the first byte chooses which
// of the four presets reads them. They go the way the product loads a preset file: the structure check
// first, and only bytes that pass it reach the framework's tree reader. A file that was taken holds the
// preset's own index, every value reads, and what the preset then writes passes the check again.
#include <enhance/EnhancePresetModel.h>
#include <enhance/mediation/EnhancePresetFile.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{

void require (bool condition)
{
    if (! condition)
        std::abort();
}

class SilentLogger final : public juce::Logger
{
    void logMessage (const juce::String&) override {}
};

SilentLogger silentLogger;

} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    juce::Logger::setCurrentLogger (&silentLogger);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;

    const auto presetIndex = static_cast<int> (data[0] % kalmora::enhance::getPresets().size());
    juce::ValueTree tree (kalmora::enhancePresetTreeConstant::enhancePresetTreeType);
    tree.setProperty (kalmora::multiTreeConstant::index, presetIndex, nullptr);
    kalmora::EnhancePresetModel preset (tree);

    const juce::MemoryBlock bytes (data + 1, size - 1);
    if (kalmora::enhance::checkPresetFile (bytes, preset))
        return 0;

    juce::MemoryInputStream stream (bytes, false);
    preset.readFrom (stream);

    require (preset.getIndex() == presetIndex);
    (void)preset.getName();
    (void)preset.getCompressionAmount();
    for (const auto band : kalmora::EnhancePresetModel::getEqBands())
        (void)preset.getEqBandLevel (band);
    (void)preset.getRumbleReduction();
    (void)preset.hasDefaultSettings();

    juce::MemoryOutputStream written;
    preset.writeTo (written);
    require (! kalmora::enhance::checkPresetFile (written.getMemoryBlock(), preset).has_value());
    return 0;
}
