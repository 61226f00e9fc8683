// JSON documents from hostile text. The input is the text. A parse never brings the process down, a
// failed one keeps the earlier root, and an array or object that parsed is written in both text forms,
// each of which parses again.
#include <trelvane/JsonDocument.h>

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

    trelvane::JsonDocument document (juce::String ("{\"earlier\": 1}"));
    const auto earlier = document.getDocumentElement();

    if (document.parse (block).failed())
    {
        require (document.getDocumentElement() == earlier);
        return 0;
    }

    // Empty text parses to void, whose text form is no document.
    if (! document.getDocumentElement().isValid())
        return 0;

    for (const auto allOnOneLine : { true, false })
        require (trelvane::JsonDocument (document.toString (allOnOneLine)).parsedCorrectly());

    return 0;
}
