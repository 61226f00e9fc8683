/*
 * Renders a member table as a JSON metadata document and as the stored form: that JSON compressed
 * with zlib and Base64-encoded. metadataJson builds nested juce DynamicObjects and serialises
 * them: the message enum, each struct type, an APP_SPACE struct holding the members and the
 * parameter-buffer entry, and a device description. encodeStoredMetadata can inject a chosen fault
 * at the JSON, zlib or Base64 stage. writeDocuments writes the plain JSON and an unfaulted stored
 * form for both models into a folder.
 */
#include "kalmora-emulator/app-space/MetadataDocument.h"

#include <juce_core/juce_core.h>

#include <fstream>
#include <stdexcept>

namespace kalmora::emulator::appspace
{

namespace
{

    // Lists the dimensions as ints for the "array-shape" entry.
    juce::var shapeVar (const std::vector<std::uint32_t>& shape)
    {
        juce::Array<juce::var> dims;
        for (auto d : shape)
            dims.add (static_cast<int> (d));
        return dims;
    }

    // Describes each field by type, offset and byte size (element count × primitive width), with
    // "array-shape" only for array fields. Fields are keyed by name under "members".
    juce::var structVar (const StructType& type)
    {
        auto fields = juce::DynamicObject::Ptr (new juce::DynamicObject());
        for (const auto& field : type.fields)
        {
            auto f = juce::DynamicObject::Ptr (new juce::DynamicObject());
            f->setProperty ("type", juce::String (std::string (primitiveName (field.type))));
            if (! field.shape.empty())
                f->setProperty ("array-shape", shapeVar (field.shape));
            f->setProperty ("offset", static_cast<int> (field.offset));
            f->setProperty ("size", static_cast<int> (field.elementCount() * primitiveSize (field.type)));
            fields->setProperty (juce::Identifier (field.name), f.get());
        }
        auto s = juce::DynamicObject::Ptr (new juce::DynamicObject());
        s->setProperty ("members", fields.get());
        return s.get();
    }

    // Optional keys are written only when they differ from the defaults: notify-device unless
    // none, notify-client unless 0, set-via-parameter-buffer only when true, and range only when
    // present. initialValue, initialBytes and indexSelectsBit are not exported.
    juce::var memberVar (const Member& member)
    {
        auto m = juce::DynamicObject::Ptr (new juce::DynamicObject());
        m->setProperty ("type", juce::String (member.typeName));
        m->setProperty ("offset", static_cast<int> (member.offset));
        m->setProperty ("size", static_cast<int> (member.size));
        if (! member.shape.empty())
            m->setProperty ("array-shape", shapeVar (member.shape));
        if (member.notifyDevice != message::none)
            m->setProperty ("notify-device", static_cast<juce::int64> (member.notifyDevice));
        if (member.notifyClient != 0)
            m->setProperty ("notify-client", static_cast<juce::int64> (member.notifyClient));
        if (member.setViaParameterBuffer)
            m->setProperty ("set-via-parameter-buffer", true);
        if (member.range)
        {
            auto r = juce::DynamicObject::Ptr (new juce::DynamicObject());
            r->setProperty ("min", static_cast<juce::int64> (member.range->first));
            r->setProperty ("max", static_cast<juce::int64> (member.range->second));
            m->setProperty ("range", r.get());
        }
        // access-policy is written for every member, unlike the optional keys above.
        m->setProperty ("access-policy", member.access == Access::readOnly ? "read-only" : "read-write");
        return m.get();
    }

    // Compresses at level 9 into a memory block.
    juce::MemoryBlock zlibStream (std::string_view text)
    {
        juce::MemoryOutputStream compressed;
        {
            // windowBits 0 gives the zlib (RFC 1950) format rather than gzip.
            juce::GZIPCompressorOutputStream zlib (compressed, 9, 0);
            zlib.write (text.data(), text.size());
            zlib.flush();
        }
        // The inner scope destroys the compressor before the output block is read.
        return compressed.getMemoryBlock();
    }

} // namespace

std::string metadataJson (const MemberTable& table, const DocumentOptions& options)
{
    auto enumerators = juce::DynamicObject::Ptr (new juce::DynamicObject());
    for (const auto& m : table.messages())
        enumerators->setProperty (juce::Identifier (m.name), static_cast<juce::int64> (m.value));
    auto messageEnum = juce::DynamicObject::Ptr (new juce::DynamicObject());
    messageEnum->setProperty ("type", "uint32");
    messageEnum->setProperty ("enumerators", enumerators.get());
    auto enums = juce::DynamicObject::Ptr (new juce::DynamicObject());
    // The enum is keyed by messageEnumName and declared as uint32; its enumerators carry the
    // table's message values.
    enums->setProperty (juce::Identifier (juce::String (std::string (messageEnumName))), messageEnum.get());

    auto members = juce::DynamicObject::Ptr (new juce::DynamicObject());
    for (const auto& member : table.members())
        members->setProperty (juce::Identifier (member.name), memberVar (member));
    auto appSpace = juce::DynamicObject::Ptr (new juce::DynamicObject());
    appSpace->setProperty ("members", members.get());
    // The parameter buffer can be JSON null, point at the real index and value member names, or
    // point at "noSuchIndex" and "noSuchValue", names that forModel does not define.
    if (options.parameterBuffer == ParameterBufferEntry::null)
    {
        appSpace->setProperty ("parameter-buffer", juce::var());
    }
    else
    {
        const bool named = options.parameterBuffer == ParameterBufferEntry::named;
        auto buffer = juce::DynamicObject::Ptr (new juce::DynamicObject());
        buffer->setProperty ("index", named ? juce::String (std::string (parameterIndexMember)) : "noSuchIndex");
        buffer->setProperty ("value", named ? juce::String (std::string (parameterValueMember)) : "noSuchValue");
        appSpace->setProperty ("parameter-buffer", buffer.get());
    }

    auto structs = juce::DynamicObject::Ptr (new juce::DynamicObject());
    for (const auto& type : table.structs())
        structs->setProperty (juce::Identifier (type.name), structVar (type));
    // APP_SPACE sits in the same object as the named struct types, added after them.
    structs->setProperty ("APP_SPACE", appSpace.get());

    auto description = juce::DynamicObject::Ptr (new juce::DynamicObject());
    description->setProperty ("product-name", juce::String (table.productName()));

    auto document = juce::DynamicObject::Ptr (new juce::DynamicObject());
    document->setProperty ("enums", enums.get());
    document->setProperty ("structs", structs.get());
    document->setProperty (deviceSectionKey, description.get());
    // The second argument to toString makes juce write the JSON on a single line.
    return juce::JSON::toString (document.get(), true).toStdString();
}

std::string encodeStoredMetadata (std::string_view json, MetadataFault fault)
{
    std::string text (json);
    if (fault == MetadataFault::badJson)
        text.erase (text.find_last_of ('}'));

    auto stream = zlibStream (text);
    auto* bytes = static_cast<std::uint8_t*> (stream.getData());
    if (fault == MetadataFault::corruptZlib)
        bytes[2] |= 0x06; // BTYPE 11 of the first block after the two header bytes: reserved
    if (fault == MetadataFault::truncatedZlib)
        stream.setSize (stream.getSize() / 2);

    auto stored = juce::Base64::toBase64 (stream.getData(), stream.getSize()).toStdString();
    if (fault == MetadataFault::corruptBase64)
        stored[stored.size() / 2] = '*';
    // The limit applies to the final Base64 text, after any fault.
    if (stored.size() > 0xFFFF)
        throw std::length_error ("stored metadata exceeds 65535 bytes");
    return stored;
}

void writeDocuments (const std::filesystem::path& folder)
{
    std::filesystem::create_directories (folder);
    for (auto model : { Model::One, Model::Two })
    {
        // Each model's JSON is written as-is and as an unfaulted stored form, named kalmora-one or
        // kalmora-two with .json and .b64 extensions.
        const auto json = metadataJson (MemberTable::forModel (model));
        const std::string stem = model == Model::One ? "kalmora-one" : "kalmora-two";
        const std::pair<std::string, std::string> files[] = { { ".json", json },
                                                              { ".b64", encodeStoredMetadata (json) } };
        for (const auto& [extension, content] : files)
        {
            // Binary mode with truncation replaces any earlier file byte for byte.
            std::ofstream out (folder / (stem + extension), std::ios::binary | std::ios::trunc);
            out.write (content.data(), static_cast<std::streamsize> (content.size()));
            // A failed open or write shows up in the stream state and is reported with the full
            // path.
            if (! out)
                throw std::runtime_error ("could not write " + (folder / (stem + extension)).string());
        }
    }
}

} // namespace kalmora::emulator::appspace
