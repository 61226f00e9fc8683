// The metadata parser on hostile input. The first byte chooses the entry: 0 decodes the stored form
// (Base64 of a zlib stream), anything else parses the rest as JSON text. Every parsed document is then
// turned into a member directory and every member's element ranges are walked.
#include <apx/Metadata.h>
#include <apx/appspace/MembersAccess.h>
#include <apx/appspace/MetadataParser.h>

#include <utils/IndexArithmetic.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;

    const auto* text = reinterpret_cast<const char*> (data + 1);
    const auto metadata = data[0] == 0 ? apx::metadata::getMetadata (0, juce::MemoryBlock (text, size - 1))
                                       : apx::metadata::parseJson (text, size - 1);
    if (! metadata)
        return 0;

    const apx::appspace::MetadataParser parser (*metadata);
    const apx::appspace::MembersAccess members (parser);
    const auto appSpace = members.getAppSpaceRange();

    for (const auto& name : members.getMemberNames())
    {
        const auto member = *members.getMember (name);
        if (member.range.getEnd() > appSpace.getEnd() || appSpace.getEnd() > apx::appspace::limits::maxAppSpaceSize)
            __builtin_trap();

        for (const auto& index : utils::generateAllIndices (member.shapeOrSingle()))
            if (const auto range = member.getRangeForIndex (index); range && ! member.range.contains (*range))
                __builtin_trap();
    }

    (void)members.getParameterBuffer();
    (void)parser.getSaveToFlashDeferredNotification();
    (void)apx::metadata::getInputChannels (*metadata);
    (void)apx::metadata::getMixes (*metadata);
    (void)apx::metadata::getClocks (*metadata);
    return 0;
}
