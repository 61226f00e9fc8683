// Release feeds from a hostile server. The input is the downloaded body as text. The newest release
// found is one the feed lists, its version reads back from the text the feed gives for it.
#include <updater/ReleaseFeed.h>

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const juce::MemoryBlock block (data, size);
    const auto release = autoUpdate::findNewestRelease (block.toString());

    if (! release)
    {
        require (release.error().isNotEmpty());
        return 0;
    }

    const auto version = autoUpdate::parseVersion (release->text);
    require (version.has_value() && *version == release->version);
    return 0;
}
