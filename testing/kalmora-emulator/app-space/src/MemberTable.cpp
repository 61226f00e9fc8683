/*
 * Lays out the memory map of an emulated device's app space. The map is a table of named members,
 * each with a primitive or struct type, a shape, a byte offset, a size and notification settings,
 * plus the struct types and message enumerators the members refer to. forModel packs a fixed
 * member list for one of two models in order, aligning each member. custom takes a caller-built
 * layout as given and derives its size from how far the members reach. locate turns a member name,
 * array index and optional struct field into a byte offset and primitive type, which writeValue
 * and readValue use to store and load little-endian values in a byte image.
 */
#include "kalmora-emulator/app-space/MemberTable.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace kalmora::emulator::appspace
{

namespace
{

    std::uint32_t product (const std::vector<std::uint32_t>& shape)
    {
        // Multiplies the dimensions together, starting from 1, so an empty shape (a scalar) counts
        // as one element; {2, 5} gives 10.
        return std::accumulate (shape.begin(), shape.end(), std::uint32_t { 1 }, std::multiplies<>());
    }

    // Maps a type name back to a Primitive by comparing it with primitiveName of each enumerator.
    // Struct names such as "COMPRESSOR_PARAMS" give nullopt, which is how callers tell struct
    // members from primitive ones.
    std::optional<Primitive> primitiveFromName (std::string_view name)
    {
        for (auto type : { Primitive::Bool, Primitive::Int8, Primitive::Int16, Primitive::Int32, Primitive::Uint8,
                           Primitive::Uint16, Primitive::Uint32 })
            if (primitiveName (type) == name)
                return type;
        return std::nullopt;
    }

    /** Row-major position of an index in a shape; a scalar takes {0} (or nothing). */
    std::optional<std::uint32_t> flatten (const std::vector<std::uint32_t>& shape,
                                          const std::vector<std::uint32_t>& index)
    {
        // A scalar has no dimensions, so both an empty index and the single index {0} address its
        // only element.
        if (shape.empty())
            return index.empty() || (index.size() == 1 && index[0] == 0) ? std::optional<std::uint32_t> (0)
                                                                         : std::nullopt;
        if (index.size() != shape.size())
            return std::nullopt;
        std::uint32_t flat = 0;
        for (std::size_t i = 0; i < shape.size(); ++i)
        {
            // Each coordinate must be below its own dimension, so an out-of-range column is
            // rejected instead of spilling into the next row.
            if (index[i] >= shape[i])
                return std::nullopt;
            // Horner-style accumulation: for shape {2, 5} and index {1, 3}, flat goes 0*2+1 = 1,
            // then 1*5+3 = 8.
            flat = flat * shape[i] + index[i];
        }
        return flat;
    }

    // Describes one member before layout; forModel turns it into a Member by adding an offset and
    // a size. By default a member sends no device message and no client notification, is
    // read-write and starts at zero.
    struct MemberSpec
    {
        std::string name;
        std::string typeName;
        std::vector<std::uint32_t> shape = {};
        std::uint32_t notifyDevice = message::none;
        std::uint32_t notifyClient = 0;
        bool setViaParameterBuffer = false;
        std::optional<std::pair<std::int64_t, std::int64_t>> range = {};
        Access access = Access::readWrite;
        std::int64_t initialValue = 0;
        bool indexSelectsBit = false;
        std::vector<std::uint8_t> initialBytes = {};
    };

    /** The compressor a factory-fresh unit runs on each preamp. We assume it leaves the factory with the
        first built-in preset (Radio) at its amount of 75 % for the unit's own target of -12 dBFS: on,
        threshold -18 dB, ratio 4, width 3 dB, attack 10 ms, release 30 ms, make-up +3.75 dB. Q8.24. */
    std::vector<std::uint8_t> factoryCompressors (std::uint32_t preamps)
    {
        // Scales by 2^24 and truncates toward zero: 4.0 becomes 0x04000000 and 3.75 becomes
        // 0x03C00000.
        const auto q8_24 = [] (double value) { return static_cast<std::int32_t> (value * (1 << 24)); };
        const std::int32_t fields[] { 1, q8_24 (-18.0), q8_24 (4.0), q8_24 (3.0), q8_24 (10.0), q8_24 (30.0), q8_24 (3.75) };
        std::vector<std::uint8_t> bytes;
        for (std::uint32_t preamp = 0; preamp < preamps; ++preamp)
            for (const auto field : fields)
                for (int b = 0; b < 4; ++b)
                    bytes.push_back (static_cast<std::uint8_t> (static_cast<std::uint32_t> (field) >> (8 * b)));
        return bytes;
    }

    // Builds a struct of int32 fields only, placed back to back with no padding. Each field's
    // offset is the running size, and a count above 1 makes the field a one-dimensional array.
    // FILTER_PARAMETERS gets offsets 0, 4, 8 and 12 and size 16; PEQ_COEFFS holds a single
    // 15-element field of 60 bytes.
    StructType makeStruct (std::string name, std::vector<std::pair<std::string, std::uint32_t>> int32Fields)
    {
        StructType type { std::move (name), 0, {} };
        for (auto& [fieldName, count] : int32Fields)
        {
            Field field { fieldName, Primitive::Int32, {}, type.size };
            if (count > 1)
                field.shape = { count };
            type.size += 4 * count;
            type.fields.push_back (std::move (field));
        }
        return type;
    }

} // namespace

std::string_view primitiveName (Primitive type)
{
    switch (type)
    {
    case Primitive::Bool:
        return "bool";
    case Primitive::Int8:
        return "int8";
    case Primitive::Int16:
        return "int16";
    case Primitive::Int32:
        return "int32";
    case Primitive::Uint8:
        return "uint8";
    case Primitive::Uint16:
        return "uint16";
    case Primitive::Uint32:
        return "uint32";
    }
    // Reached only for a value outside the listed enumerators. The empty name it returns matches
    // none of the names primitiveFromName compares against.
    return {};
}

// Byte width of one element. bool takes a single byte in the image.
std::uint32_t primitiveSize (Primitive type)
{
    switch (type)
    {
    case Primitive::Bool:
    case Primitive::Int8:
    case Primitive::Uint8:
        return 1;
    case Primitive::Int16:
    case Primitive::Uint16:
        return 2;
    case Primitive::Int32:
    case Primitive::Uint32:
        return 4;
    }
    // A width of 0 is returned only for a value outside the listed enumerators.
    return 0;
}

std::uint32_t Field::elementCount() const
{
    return product (shape);
}

const Field* StructType::findField (std::string_view fieldName) const
{
    // Linear search by name; with duplicate names the first one wins. The returned pointer points
    // into fields.
    const auto it = std::ranges::find (fields, fieldName, &Field::name);
    return it == fields.end() ? nullptr : &*it;
}

std::uint32_t Member::elementCount() const
{
    return product (shape);
}

std::uint32_t Member::elementSize() const
{
    // Recovers the element size from the total size. For compressorParams on the two-preamp model
    // this is 56 / 2 = 28. It relies on size equalling element size × element count, as forModel
    // sets it; custom members must keep to the same rule.
    return size / elementCount();
}

std::optional<Primitive> Member::primitive() const
{
    // nullopt here marks a struct-typed member.
    return primitiveFromName (typeName);
}

MemberTable MemberTable::forModel (Model model)
{
    // The Two model has two preamps and an extra bluetoothVolume member; mixerInputCountOf sets
    // the length of the mixer arrays.
    const bool two = model == Model::Two;
    const std::uint32_t preamps = two ? 2 : 1;
    const std::uint32_t mixerInputs = mixerInputCountOf (model);

    MemberTable table;
    table.tableModel = model;
    // The struct types must be in place before the packing loop below, which resolves member type
    // names through findStruct.
    table.structList = {
        makeStruct ("COMPRESSOR_PARAMS", { { "enable", 1 },
                                           { "threshold", 1 },
                                           { "ratio", 1 },
                                           { "width", 1 },
                                           { "attackMs", 1 },
                                           { "releaseMs", 1 },
                                           { "makeUpGain", 1 } }),
        makeStruct ("PRE_COMP_FILTER_COEFFS", { { "filterCoefficients", 10 } }),
        makeStruct ("PEQ_COEFFS", { { "filterCoefficients", 15 } }),
        makeStruct ("FILTER_PARAMETERS", { { "type", 1 }, { "frequency", 1 }, { "q", 1 }, { "gain", 1 } }),
    };
    // Name/value pairs for the message enum. They are exported into the metadata, while
    // notifyDevice on the members holds the same values.
    table.messageList = {
        { "eNO_MESSAGE", message::none },
        { "eMSG_FLASH_CTRL", message::flashCtrl },
        { "eMSG_FLASH_CTRL_DEFERRED", message::flashCtrlDeferred },
        { "eMSG_PREAMP_GAIN", message::preampGain },
        { "eMSG_INPUT_MUTE", message::inputMute },
        { "eMSG_INPUT_DSP", message::inputDsp },
        { "eMSG_PHANTOM_POWER", message::phantomPower },
        { "eMSG_AUTOGAIN", message::autoGain },
        { "eMSG_AUTOGAIN_TARGET", message::autoGainTarget },
        { "eMSG_OUTPUT_MUTE", message::outputMute },
        { "eMSG_BLUETOOTH_VOLUME", message::bluetoothVolume },
        { "eMSG_MIXER_MUTE", message::mixerMute },
        { "eMSG_COMPRESSOR", message::compressor },
        { "eMSG_PRE_COMP_FILTER", message::preCompFilter },
        { "eMSG_PEQ", message::peq },
        { "eMSG_AIR", message::air },
        { "eMSG_MSD", message::msd },
    };

    using enum Access;
    // The order of this list is the layout order, so inserting or reordering an entry shifts the
    // offset of every member after it.
    std::vector<MemberSpec> specs {
        { .name = "parameterChannel", .typeName = "int32" },
        { .name = "parameterValue", .typeName = "int32" },
        { .name = "versionStageRelease", .typeName = "uint16", .access = readOnly },
        { .name = "versionBuildNr", .typeName = "uint16", .access = readOnly },
        { .name = "bootAndJTAGMode", .typeName = "uint8", .access = readOnly, .initialValue = 0x80 },
        { .name = "enableMSD", .typeName = "bool", .notifyDevice = message::msd },
        { .name = "enablePhantomPower",
          .typeName = "uint8",
          .notifyDevice = message::phantomPower,
          .notifyClient = notification::phantomPower,
          .setViaParameterBuffer = true,
          .indexSelectsBit = true },
        { .name = "directMonitorMainOffset",
          .typeName = "uint8",
          .notifyDevice = message::outputMute,
          .notifyClient = notification::outputMutes },
        { .name = "hotTargetNegDBFS",
          .typeName = "uint8",
          .notifyDevice = message::autoGainTarget,
          .range = std::pair<std::int64_t, std::int64_t> { 0, 128 },
          .initialValue = 12 },
    };
    // bluetoothVolume is inserted before the per-preamp members, so every later offset differs
    // between the two models.
    if (two)
        specs.push_back ({ .name = "bluetoothVolume",
                           .typeName = "int8",
                           .notifyDevice = message::bluetoothVolume,
                           .notifyClient = notification::bluetoothVolume });
    // Per-preamp arrays are sized by preamps and mixer arrays by mixerInputs. filterParameters is
    // two-dimensional: preamps × 5 FILTER_PARAMETERS entries.
    const std::vector<MemberSpec> rest {
        { .name = "preampGainStage",
          .typeName = "uint8",
          .shape = { preamps },
          .notifyDevice = message::preampGain,
          .notifyClient = notification::inputs | notification::autoGain,
          .setViaParameterBuffer = true,
          .range = std::pair<std::int64_t, std::int64_t> { 0, 70 } },
        { .name = "inputMutes",
          .typeName = "bool",
          .shape = { preamps },
          .notifyDevice = message::inputMute,
          .notifyClient = notification::inputs,
          .setViaParameterBuffer = true },
        { .name = "inputDSP",
          .typeName = "bool",
          .shape = { preamps },
          .notifyDevice = message::inputDsp,
          .notifyClient = notification::inputs,
          .setViaParameterBuffer = true },
        { .name = "autogainInProgress",
          .typeName = "bool",
          .shape = { preamps },
          .notifyDevice = message::autoGain,
          .notifyClient = notification::autoGain,
          .setViaParameterBuffer = true },
        { .name = "autogainExitStatus",
          .typeName = "uint8",
          .shape = { preamps },
          .notifyClient = notification::autoGain,
          .access = readOnly },
        { .name = "enableInputAir", .typeName = "bool", .shape = { preamps }, .notifyDevice = message::air },
        { .name = "DSPPreset",
          .typeName = "uint8",
          .shape = { preamps },
          .range = std::pair<std::int64_t, std::int64_t> { 0, 3 } },
        { .name = "peqEnable", .typeName = "bool", .shape = { preamps } },
        { .name = "preCompFilterEnable", .typeName = "bool", .shape = { preamps } },
        { .name = "mixerLevels", .typeName = "int8", .shape = { mixerInputs } },
        { .name = "mixerMutes", .typeName = "bool", .shape = { mixerInputs }, .notifyDevice = message::mixerMute },
        { .name = "powerCycleCounter", .typeName = "uint32" },
        { .name = "filterParametersInitialisedMagicNumberFlag", .typeName = "uint32" },
        { .name = "compressorParams",
          .typeName = "COMPRESSOR_PARAMS",
          .shape = { preamps },
          .notifyDevice = message::compressor,
          .initialBytes = factoryCompressors (preamps) },
        { .name = "preCompFilterCoeffs",
          .typeName = "PRE_COMP_FILTER_COEFFS",
          .shape = { preamps },
          .notifyDevice = message::preCompFilter },
        { .name = "PEQCoeffs", .typeName = "PEQ_COEFFS", .shape = { preamps }, .notifyDevice = message::peq },
        { .name = "filterParameters", .typeName = "FILTER_PARAMETERS", .shape = { preamps, 5 } },
    };
    specs.insert (specs.end(), rest.begin(), rest.end());

    // Packed in table order, each member aligned to its element's primitive (4 for structs).
    std::uint32_t cursor = 0;
    for (auto& entry : specs)
    {
        const auto primitive = primitiveFromName (entry.typeName);
        const auto* structType = table.findStruct (entry.typeName);
        // A type name that is neither a primitive nor a listed struct is an error in this table
        // itself, reported as logic_error.
        if (! primitive && structType == nullptr)
            throw std::logic_error ("member of unknown type: " + entry.name);
        const std::uint32_t elementSize = primitive ? primitiveSize (*primitive) : structType->size;
        // Structs align to 4 because makeStruct builds them only from int32 fields.
        const std::uint32_t alignment = primitive ? elementSize : 4;
        // Rounds the cursor up to a multiple of the alignment: a cursor of 5 with alignment 4
        // gives (5+3)/4*4 = 8, and an aligned cursor stays where it is. For example, the first
        // members land at 0 and 4 (int32), 8 and 10 (uint16), then 12 onward (bytes).
        cursor = (cursor + alignment - 1) / alignment * alignment;

        Member member;
        member.name = entry.name;
        member.typeName = entry.typeName;
        member.shape = entry.shape;
        member.offset = cursor;
        // A scalar's empty shape has a product of 1, so its size is one element.
        member.size = elementSize * product (entry.shape);
        member.notifyDevice = entry.notifyDevice;
        member.notifyClient = entry.notifyClient;
        member.setViaParameterBuffer = entry.setViaParameterBuffer;
        member.range = entry.range;
        member.access = entry.access;
        member.indexSelectsBit = entry.indexSelectsBit;
        member.initialValue = entry.initialValue;
        member.initialBytes = entry.initialBytes;
        cursor += member.size;
        table.memberList.push_back (std::move (member));
    }
    // The table size ends at the last member's last byte, with no trailing padding.
    table.size = cursor;
    return table;
}

MemberTable MemberTable::custom (std::string productName, std::vector<Member> members,
                                 std::vector<MessageName> messages, std::vector<StructType> structs)
{
    MemberTable table;
    // The layout is taken as given: offsets and sizes are not recomputed or checked for overlap,
    // and tableModel keeps its default.
    table.customName = std::move (productName);
    table.memberList = std::move (members);
    table.messageList = std::move (messages);
    table.structList = std::move (structs);
    // Resolves a message value by enumerator name, giving nullopt when the supplied list has no
    // such name.
    const auto valueOf = [&] (std::string_view name) -> std::optional<std::uint32_t>
    {
        const auto it = std::ranges::find (table.messageList, name, &MessageName::name);
        return it == table.messageList.end() ? std::nullopt : std::optional<std::uint32_t> (it->value);
    };
    table.flashCtrlValue = valueOf ("eMSG_FLASH_CTRL");
    table.flashCtrlDeferredValue = valueOf ("eMSG_FLASH_CTRL_DEFERRED");
    // The size becomes the furthest member end: members at offset 0 (size 4) and offset 8 (size 2)
    // give 10.
    for (const auto& member : table.memberList)
        table.size = std::max (table.size, member.offset + member.size);
    return table;
}

std::string MemberTable::productName() const
{
    // A non-empty custom name wins; otherwise any model other than Two is reported as One.
    if (! customName.empty())
        return customName;
    return tableModel == Model::Two ? "Kalmora Two" : "Kalmora One";
}

const Member* MemberTable::find (std::string_view name) const
{
    // Linear search; the first member with the name wins.
    const auto it = std::ranges::find (memberList, name, &Member::name);
    return it == memberList.end() ? nullptr : &*it;
}

const StructType* MemberTable::findStruct (std::string_view name) const
{
    const auto it = std::ranges::find (structList, name, &StructType::name);
    return it == structList.end() ? nullptr : &*it;
}

const Member* MemberTable::memberForMessage (std::uint32_t value) const
{
    // message::none is the default notifyDevice of most members, so without this check it would
    // resolve to the first of them.
    if (value == message::none)
        return nullptr;
    // Returns the first member whose notifyDevice equals the value.
    const auto it = std::ranges::find (memberList, value, &Member::notifyDevice);
    return it == memberList.end() ? nullptr : &*it;
}

std::optional<Location> MemberTable::locate (std::string_view memberName, const std::vector<std::uint32_t>& index,
                                             std::string_view fieldName, std::uint32_t fieldElement) const
{
    const auto* member = find (memberName);
    if (member == nullptr)
        return std::nullopt;
    const auto flat = flatten (member->shape, index);
    if (! flat)
        return std::nullopt;
    // Byte offset of the selected array element. For filterParameters with shape {2, 5} and index
    // {1, 2}: flat is 7, the element size is 16, and the offset is member.offset + 112.
    const std::uint32_t elementOffset = member->offset + *flat * member->elementSize();

    if (const auto primitive = member->primitive())
    {
        // A primitive member has no fields, so any field name or nonzero field element is
        // rejected.
        if (! fieldName.empty() || fieldElement != 0)
            return std::nullopt;
        return Location { elementOffset, *primitive };
    }
    const auto* structType = findStruct (member->typeName);
    const auto* field = structType == nullptr ? nullptr : structType->findField (fieldName);
    // fieldElement must lie within the field's own element count; a scalar field allows only 0.
    if (field == nullptr || fieldElement >= field->elementCount())
        return std::nullopt;
    // Adds the field's offset within the struct and the element's offset within the field. Element
    // 3 of filterCoefficients in PEQCoeffs lands 0 + 3×4 = 12 bytes past the element start, as
    // Int32.
    return Location { elementOffset + field->offset + fieldElement * primitiveSize (field->type), field->type };
}

void writeValue (std::vector<std::uint8_t>& image, std::uint32_t offset, Primitive type, std::int64_t value)
{
    // Stores the value little-endian, truncated to the type's width. -1 as Int16 writes FF FF, and
    // 300 as Uint8 writes 0x2C.
    const auto width = primitiveSize (type);
    if (offset + width > image.size())
        throw std::out_of_range ("value beyond the app space");
    if (type == Primitive::Bool)
        value = value != 0 ? 1 : 0;
    const auto bits = static_cast<std::uint64_t> (value);
    for (std::uint32_t i = 0; i < width; ++i)
        image[offset + i] = static_cast<std::uint8_t> (bits >> (8 * i));
}

std::int64_t readValue (const std::vector<std::uint8_t>& image, std::uint32_t offset, Primitive type)
{
    // Assembles the bytes little-endian. The signed types are sign-extended through a narrowing
    // cast, while bool and unsigned types come back zero-extended: FF FF reads as -1 for Int16 but
    // 65535 for Uint16.
    const auto width = primitiveSize (type);
    if (offset + width > image.size())
        throw std::out_of_range ("value beyond the app space");
    std::uint64_t bits = 0;
    for (std::uint32_t i = 0; i < width; ++i)
        bits |= static_cast<std::uint64_t> (image[offset + i]) << (8 * i);
    switch (type)
    {
    case Primitive::Int8:
        return static_cast<std::int8_t> (bits);
    case Primitive::Int16:
        return static_cast<std::int16_t> (bits);
    case Primitive::Int32:
        return static_cast<std::int32_t> (bits);
    case Primitive::Bool:
    case Primitive::Uint8:
    case Primitive::Uint16:
    case Primitive::Uint32:
        break;
    }
    return static_cast<std::int64_t> (bits);
}

} // namespace kalmora::emulator::appspace
