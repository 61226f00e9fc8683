// "App_Env" segments from a hostile device. The input is the segment's bytes. Whatever they hold, the
// variables read from them are valid pairs, and the image written from them reads back the same.
#include <apx/AppEnvironment.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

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
    const auto* first = reinterpret_cast<const std::byte*> (data);
    const auto variables = apx::EnvironmentVariables::deserialise (std::vector<std::byte> (first, first + size));

    const auto all = variables.getAll();
    require (all.size() == variables.size());
    for (const auto& [key, value] : all)
        require (apx::isValidKey (key) && apx::isValidValue (value) && variables.get (key) == value);

    const auto image = variables.serialise();
    require (! image.empty() && image.back() == std::byte { 0 });
    require (apx::EnvironmentVariables::deserialise (image) == variables);
    return 0;
}
