/*
 * Keeps the device's app environment as key=value lines, stored as zero-terminated text in the
 * appEnv NVM segment. EnvironmentVariables parses and prints that text and checks each key and
 * value on set. AppEnvironment wraps it in read-modify-write calls: every get, set, clear and
 * getAll downloads and parses the whole segment first, and set and clear then upload the whole
 * re-serialised text.
 */
#include <apx/AppEnvironment.h>

#include <apx/FirmwareSegments.h>

#include <algorithm>
#include <string_view>

namespace apx
{

namespace
{
    const std::string serialKey = "serial_str";
}

bool isValidKey (const std::string& key)
{
    // A key may not be empty or hold a tab, newline, space or '='; on parsing, the first '='
    // splits key from value and a newline ends the line.
    return ! key.empty() && key.find_first_of (std::string_view ("\t\n =")) == std::string::npos;
}

bool isValidValue (const std::string& value)
{
    // A value may hold '=' because only the first one on a line splits, but it may not be empty or
    // hold a newline.
    return ! value.empty() && value.find ('\n') == std::string::npos;
}

// Orders serial_str before every other key and the rest by std::string comparison; for example b,
// serial_str, a sort as serial_str, a, b.
bool EnvironmentVariables::KeyCompare::operator() (const std::string& a, const std::string& b) const
{
    const bool aIsSerial = a == serialKey;
    const bool bIsSerial = b == serialKey;
    if (aIsSerial || bIsSerial)
        return aIsSerial && ! bIsSerial;
    return a < b;
}

EnvironmentVariables EnvironmentVariables::deserialise (const std::vector<std::byte>& bytes)
{
    // The text stops at the first zero byte, or at the end of the buffer when there is none, so
    // anything after the terminator is ignored.
    const auto end = std::find (bytes.begin(), bytes.end(), std::byte { 0 });
    const std::string text (reinterpret_cast<const char*> (bytes.data()),
                            static_cast<std::size_t> (end - bytes.begin()));

    EnvironmentVariables result;
    std::size_t position = 0;
    // The <= makes text that ends in a newline yield one last, empty line; set rejects that line,
    // as it rejects every line whose key or value is empty or invalid.
    while (position <= text.size())
    {
        // A line ends at LF, CR LF or a lone CR.
        const auto lineEnd = text.find_first_of ("\r\n", position);
        const auto line = text.substr (position, lineEnd == std::string::npos ? std::string::npos : lineEnd - position);

        const auto equals = line.find ('=');
        // A line without '=' becomes a key with an empty value, which set refuses. Results are
        // discarded, so invalid lines are dropped instead of failing the parse.
        if (equals == std::string::npos)
            (void)result.set (line, {});
        else
            (void)result.set (line.substr (0, equals), line.substr (equals + 1));

        if (lineEnd == std::string::npos)
            break;
        position = lineEnd + 1;
        // Skips the LF of a CR LF pair so that it does not produce an extra empty line.
        if (text[lineEnd] == '\r' && position < text.size() && text[position] == '\n')
            ++position;
    }
    return result;
}

std::vector<std::byte> EnvironmentVariables::serialise() const
{
    std::string text;
    for (const auto& [key, value] : variables)
        text += key + "=" + value + "\n";

    // The one extra zero byte terminates the text, which is where deserialise stops reading.
    std::vector<std::byte> bytes (text.size() + 1, std::byte { 0 });
    std::transform (text.begin(), text.end(), bytes.begin(), [] (char c) { return static_cast<std::byte> (c); });
    return bytes;
}

ada::Result<void> EnvironmentVariables::set (const std::string& key, const std::string& value)
{
    if (! isValidKey (key))
        return ada::result::error ("invalid key");
    if (! isValidValue (value))
        return ada::result::error ("invalid value");

    // A key already present keeps its position and takes the new value.
    variables.insert_or_assign (key, value);
    return {};
}

std::optional<std::string> EnvironmentVariables::get (const std::string& key) const
{
    if (const auto found = variables.find (key); found != variables.end())
        return found->second;
    return std::nullopt;
}

std::map<std::string, std::string> EnvironmentVariables::getAll() const
{
    return { variables.begin(), variables.end() };
}

ada::Result<void> EnvironmentVariables::clear (const std::string& key)
{
    // Erasing a key that is not there is not an error.
    variables.erase (key);
    return {};
}

AppEnvironment::AppEnvironment (Pal::Device& d)
    : device (d)
{
}

ada::Result<EnvironmentVariables> AppEnvironment::read() const
{
    // A download failure is passed through unchanged, and nothing is parsed.
    auto bytes = downloadNvmSegment (device, firmwareSegments::appEnv);
    if (! bytes)
        return std::unexpected (bytes.error());
    return EnvironmentVariables::deserialise (*bytes);
}

ada::Result<void> AppEnvironment::write (const EnvironmentVariables& variables) const
{
    return updateNvmSegment (device, variables.serialise(), firmwareSegments::appEnv);
}

ada::Result<std::optional<std::string>> AppEnvironment::get (const std::string& key) const
{
    auto variables = read();
    if (! variables)
        return std::unexpected (variables.error());
    return variables->get (key);
}

ada::Result<void> AppEnvironment::set (const std::string& key, const std::string& value) const
{
    auto variables = read();
    if (! variables)
        return std::unexpected (variables.error());
    // A refused key or value returns before any write, so the segment stays as it was.
    if (auto changed = variables->set (key, value); ! changed)
        return changed;
    return write (*variables);
}

ada::Result<void> AppEnvironment::clear (const std::string& key) const
{
    auto variables = read();
    if (! variables)
        return std::unexpected (variables.error());
    (void)variables->clear (key);
    // The segment is written back even when the key was absent.
    return write (*variables);
}

ada::Result<std::map<std::string, std::string>> AppEnvironment::getAll() const
{
    auto variables = read();
    if (! variables)
        return std::unexpected (variables.error());
    return variables->getAll();
}

} // namespace apx
