/*
 * Wraps an Emulator and its app space so that one ModelDescription can present a different model.
 * The constructor rewrites the emulator's device state from the description, builds the app space
 * over it, and routes the emulator's notifications through a shared Reports object. Unit's methods
 * read and write app-space members, or device state through withState, and setFields gathers the
 * notifications of several field writes into one. UnitFace attaches a DirectFace to a Unit and
 * forwards notifications and sample-rate changes to the face's delegate through a shared Link, so
 * handlers that outlive the face do nothing.
 */
#include "kalmora-emulator/other-family/Unit.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace kalmora::emulator::otherfamily
{

namespace
{

    appspace::AppSpace::Options firmwareOptions (const ModelDescription& model)
    {
        appspace::AppSpace::Options options;
        options.table = model.table;
        options.documentText = model.document;
        // Only models that carry a document publish metadata; the third generation supplies none.
        options.publishesMetadata = model.document.has_value();
        return options;
    }

} // namespace

/** Where the emulator's notifications go: to the handler, or gathered while a change of several fields
    is under way. Shared with the emulator's handler, which may run on any thread. */
struct Unit::Reports
{
    std::mutex mutex;
    std::function<void (std::uint32_t)> notificationHandler;
    std::function<void()> sampleRateHandler;
    // Number of setFields calls in progress; while it is above zero, raise gathers bits in
    // heldBits instead of calling the handler.
    int holds = 0;
    std::uint32_t heldBits = 0;

    void raise (std::uint32_t bits)
    {
        std::function<void (std::uint32_t)> handler;
        {
            std::lock_guard lock (mutex);
            if (holds > 0)
            {
                // Bits from every source are merged, so a bit raised twice is reported once when
                // the hold ends.
                heldBits |= bits;
                return;
            }
            handler = notificationHandler;
        }
        // Outside the lock: the handler may take its own.
        if (handler)
            handler (bits);
    }
};

// State is set up before the AppSpace is built over the emulator, and the notification handler is
// installed last.
Unit::Unit (ModelDescription description, std::uint32_t serialNumber)
    : model (std::move (description))
    , reports (std::make_shared<Reports>())
    , firmware (
          std::make_unique<Emulator> (Emulator::Options { Model::One, serialNumber, 1024, model.firmwareVersion, {} }))
{
    // The dispatcher and system categories are the Kalmora's; what the host reads of them is the model's.
    firmware->withState (
        [&] (DeviceState& state)
        {
            state.productId = model.productId;
            state.peaks.assign (model.peakCount, 0);
            state.mixerInputs = model.mixerInputs;
            state.mixerOutputs = model.mixerOutputs;
            // One coefficient per mixer input and output, all zero; mixerCoefficient reads them
            // output by output.
            state.coefficients.assign (static_cast<std::size_t> (model.mixerInputs) * model.mixerOutputs, 0);
            // This category is set only when both mixer counts are above zero.
            state.categories[2] = model.mixerInputs > 0 && model.mixerOutputs > 0;
            for (std::size_t b = 0; b < state.routes.size(); ++b)
                state.routes[b].assign (model.routerSizes[b], 0);
            // Copies as many initial routes as buffer 0 holds; extra routes are dropped and spare
            // slots stay zero.
            std::copy_n (model.initialRoutes.begin(), std::min (model.initialRoutes.size(), state.routes[0].size()),
                         state.routes[0].begin());
            state.routerFlags = 0x06;
            state.sampleRate = model.initialSampleRate;
            state.clockSource = model.initialClockSource;
            // Serial 1234 on the First model gives "serial_str=1234\nmodel=Ardentis 4th Gen
            // First\n".
            state.setEnvironmentText ("serial_str=" + std::to_string (serialNumber) + "\nmodel=" + model.productName +
                                      "\n");
        });
    space = std::make_unique<appspace::AppSpace> (*firmware, firmwareOptions (model));
    // The lambda holds its own reference to reports, so a notification that arrives during
    // teardown still finds a live Reports.
    firmware->setNotificationHandler ([reports = reports] (std::uint32_t bits) { reports->raise (bits); });
}

Unit::~Unit()
{
    // Cleared so the emulator stops calling into reports once the unit is gone.
    firmware->setNotificationHandler ({});
}

void Unit::set (const std::string& member, const appspace::AppSpace::Index& index, std::int64_t value)
{
    space->set (member, index, value);
}

std::int64_t Unit::get (const std::string& member, const appspace::AppSpace::Index& index) const
{
    return space->get (member, index);
}

void Unit::setBit (const std::string& member, int bit, bool on)
{
    if (bit < 0 || bit > 7)
        throw std::out_of_range ("no bit " + std::to_string (bit) + " in " + member);
    // Reads and writes element 0 only. With old 0b0101, setting bit 1 gives 0b0111 and clearing
    // bit 0 gives 0b0100.
    const auto old = space->get (member);
    const auto mask = std::int64_t { 1 } << bit;
    space->set (member, { 0 }, on ? old | mask : old & ~mask);
}

// While the hold is up, notifications from every source are gathered, and the last caller to
// release raises them once. If a field write throws, the hold is released and the gathered bits
// are dropped rather than raised.
void Unit::setFields (const std::string& member, const appspace::AppSpace::Index& index,
                      const std::vector<std::pair<std::string, std::int64_t>>& fields)
{
    {
        std::lock_guard lock (reports->mutex);
        ++reports->holds;
    }

    std::uint32_t bits = 0;
    const auto release = [&]
    {
        std::lock_guard lock (reports->mutex);
        // Holds nest: only the release that brings the count to zero takes the gathered bits, so
        // an outer setFields also reports for an inner one.
        if (--reports->holds == 0)
            bits = std::exchange (reports->heldBits, 0u);
    };

    try
    {
        for (const auto& [field, value] : fields)
            space->setField (member, index, field, value);
    }
    catch (...)
    {
        release();
        throw;
    }

    release();
    if (bits != 0)
        reports->raise (bits);
}

void Unit::changeSampleRate (std::uint32_t rate)
{
    // Unlike UnitFace::setSampleRate, this also calls the sample-rate handler, copying it under
    // the lock and calling it outside.
    firmware->withState ([rate] (DeviceState& state) { state.sampleRate = rate; });

    std::function<void()> handler;
    {
        std::lock_guard lock (reports->mutex);
        handler = reports->sampleRateHandler;
    }
    if (handler)
        handler();
}

void Unit::setNotificationHandler (std::function<void (std::uint32_t)> handler)
{
    std::lock_guard lock (reports->mutex);
    reports->notificationHandler = std::move (handler);
}

void Unit::setSampleRateHandler (std::function<void()> handler)
{
    std::lock_guard lock (reports->mutex);
    reports->sampleRateHandler = std::move (handler);
}

void Unit::setPeak (std::size_t meter, std::uint32_t value)
{
    // at throws out_of_range for a meter at or beyond peakCount.
    firmware->withState ([&] (DeviceState& state) { state.peaks.at (meter) = value; });
}

float Unit::mixerCoefficient (std::uint32_t input, std::uint32_t output) const
{
    return firmware->withState (
        [&] (DeviceState& state)
        {
            if (input >= state.mixerInputs || output >= state.mixerOutputs)
                throw std::out_of_range ("no mixer coefficient for input " + std::to_string (input) + " into output " +
                                         std::to_string (output));
            // Coefficients are stored output by output: with 12 inputs, input 3 into output 2 is
            // element 2 × 12 + 3 = 27.
            const auto raw = state.coefficients[static_cast<std::size_t> (output) * state.mixerInputs + input];
            // Raw values are fixed point with mixerUnityShift fractional bits: with a shift of 12,
            // raw 4096 gives 1.0.
            return static_cast<float> (std::ldexp (static_cast<double> (raw), -state.mixerUnityShift));
        });
}

std::vector<std::uint32_t> Unit::peaks() const
{
    return firmware->withState ([] (DeviceState& state) { return state.peaks; });
}

void Unit::setRoutes (int buffer, std::vector<std::uint32_t> routes)
{
    firmware->withState (
        [&] (DeviceState& state)
        {
            auto& table = state.routes.at (static_cast<std::size_t> (buffer));
            // The replacement must have exactly the buffer's size, and at throws for a buffer
            // index out of range.
            if (routes.size() != table.size())
                throw std::invalid_argument ("router buffer " + std::to_string (buffer) + " holds " +
                                             std::to_string (table.size()) + " entries");
            table = std::move (routes);
        });
}

std::vector<std::uint32_t> Unit::routes (int buffer) const
{
    return firmware->withState ([&] (DeviceState& state)
                                { return state.routes.at (static_cast<std::size_t> (buffer)); });
}

std::uint32_t Unit::sampleRate() const
{
    return firmware->withState ([] (DeviceState& state) { return static_cast<std::uint32_t> (state.sampleRate); });
}

std::uint32_t Unit::clockSource() const
{
    return firmware->withState ([] (DeviceState& state) { return state.clockSource; });
}

// Face --------------------------------------------------------------------------------------------

/** What the unit's notification handler reaches the face through: emptied, under its lock, when the face
    goes, so a handler running on another thread never reaches a face that is gone. */
struct UnitFace::Link
{
    std::mutex mutex;
    UnitFace* face = nullptr;
};

UnitFace::UnitFace (Unit& u, Options options)
    : DirectFace (u.emulator(), options)
    , unit (u)
    , link (std::make_shared<Link>())
{
    // Replaces any handler an earlier face set, so only the latest face hears the unit.
    link->face = this;
    unit.setNotificationHandler (
        [link = link] (std::uint32_t bits)
        {
            std::lock_guard lock (link->mutex);
            if (link->face != nullptr)
                if (auto* d = link->face->delegate())
                    d->userDcpReceived (bits);
        });
    unit.setSampleRateHandler (
        [link = link]
        {
            std::lock_guard lock (link->mutex);
            if (link->face != nullptr)
                if (auto* d = link->face->delegate())
                    d->sampleRateChanged();
        });
}

UnitFace::~UnitFace()
{
    {
        // Clearing under the lock waits for any handler already running, so no handler touches
        // this face after it is gone.
        std::lock_guard lock (link->mutex);
        link->face = nullptr;
    }
    unit.setNotificationHandler ({});
    unit.setSampleRateHandler ({});
}

bool UnitFace::canSampleRate (std::uint32_t rate)
{
    // Accepts exactly the rates listed in the model description.
    return std::ranges::find (unit.description().sampleRates, rate) != unit.description().sampleRates.end();
}

void UnitFace::requireAudioDevice() const
{
    // The setters call this first, so while audioDeviceLost holds they change nothing.
    if (audioDeviceLost)
        throw std::runtime_error ("Unable to find audio device");
}

void UnitFace::setSampleRate (std::uint32_t rate)
{
    requireAudioDevice();
    // Writes the state directly; unlike Unit::changeSampleRate, the delegate is not told.
    unit.emulator().withState ([&] (DeviceState& state) { state.sampleRate = rate; });
}

std::uint32_t UnitFace::getSampleRate()
{
    return unit.sampleRate();
}

void UnitFace::setClockSource (std::uint32_t clockSource)
{
    requireAudioDevice();
    // Any value is stored; it is not checked against the clocks the document lists.
    unit.emulator().withState ([&] (DeviceState& state) { state.clockSource = clockSource; });
}

std::uint32_t UnitFace::getClockSource()
{
    return unit.clockSource();
}

} // namespace kalmora::emulator::otherfamily
