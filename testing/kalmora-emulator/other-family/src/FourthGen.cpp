/*
 * Builds the description of each fourth-generation model from a per-model Layout: layoutOf picks
 * the layout by product id, tableOf lays out the app-space members and structs, wiringOf lists the
 * sources and destinations and fills the first router buffer, and documentOf merges the app
 * space's metadata JSON with a device section. model ties these into a ModelDescription, and
 * makeUnit wraps that in a Unit. The mixer input count must agree between tableOf, through
 * mixerInputCount, and wiringOf, which numbers the inputs it feeds; both count controlled, plain,
 * S/PDIF and host inputs. An unknown product id throws from layoutOf before anything else is
 * built.
 */
#include "kalmora-emulator/other-family/FourthGen.h"

#include <kalmora-emulator/app-space/MetadataDocument.h>

#include <juce_core/juce_core.h>

#include <numeric>
#include <stdexcept>

namespace kalmora::emulator::otherfamily::fourthgen
{

namespace
{

    using appspace::Access;
    using appspace::Field;
    using appspace::Member;
    using appspace::Primitive;
    using appspace::StructType;

    /** What tells the four models apart. */
    struct Layout
    {
        // Used both as the product name and as the member table's name.
        std::string name;
        // Its stage release decides the toggle encoding through enumeratedToggles, and the whole
        // version is copied into the model description.
        FirmwareVersion firmware;
        /** Analogue inputs with controls; the first `instrumentInputs` of them have the instrument switch. */
        int controlledInputs = 2;
        int instrumentInputs = 2;
        /** A further analogue input without any controls. */
        bool plainInput = false;
        // Adds a per-input airPlus member to the table.
        bool airPlus = false;
        // Adds two S/PDIF sources that feed the mixer, two mixer inputs and an S/PDIF clock.
        bool spdif = false;
        // Adds the ESP_SPACE struct and the read-only espSpace member that holds the co-processor
        // version.
        bool coProcessor = false;
        bool encrypted = false;
        // USB sources, each feeding its own mixer input.
        int hostChannels = 2;
        /** Stereo mixes; each is a pair of mixer outputs, the "Mixer n" sources. */
        int mixes = 2;
        // Monitor outputs; the headphone and loopback pairs are added on top of these.
        int monitors = 2;
    };

    // The initialisers follow Layout's field order, so a new field must go at the end or every row
    // must change. For example the Third row reads as four controlled inputs, two of them with
    // instrument switches, S/PDIF, an encrypted boot mode, six host channels, three mixes and four
    // monitors.
    Layout layoutOf (std::uint32_t productId)
    {
        switch (productId)
        {
        case ardentis4thGenFirstProductId:
            return { "Ardentis 4th Gen First", { 2079, 0 }, 2, 1, false, true, false, false, false, 2, 3, 2 };
        case ardentis4thGenSecondProductId:
            return { "Ardentis 4th Gen Second", { 2078, 9 }, 2, 2, true, false, false, false, false, 2, 2, 2 };
        case ardentis4thGenThirdProductId:
            return { "Ardentis 4th Gen Third", { 2080, 1 }, 4, 2, false, false, true, false, true, 6, 3, 4 };
        case ardentis4thGenMultiProcessorProductId:
            return { "Ardentis 4th Gen Multi", { 2079, 0 }, 2, 2, false, false, false, true, false, 2, 2, 2 };
        default:
            throw std::invalid_argument ("no fourth-generation model has the id " + std::to_string (productId));
        }
    }

    // From stage release 2079 on, switches are stored as uint8 values; of the four layouts only
    // the Second, at 2078, keeps plain bools.
    bool enumeratedToggles (const Layout& layout)
    {
        return layout.firmware.stageRelease >= 2079;
    }

    /** Lays members out one after the other, each primitive aligned to its size and each struct to 4,
        as the firmware's compiler does. */
    class Builder
    {
    public:
        // Shape lists the array dimensions, and an empty shape is one element because the product
        // starts at 1. A struct type must already have been added with addStruct; otherwise the
        // name is looked up as a primitive and throws logic_error. Offsets depend on the order of
        // calls, so inserting a member moves every later one.
        void add (std::string name, std::string type, std::vector<std::uint32_t> shape = {},
                  std::uint32_t notifyDevice = 0, std::uint32_t notifyClient = 0, std::int64_t initial = 0,
                  Access access = Access::readWrite, std::optional<std::pair<std::int64_t, std::int64_t>> range = {})
        {
            Member m;
            m.name = std::move (name);
            m.typeName = std::move (type);
            m.shape = std::move (shape);
            m.notifyDevice = notifyDevice;
            m.notifyClient = notifyClient;
            m.initialValue = initial;
            m.access = access;
            m.range = range;
            const auto* structType = findStruct (m.typeName);
            const std::uint32_t elementSize = structType != nullptr ? structType->size : primitiveSizeOf (m.typeName);
            const std::uint32_t alignment = structType != nullptr ? 4 : elementSize;
            // Rounds the cursor up to the alignment: with the cursor at 5, a 2-byte primitive
            // starts at (5 + 1) / 2 * 2 = 6, leaving one byte of padding.
            cursor = (cursor + alignment - 1) / alignment * alignment;
            m.offset = cursor;
            m.size = elementSize *
                     std::accumulate (m.shape.begin(), m.shape.end(), std::uint32_t { 1 }, std::multiplies<>());
            cursor += m.size;
            members.push_back (std::move (m));
        }

        // Each field is aligned to its own primitive size, and a count above 1 becomes a
        // one-dimensional shape. The total is then padded to a multiple of 4, so consecutive
        // elements of a struct array keep the 4-byte alignment that add gives structs.
        void addStruct (std::string name, std::vector<std::tuple<std::string, Primitive, std::uint32_t>> fields)
        {
            StructType type { std::move (name), 0, {} };
            for (auto& [fieldName, primitive, count] : fields)
            {
                const auto size = appspace::primitiveSize (primitive);
                type.size = (type.size + size - 1) / size * size;
                Field field { fieldName, primitive, {}, type.size };
                if (count > 1)
                    field.shape = { count };
                type.size += size * count;
                type.fields.push_back (std::move (field));
            }
            // A struct whose fields end at byte 5 takes 8 bytes.
            type.size = (type.size + 3) / 4 * 4;
            structs.push_back (std::move (type));
        }

        // Read directly by tableOf and moved out into the finished table.
        std::vector<Member> members;
        std::vector<StructType> structs;

    private:
        // The pointer points into structs and is used at once in add, before any later addStruct
        // could reallocate the vector.
        const StructType* findStruct (const std::string& name) const
        {
            for (const auto& s : structs)
                if (s.name == name)
                    return &s;
            return nullptr;
        }

        // Maps a type name back to a primitive by comparing it with each primitive's name; only
        // these seven primitives are accepted.
        static std::uint32_t primitiveSizeOf (const std::string& name)
        {
            for (auto type : { Primitive::Bool, Primitive::Int8, Primitive::Int16, Primitive::Int32, Primitive::Uint8,
                               Primitive::Uint16, Primitive::Uint32 })
                if (appspace::primitiveName (type) == name)
                    return appspace::primitiveSize (type);
            throw std::logic_error ("member of unknown type " + name);
        }

        // Next free byte offset; it grows with each add and never goes back.
        std::uint32_t cursor = 0;
    };

    // Length of the buttonPressCounters array.
    constexpr int buttonCount = 4;

    /** Every input but the mixer's own outputs feeds one mixer input; "mixerState" has one element each. */
    int mixerInputCount (const Layout& layout)
    {
        // For the Third layout this is 4 + 0 + 2 + 6 = 12; for the Second it is 2 + 1 + 0 + 2 = 5,
        // because the plain input counts even though it has no controls.
        return layout.controlledInputs + (layout.plainInput ? 1 : 0) + (layout.spdif ? 2 : 0) + layout.hostChannels;
    }

    // Per-input arrays are sized by controlledInputs only, so the plain input has no elements in
    // them. Structs are added first because add needs their sizes.
    appspace::MemberTable tableOf (const Layout& layout)
    {
        namespace n = notification;
        const auto inputs = static_cast<std::uint32_t> (layout.controlledInputs);
        const auto toggle = enumeratedToggles (layout) ? "uint8" : "bool";
        // Off is 3 in the enumerated encoding, false in the immediate one.
        const std::int64_t toggleOff = enumeratedToggles (layout) ? 3 : 0;
        // wiringOf reaches the same count by numbering the mixer inputs it feeds, so the
        // mixerState columns line up with the mixer input destinations.
        const auto mixerInputs = static_cast<std::uint32_t> (mixerInputCount (layout));

        Builder b;
        b.addStruct ("CLIP_SAFE_PARAMS", { { "digitalGainMaxdB", Primitive::Int32, 1 } });
        b.addStruct ("SINGLE_POT_DATA", { { "potId", Primitive::Int32, 1 }, { "currentWiper", Primitive::Int32, 1 } });
        b.addStruct ("CONT_POT_DATA", { { "potId", Primitive::Int32, 1 },
                                        { "polar", Primitive::Int32, 1 },
                                        { "wiper1", Primitive::Int32, 1 },
                                        { "wiper2", Primitive::Int32, 1 },
                                        { "arclength", Primitive::Int32, 1 } });
        b.addStruct ("MIXER_CHANNEL", { { "levelDb", Primitive::Int16, 1 },
                                        { "pan", Primitive::Int8, 1 },
                                        { "mute", Primitive::Bool, 1 },
                                        { "solo", Primitive::Bool, 1 },
                                        { "effectiveMute", Primitive::Bool, 1 } });
        if (layout.coProcessor)
            b.addStruct ("ESP_SPACE", { { "firmwareVersion", Primitive::Uint8, 16 } });

        b.add ("versionStageRelease", "uint16", {}, 0, 0, 0, Access::readOnly);
        b.add ("versionBuildNr", "uint16", {}, 0, 0, 0, Access::readOnly);
        // Encrypted layouts start with 0x80 here; all others start with 0.
        b.add ("bootAndJTAGMode", "uint8", {}, 0, 0, layout.encrypted ? 0x80 : 0x00, Access::readOnly);

        // Both switch arrays start at the off value of the encoding chosen above.
        b.add ("phantomPower", toggle, { inputs }, message::preamp, n::inputs, toggleOff);
        b.add ("instrumentInput", toggle, { inputs }, message::preamp, n::inputs, toggleOff);
        // Air takes values 0 to 2 only.
        b.add ("inputAir", "uint8", { inputs }, message::preamp, n::inputs, 0, Access::readWrite,
               std::pair<std::int64_t, std::int64_t> { 0, 2 });
        if (layout.airPlus)
            b.add ("airPlus", "bool", { inputs }, message::preamp, n::inputs);
        b.add ("previouslySelectedAirMode", "uint8", { inputs }, message::airMemory, n::inputs, 1);
        b.add ("inputTRSPresent", "bool", { inputs }, 0, n::inputs, 0, Access::readOnly);
        b.add ("clipSafe", "bool", { inputs }, message::preamp, n::inputs);
        b.add ("preampGain", "int8", { inputs }, message::preamp, n::inputs, 0, Access::readWrite,
               std::pair<std::int64_t, std::int64_t> { 0, 70 });
        // One element per pair of inputs, rounded up: 4 inputs give 2 elements and 2 give 1, while
        // an odd count leaves a last unpaired element.
        b.add ("channelLink", "bool", { (inputs + 1) / 2 }, message::preamp, n::inputs);
        b.add ("autoGainInProgress", "bool", { inputs }, message::autoGain, n::autoGain);
        b.add ("autoGainExitStatus", "int8", { inputs }, 0, n::autoGain, 0, Access::readOnly);
        b.add ("clipSafeParams", "CLIP_SAFE_PARAMS", {}, 0, n::settings);
        b.add ("meanTargetNegDBFS", "uint8", {}, message::autoGain, n::autoGain, 18);

        b.add ("enableMSD", "bool", {}, message::settings, n::settings);
        b.add ("inLowVoltageState", "uint8", {}, 0, n::settings, 0, Access::readOnly);
        b.add ("selectedInput", "uint8", {}, 0, n::settings, 0, Access::readOnly);
        b.add ("outputVol", "int8", {}, message::settings, n::settings, -20, Access::readWrite,
               std::pair<std::int64_t, std::int64_t> { -127, 0 });
        b.add ("enableStandalone", "bool", {}, message::settings, n::settings);
        b.add ("videoCallModeEnabled", "bool", {}, message::settings, n::settings);
        b.add ("loopbackMirrorsDirectMonitorMix", "bool", {}, message::settings, n::settings);
        b.add ("directMonitoring", "uint8", {}, message::mixer, n::mixer);
        b.add ("previouslySelectedDirectMonitorMode", "uint8", {}, message::mixer, n::mixer, 1);

        b.add ("buttonPressCounters", "uint16", { buttonCount }, message::frontPanel, n::frontPanel);
        b.add ("singlePotData", "SINGLE_POT_DATA", {}, 0, n::frontPanel);
        b.add ("contPotData", "CONT_POT_DATA", {}, 0, n::frontPanel);

        // Two dimensions, mixes by mixer inputs: the Third layout gets 3 × 12 MIXER_CHANNEL
        // elements.
        b.add ("mixerState", "MIXER_CHANNEL", { static_cast<std::uint32_t> (layout.mixes), mixerInputs },
               message::mixer, n::mixer);
        // Two rows, each with one coefficient per mixer input.
        b.add ("monoDirectMonitorMixCoeffs", "uint16", { 2, mixerInputs }, message::mixer, n::mixer);
        b.add ("stereoDirectMonitorMixCoeffs", "uint16", { 2, mixerInputs }, message::mixer, n::mixer);

        if (layout.coProcessor)
        {
            // The co-processor reports its version; the host only reads it.
            b.add ("espSpace", "ESP_SPACE", {}, 0, n::coProcessor, 0, Access::readOnly);
            const std::string version = coProcessorVersion;
            // back() is the espSpace member just added. Its initial bytes are the characters of
            // coProcessorVersion, with no terminating zero.
            b.members.back().initialBytes.assign (version.begin(), version.end());
        }

        // Names for the message ids used as notifyDevice above, plus the two flash-control ids
        // that no member here uses.
        std::vector<appspace::MessageName> messages {
            { "eNO_MESSAGE", message::none },
            { "eMSG_FLASH_CTRL", message::flashControl },
            { "eMSG_FLASH_CTRL_DEFERRED", message::flashControlDeferred },
            { "eMSG_PREAMP", message::preamp },
            { "eMSG_AUTOGAIN", message::autoGain },
            { "eMSG_SETTINGS", message::settings },
            { "eMSG_AIR_MEMORY", message::airMemory },
            { "eMSG_FRONT_PANEL", message::frontPanel },
            { "eMSG_MIXER", message::mixer },
        };
        // Members and structs are moved out, so the builder must not be used after this.
        return appspace::MemberTable::custom (layout.name, std::move (b.members), std::move (messages),
                                              std::move (b.structs));
    }

    // Metadata document -------------------------------------------------------------------------------

    juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        // Builds a JSON object from key/value pairs in order; a repeated key keeps its last value
        // because setProperty overwrites.
        auto o = juce::DynamicObject::Ptr (new juce::DynamicObject());
        for (const auto& [key, value] : properties)
            o->setProperty (key, value);
        // The returned var takes its own reference to the object, so the object outlives the local
        // pointer.
        return o.get();
    }

    // Every source and destination entry has this shape: a name, a type and a router pin.
    juce::var channel (const juce::String& name, const char* type, std::uint32_t routerPin)
    {
        return object ({ { "name", name }, { "type", type }, { "router-pin", static_cast<int> (routerPin) } });
    }

    // Maps each control id of one controlled input to the table member and element that hold it.
    juce::var controlsOf (const Layout& layout, int input)
    {
        auto controls = juce::DynamicObject::Ptr (new juce::DynamicObject());
        const auto field = [&] (const char* id, const char* member, int index) {
            controls->setProperty (id, object ({ { "member", member }, { "index", index } }));
        };
        field ("phantom-power", "phantomPower", input);
        field ("air", "inputAir", input);
        // Only the first instrumentInputs inputs get the switch, even though instrumentInput has
        // an element for every controlled input.
        if (input < layout.instrumentInputs)
            field ("instrument", "instrumentInput", input);
        field ("clip-safe", "clipSafe", input);
        field ("preamp-gain", "preampGain", input);
        field ("auto-gain", "autoGainInProgress", input);
        field ("auto-gain-exit-status", "autoGainExitStatus", input);
        // A linked pair shares one element.
        field ("channel-link", "channelLink", input / 2);
        return controls.get();
    }

    // Sources and destinations go into the document's device section, routes become buffer 0's
    // initial contents, and the two counts set the emulator's mixer size.
    struct Wiring
    {
        juce::Array<juce::var> sources;
        juce::Array<juce::var> destinations;
        std::vector<std::uint32_t> routes;
        std::uint8_t mixerInputs = 0;
        std::uint8_t mixerOutputs = 0;
    };

    /** The channel lists and router buffer 0: every input feeds the mixer, the mixes feed the outputs. */
    Wiring wiringOf (const Layout& layout)
    {
        Wiring w;
        std::vector<std::uint32_t> mixerInputPins;
        const auto feedMixer = [&] (std::uint32_t sourcePin)
        {
            // Mixer inputs are numbered in the order sources are fed: the first source takes
            // pin::mixerIn, the next pin::mixerIn + 1, and so on. That order is controlled
            // analogue, plain analogue, S/PDIF, then host, as in mixerInputCount.
            const auto destination = pin::mixerIn + static_cast<std::uint32_t> (mixerInputPins.size());
            mixerInputPins.push_back (destination);
            w.routes.push_back (wire::route (sourcePin, destination));
        };

        for (int i = 0; i < layout.controlledInputs; ++i)
        {
            // Only controlled inputs carry a controls object pointing at their table elements; the
            // plain input below has none.
            auto entry = channel ("Analogue " + juce::String (i + 1), "analogue", pin::analogueIn + i);
            entry.getDynamicObject()->setProperty ("controls", controlsOf (layout, i));
            w.sources.add (entry);
            feedMixer (pin::analogueIn + static_cast<std::uint32_t> (i));
        }
        if (layout.plainInput)
        {
            const auto i = layout.controlledInputs;
            w.sources.add (channel ("Analogue " + juce::String (i + 1), "analogue", pin::analogueIn + i));
            feedMixer (pin::analogueIn + static_cast<std::uint32_t> (i));
        }
        if (layout.spdif)
            for (int i = 0; i < 2; ++i)
            {
                w.sources.add (channel ("S/PDIF " + juce::String (i + 1), "spdif", pin::spdifIn + i));
                feedMixer (pin::spdifIn + static_cast<std::uint32_t> (i));
            }
        for (int i = 0; i < layout.hostChannels; ++i)
        {
            w.sources.add (channel ("USB " + juce::String (i + 1), "host", pin::hostIn + i));
            feedMixer (pin::hostIn + static_cast<std::uint32_t> (i));
        }
        // Each mix gives a left and a right source; these feed the outputs but never the mixer.
        for (int i = 0; i < 2 * layout.mixes; ++i)
        {
            auto entry = channel ("Mixer " + juce::String (i + 1), "mixer", pin::mixerOut + i);
            entry.getDynamicObject()->setProperty ("mixer-output-index", i);
            w.sources.add (entry);
        }

        // Outputs take the mixes in turn: monitors, headphones, then loopback, each a stereo pair.
        std::vector<std::pair<juce::String, std::uint32_t>> outputs;
        for (int i = 0; i < layout.monitors; ++i)
            outputs.emplace_back ("Monitor " + juce::String (i + 1), pin::monitorOut + i);
        outputs.emplace_back ("Headphone L", pin::headphoneOut);
        outputs.emplace_back ("Headphone R", pin::headphoneOut + 1);
        outputs.emplace_back ("Loopback 1", pin::loopbackOut);
        outputs.emplace_back ("Loopback 2", pin::loopbackOut + 1);
        for (std::size_t i = 0; i < outputs.size(); ++i)
        {
            const auto& [name, outputPin] = outputs[i];
            // The type comes from the name prefix: headphone outputs, loopback outputs as host,
            // and monitors as analogue.
            w.destinations.add (channel (name,
                                         name.startsWith ("Headphone")  ? "headphones"
                                         : name.startsWith ("Loopback") ? "host"
                                                                        : "analogue",
                                         outputPin));
            // Output i takes mixer output i modulo the number of mixer outputs. On the First
            // layout, six outputs meet six mixer outputs: the monitors take the first mix, the
            // headphones the second and the loopback pair the third. On the Third layout, eight
            // outputs meet six, so the headphones take the third mix and Loopback 1 and 2 wrap
            // back to Mixer 1 and 2.
            const auto mixerOutput = static_cast<std::uint32_t> (i) % static_cast<std::uint32_t> (2 * layout.mixes);
            w.routes.push_back (wire::route (pin::mixerOut + mixerOutput, outputPin));
        }
        // Mixer input destinations follow the outputs, in the order their pins were handed out.
        for (std::size_t i = 0; i < mixerInputPins.size(); ++i)
            w.destinations.add (
                channel ("Mixer Input " + juce::String (static_cast<int> (i) + 1), "mixer", mixerInputPins[i]));

        // Both counts are stored as uint8, so they must stay below 256.
        w.mixerInputs = static_cast<std::uint8_t> (mixerInputPins.size());
        w.mixerOutputs = static_cast<std::uint8_t> (2 * layout.mixes);
        return w;
    }

    /** The first mix is the hardware's monitor mix and the last the one recorded back through loopback;
        any between are plain mixes. */
    juce::String mixNameOf (const Layout& layout, int mix)
    {
        // With two mixes the names are Direct Monitor and Loopback; with three, the middle one is
        // Mix 2. A single mix would be named Direct Monitor, because the first test wins.
        if (mix == 0)
            return "Direct Monitor";
        if (mix == layout.mixes - 1)
            return "Loopback";
        return "Mix " + juce::String (mix + 1);
    }

    juce::var mixesOf (const Layout& layout)
    {
        // Mix i names the sources Mixer 2i+1 and 2i+2, which are the one-based names wiringOf
        // gives to mixer outputs 2i and 2i+1.
        juce::Array<juce::var> mixes;
        for (int i = 0; i < layout.mixes; ++i)
            mixes.add (object ({ { "name", mixNameOf (layout, i) },
                                 { "mixer-source-left", "Mixer " + juce::String (2 * i + 1) },
                                 { "mixer-source-right", "Mixer " + juce::String (2 * i + 2) } }));
        return mixes;
    }

    // Shared by the device section and the model description, so the rates the document advertises
    // are the ones canSampleRate accepts.
    const std::vector<std::uint32_t> rates { 44100, 48000, 88200, 96000, 176400, 192000 };

    std::string documentOf (const Layout& layout, const appspace::MemberTable& table, const Wiring& wiring)
    {
        // The enums and structs are the ones the emulator's app space writes for any table.
        appspace::DocumentOptions options;
        // The app space writes its metadata for the table with no parameter buffer entry. The
        // device section is then set under deviceSectionKey, replacing any property already there.
        options.parameterBuffer = appspace::ParameterBufferEntry::null;
        auto document = juce::JSON::parse (juce::String (appspace::metadataJson (table, options)));

        juce::Array<juce::var> sampleRates;
        for (auto rate : rates)
            sampleRates.add (static_cast<int> (rate));
        juce::Array<juce::var> clocks;
        // Internal is always offered; S/PDIF only when the layout has S/PDIF inputs.
        clocks.add (object ({ { "name", "Internal" }, { "id", static_cast<int> (internalClock) } }));
        if (layout.spdif)
            clocks.add (object ({ { "name", "S/PDIF" }, { "id", static_cast<int> (spdifClock) } }));

        const auto description = object ({ { "product-name", juce::String (layout.name) },
                                           { "available-sample-rates", sampleRates },
                                           { "sources", wiring.sources },
                                           { "destinations", wiring.destinations },
                                           { "mixes", mixesOf (layout) },
                                           { "clocks", clocks } });
        document.getDynamicObject()->setProperty (appspace::deviceSectionKey, description);
        return juce::JSON::toString (document, false).toStdString();
    }

} // namespace

ModelDescription model (std::uint32_t productId)
{
    // Throws invalid_argument for an unknown id before any wiring or table is built.
    const auto layout = layoutOf (productId);
    const auto wiring = wiringOf (layout);

    ModelDescription description;
    description.productId = productId;
    description.productName = layout.name;
    description.table = tableOf (layout);
    // The document is built from the finished table, so the table must be assigned first.
    description.document = documentOf (layout, description.table, wiring);
    // Meter i belongs to route i of buffer 0; the spare slots have meters too.
    const auto slots = static_cast<std::uint16_t> (wiring.routes.size() + 4);
    // The First layout has 4 mixer feeds and 6 output routes, 10 in all, so the meter list and
    // each buffer get 14 slots.
    description.peakCount = slots;
    // All three router buffers get the same size; Unit copies initialRoutes only into buffer 0 and
    // leaves the other slots zero.
    description.routerSizes = { slots, slots, slots };
    description.initialRoutes = wiring.routes;
    description.mixerInputs = wiring.mixerInputs;
    description.mixerOutputs = wiring.mixerOutputs;
    description.sampleRates = rates;
    // 48000 is in rates, so the starting rate is one that canSampleRate accepts.
    description.initialSampleRate = 48000;
    description.initialClockSource = internalClock;
    description.firmwareVersion = layout.firmware;
    return description;
}

std::unique_ptr<Unit> makeUnit (std::uint32_t productId, std::uint32_t serialNumber)
{
    // Unknown ids throw from model before any Unit is made.
    return std::make_unique<Unit> (model (productId), serialNumber);
}

} // namespace kalmora::emulator::otherfamily::fourthgen
