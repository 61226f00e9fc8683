#include "EventsFileWriter.h"

#include <trelvane/SafeFile.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace trelvane::analytics::eventsFile
{

namespace
{
    // A tree of values formatted by the framework held a quit with a full queue of the heaviest
    // entries for a third of a second and more. This walks the entries twice instead, once to size
    // the buffer and once to fill it, through the same code so that the two cannot disagree.

    /** The first walk: counts bytes. */
    class Measure
    {
    public:
        void put (char) { ++size; }
        void put (std::string_view text) { size += text.size(); }
        void putEscape (std::uint16_t) { size += 6; }

        std::size_t size = 0;
    };

    /** The second walk: writes them where the first made room. */
    class Fill
    {
    public:
        explicit Fill (char* start)
            : next (start)
        {
        }

        void put (char c) { *next++ = c; }

        void put (std::string_view text)
        {
            std::memcpy (next, text.data(), text.size());
            next += text.size();
        }

        /** As the framework writes it: four lower-case hexadecimal digits. */
        void putEscape (std::uint16_t unit)
        {
            static constexpr char digits[] = "0123456789abcdef";
            next[0] = '\\';
            next[1] = 'u';
            next[2] = digits[(unit >> 12) & 0xf];
            next[3] = digits[(unit >> 8) & 0xf];
            next[4] = digits[(unit >> 4) & 0xf];
            next[5] = digits[unit & 0xf];
            next += 6;
        }

        char* next;
    };

    template <typename Out>
    void putText (Out& out, const juce::String& text)
    {
        out.put ('"');

        // Character by character as the framework reads a text: it ends at the first U+0000.
        for (auto position = text.getCharPointer();;)
        {
            const auto c = position.getAndAdvance();

            switch (c)
            {
            case 0:
                out.put ('"');
                return;
            case '"':
                out.put ("\\\"");
                break;
            case '\\':
                out.put ("\\\\");
                break;
            case '\a':
                out.put ("\\a");
                break;
            case '\b':
                out.put ("\\b");
                break;
            case '\f':
                out.put ("\\f");
                break;
            case '\t':
                out.put ("\\t");
                break;
            case '\r':
                out.put ("\\r");
                break;
            case '\n':
                out.put ("\\n");
                break;
            default:
                if (c >= 32 && c < 127)
                {
                    out.put (static_cast<char> (c));
                }
                else if (c >= 0x10000)
                {
                    // A UTF-16 pair, each half kept to 16 bits as the framework keeps it.
                    const auto above = static_cast<std::uint32_t> (c) - 0x10000;
                    out.putEscape (static_cast<std::uint16_t> (0xd800 + (above >> 10)));
                    out.putEscape (static_cast<std::uint16_t> (0xdc00 + (above & 0x3ff)));
                }
                else
                {
                    out.putEscape (static_cast<std::uint16_t> (c));
                }
                break;
            }
        }
    }

    template <typename Out>
    void putNumber (Out& out, long long number)
    {
        char digits[24];
        const auto end = std::to_chars (digits, digits + sizeof (digits), number).ptr;
        out.put (std::string_view (digits, static_cast<std::size_t> (end - digits)));
    }

    /** A list of pairs as a member of an entry: an array at the entry's members' depth. */
    template <typename Out>
    void putPairs (Out& out, const juce::StringPairArray& pairs)
    {
        if (pairs.size() == 0)
        {
            out.put ("[]");
            return;
        }

        const auto& keys = pairs.getAllKeys();
        const auto& values = pairs.getAllValues();
        out.put ("[\r\n");

        for (int i = 0; i < pairs.size(); ++i)
        {
            out.put ("        {\r\n          \"key\": ");
            putText (out, keys[i]);
            out.put (",\r\n          \"value\": ");
            putText (out, values[i]);
            out.put (i + 1 < pairs.size() ? "\r\n        },\r\n" : "\r\n        }\r\n");
        }

        out.put ("      ]");
    }

    template <typename Out>
    void putEntry (Out& out, const AnalyticsEntry& entry)
    {
        out.put ("    {\r\n      \"name\": ");
        putText (out, entry.name);
        out.put (",\r\n      \"eventType\": ");
        putNumber (out, entry.eventType);
        out.put (",\r\n      \"timestamp\": ");
        putNumber (out, static_cast<long long> (entry.timestamp));
        out.put (",\r\n      \"parameters\": ");
        putPairs (out, entry.parameters);
        out.put (",\r\n      \"userID\": ");
        putText (out, entry.userID);
        out.put (",\r\n      \"userProperties\": ");
        putPairs (out, entry.userProperties);
        out.put ("\r\n    }");
    }

    template <typename Out>
    void putDocument (Out& out, std::span<const AnalyticsEntry* const> entries)
    {
        out.put ("{\r\n  \"events\": ");

        if (entries.empty())
        {
            out.put ("[]\r\n}");
            return;
        }

        out.put ("[\r\n");

        for (std::size_t i = 0; i < entries.size(); ++i)
        {
            putEntry (out, *entries[i]);
            out.put (i + 1 < entries.size() ? ",\r\n" : "\r\n");
        }

        out.put ("  ]\r\n}");
    }
} // namespace

juce::MemoryBlock formatEntries (std::span<const AnalyticsEntry* const> entries)
{
    Measure measure;
    putDocument (measure, entries);

    // Left as allocated: every byte is written below.
    juce::MemoryBlock text (measure.size, false);
    Fill fill (static_cast<char*> (text.getData()));
    putDocument (fill, entries);
    jassert (fill.next == static_cast<char*> (text.getData()) + text.getSize());
    return text;
}

juce::Result writeEntries (std::span<const AnalyticsEntry* const> entries, const juce::File& file)
{
    const auto text = formatEntries (entries);

    // Whole or not at all; the cause goes to the log, the caller gets the usual message.
    const auto written = trelvane::writeFileAtomically (file, text);
    if (written.wasOk())
        return juce::Result::ok();

    juce::Logger::writeToLog ("ERROR: " + written.getErrorMessage());
    return juce::Result::fail ("Failed to write Json to disk at path " + file.getFullPathName());
}

} // namespace trelvane::analytics::eventsFile
