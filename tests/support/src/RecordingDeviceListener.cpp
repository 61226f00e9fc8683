/*
 * A device listener for tests that records each callback as its name, its arguments written as
 * text and the calling thread, and can be set to throw from every callback. The write overloads
 * turn each argument type into readable text, and record joins them, appends the entry under the
 * mutex and wakes waiters. Tests read copies of the log and wait, with a scaled timeout, for a
 * number of events to arrive.
 */
#include "testsupport/RecordingDeviceListener.h"

#include "testsupport/Limits.h"

#include <ada/Result.h>

#include <sstream>
#include <stdexcept>
#include <type_traits>
#include <variant>

namespace testsupport
{

namespace
{
    void write (std::ostream& out, bool value)
    {
        out << (value ? "true" : "false");
    }
    void write (std::ostream& out, int value)
    {
        out << value;
    }
    void write (std::ostream& out, float value)
    {
        out << value;
    }
    // A level is written as its gain value.
    void write (std::ostream& out, const utils::Level& level)
    {
        out << level.toGain();
    }
    // A ChannelId that holds no channel is written as "none".
    void write (std::ostream& out, const ada::ChannelId& id)
    {
        if (id.isPresent())
            out << id.index();
        else
            out << "none";
    }
    void write (std::ostream& out, ada::MixId id)
    {
        out << "mix " << id.index;
    }
    void write (std::ostream& out, const ada::Clock& clock)
    {
        out << clock.id << " " << clock.name;
    }
    void write (std::ostream& out, const ada::GainRange& range)
    {
        out << range.minimum.toGain() << " to " << range.maximum.toGain();
    }
    void write (std::ostream& out, const ada::FirmwareSegment& segment)
    {
        out << segment.name;
    }
    // The error is wrapped in a failed Result so that its text is the description the result
    // library gives for that error.
    void write (std::ostream& out, const ada::Error& error)
    {
        out << ada::result::description (ada::Result<void> (std::unexpected (error)));
    }

    // Each end goes through its own overload, joined by "->"; channels 1 and 3 give "1->3".
    void write (std::ostream& out, const ada::Routing& routing)
    {
        write (out, routing.source);
        out << "->";
        write (out, routing.destination);
    }

    // Only the level of a meter is written.
    void write (std::ostream& out, const ada::MeterLevel& meter)
    {
        write (out, meter.level);
    }

    // Any alternative other than the first two goes to the final branch, which writes the knob,
    // angle, both wipers and direction as a number.
    void write (std::ostream& out, const ada::HardwareUserInterfaceEvent& event)
    {
        // Every field, so a test sees which knob moved where, not just that one did.
        std::visit (
            [&out]<typename Event> (const Event& e)
            {
                if constexpr (std::is_same_v<Event, ada::ButtonClicked>)
                    out << "button " << e.button.value;
                else if constexpr (std::is_same_v<Event, ada::BoundedRotaryKnobPositionChanged>)
                    out << "knob " << e.knob.value << " position " << e.position << " of " << e.minimum << ".."
                        << e.maximum;
                else
                    out << "knob " << e.knob.value << " angle " << e.angle << " wipers " << e.wiper1 << " "
                        << e.wiper2 << " direction " << static_cast<int> (e.direction);
            },
            event);
    }

    // Any enum without its own overload is written as its underlying number; an enumerator whose
    // value is 2 gives "2".
    template <typename Enum>
    requires std::is_enum_v<Enum>
    void write (std::ostream& out, Enum value)
    {
        out << static_cast<long long> (value);
    }

    // Elements are written in brackets, separated by spaces: two routings give "[1->2 3->4]" and
    // an empty vector gives "[]".
    template <typename Element>
    void write (std::ostream& out, const std::vector<Element>& elements)
    {
        out << "[";
        for (std::size_t i = 0; i < elements.size(); ++i)
        {
            if (i > 0)
                out << " ";
            write (out, elements[i]);
        }
        out << "]";
    }
} // namespace

// The fold writes the arguments in order, with nothing before the first and ", " before each later
// one, so record ("x", 2, true) gives the text "2, true".
template <typename... Arguments>
void RecordingDeviceListener::record (const char* callback, const Arguments&... arguments)
{
    std::ostringstream text;
    auto separator = "";
    ((text << separator, write (text, arguments), separator = ", "), ...);

    // The throwing flag is read under the same lock as the append, so a refused callback is still
    // logged. The throw comes after the lock is released and waiters are notified, so
    // waitForEvents still sees the event.
    bool shouldThrow = false;
    {
        const std::scoped_lock lock (mutex);
        log.push_back ({ callback, text.str(), std::this_thread::get_id() });
        shouldThrow = throwing;
    }
    recorded.notify_all();

    if (shouldThrow)
        throw std::runtime_error (std::string ("listener refused ") + callback);
}

// This applies to callbacks that take the lock afterwards; one already past it keeps the old
// setting.
void RecordingDeviceListener::setThrowing (bool shouldThrow)
{
    const std::scoped_lock lock (mutex);
    throwing = shouldThrow;
}

// Returns a copy taken under the lock, so tests can read it while callbacks keep arriving.
std::vector<RecordingDeviceListener::Event> RecordingDeviceListener::events() const
{
    const std::scoped_lock lock (mutex);
    return log;
}

// Names in the order they were recorded, taken from one snapshot of the log.
std::vector<std::string> RecordingDeviceListener::callbackNames() const
{
    std::vector<std::string> names;
    for (const auto& event : events())
        names.push_back (event.callback);
    return names;
}

// Counts every event since the listener was made, not just new ones: with 2 logged, waitForEvents
// (3, ...) waits for one more. Returns false if the scaled timeout passes first.
bool RecordingDeviceListener::waitForEvents (std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock (mutex);
    return recorded.wait_for (lock, scaled (timeout), [&] { return log.size() >= count; });
}

// clang-format off
void RecordingDeviceListener::onSampleRateChanged (utils::Hertz a) { record ("onSampleRateChanged", a); }
// Each callback records under its own name, so callbackNames shows the order of calls; the
// argument types choose the write overloads.
void RecordingDeviceListener::onClockSourceChanged (ada::Clock a) { record ("onClockSourceChanged", a); }
void RecordingDeviceListener::onPreampMuteChanged (int a, bool b) { record ("onPreampMuteChanged", a, b); }
void RecordingDeviceListener::onPreampGainChanged (int a, const utils::Level& b) { record ("onPreampGainChanged", a, b); }
void RecordingDeviceListener::onPreampGainRangeChanged (int a, const ada::GainRange& b) { record ("onPreampGainRangeChanged", a, b); }
void RecordingDeviceListener::onDspChanged (int a, bool b) { record ("onDspChanged", a, b); }
void RecordingDeviceListener::onFirmwareUpdateFailed (ada::FirmwareSegment a, ada::Error b) { record ("onFirmwareUpdateFailed", a, b); }
void RecordingDeviceListener::onFirmwareUpdateSucceeded (ada::FirmwareSegment a) { record ("onFirmwareUpdateSucceeded", a); }
void RecordingDeviceListener::onAutoGainInProgressChanged (int a, bool b) { record ("onAutoGainInProgressChanged", a, b); }
void RecordingDeviceListener::onAutoGainResult (int a, ada::AutoGainResult b) { record ("onAutoGainResult", a, b); }
void RecordingDeviceListener::onInputTypeChanged (int a, ada::InputType b) { record ("onInputTypeChanged", a, b); }
void RecordingDeviceListener::onRoutingsChanged (const std::vector<ada::Routing>& a) { record ("onRoutingsChanged", a); }
void RecordingDeviceListener::onPhantomPowerChanged (int a, bool b) { record ("onPhantomPowerChanged", a, b); }
void RecordingDeviceListener::onAirChanged (int a, bool b) { record ("onAirChanged", a, b); }
void RecordingDeviceListener::onAirModeChanged (int a, ada::AirMode b) { record ("onAirModeChanged", a, b); }
void RecordingDeviceListener::onClipSafeEnabledChanged (int a, bool b) { record ("onClipSafeEnabledChanged", a, b); }
void RecordingDeviceListener::onMixerLevelChanged (ada::MixId a, ada::ChannelId b, const utils::Level& c) { record ("onMixerLevelChanged", a, b, c); }
void RecordingDeviceListener::onMixerPanChanged (ada::MixId a, ada::ChannelId b, ada::PanPosition c) { record ("onMixerPanChanged", a, b, c); }
void RecordingDeviceListener::onMixerMuteChanged (ada::MixId a, ada::ChannelId b, bool c) { record ("onMixerMuteChanged", a, b, c); }
void RecordingDeviceListener::onMixerSoloChanged (ada::MixId a, ada::ChannelId b, bool c) { record ("onMixerSoloChanged", a, b, c); }
void RecordingDeviceListener::onMixerEffectiveMuteChanged (ada::MixId a, ada::ChannelId b, bool c) { record ("onMixerEffectiveMuteChanged", a, b, c); }
void RecordingDeviceListener::onMeterLevelsChanged (const std::vector<ada::MeterLevel>& a) { record ("onMeterLevelsChanged", a); }
void RecordingDeviceListener::onDirectMonitorChanged (ada::DirectMonitor a) { record ("onDirectMonitorChanged", a); }
void RecordingDeviceListener::onDirectMonitorEnabledChanged (bool a) { record ("onDirectMonitorEnabledChanged", a); }
void RecordingDeviceListener::onDirectMonitorModeChanged (ada::DirectMonitorMode a) { record ("onDirectMonitorModeChanged", a); }
void RecordingDeviceListener::onChannelLinkChanged (int a, bool b) { record ("onChannelLinkChanged", a, b); }
void RecordingDeviceListener::onMainOutputLevelChanged (const utils::Level& a) { record ("onMainOutputLevelChanged", a); }
void RecordingDeviceListener::onVideoCallModeEnabledChanged (bool a) { record ("onVideoCallModeEnabledChanged", a); }
// The event is written through the variant overload, field by field.
void RecordingDeviceListener::onHardwareUserInterfaceEvent (const ada::HardwareUserInterfaceEvent& a) { record ("onHardwareUserInterfaceEvent", a); }
void RecordingDeviceListener::onPowerModeChanged (ada::PowerMode a) { record ("onPowerModeChanged", a); }
void RecordingDeviceListener::onSelectedInputChanged (int a) { record ("onSelectedInputChanged", a); }
void RecordingDeviceListener::onLoopbackMirrorsDirectMonitorMixChanged (bool a) { record ("onLoopbackMirrorsDirectMonitorMixChanged", a); }
// clang-format on

} // namespace testsupport
