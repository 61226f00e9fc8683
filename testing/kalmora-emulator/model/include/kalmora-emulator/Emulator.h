#pragma once

#include "kalmora-emulator/Command.h"
#include "kalmora-emulator/Constants.h"
#include "kalmora-emulator/DeviceState.h"
#include "kalmora-emulator/Faults.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kalmora::emulator
{

/** The commands of one category. Handlers run one at a time, with the emulator's lock held. */
class CommandHandler
{
public:
    virtual ~CommandHandler() = default;
    virtual Reply handle (DeviceState& state, const Request& request) = 0;
};

/** The emulated Kalmora firmware: its state, the command dispatcher and the fault knobs. Faces (the
    direct face for the device base, a USB face) turn their transport into Request and Reply. */
class Emulator
{
public:
    struct Options
    {
        Model model = Model::One;
        std::uint32_t serialNumber = 20240117;
        /** The largest payload of one command in either direction. */
        std::uint32_t maxTransferSize = 1024;
        /** The version the unit's firmware reports when powered. */
        FirmwareVersion firmwareVersion;
        /** The image a firmware update brings: written whole into "App_Upgrade" and followed by a reset,
            the unit reports its version. None: no write changes the version. An image of no bytes, or
            of more than the segment holds, throws std::invalid_argument. */
        std::optional<FirmwareImage> upgradeImage;
    };

    Emulator();
    explicit Emulator (Options options);
    ~Emulator();

    /** Runs one command. Thread-safe; a slow-reply fault blocks here, outside the lock. */
    Reply handle (const Request& request);

    /** Registers the handler of a category, replacing any; `advertised` is the category-support answer. */
    void setHandler (std::uint16_t category, std::shared_ptr<CommandHandler> handler, bool advertised);

    /** Runs f (DeviceState&) under the emulator's lock and returns its result. */
    template <typename F>
    decltype (auto) withState (F&& f)
    {
        std::lock_guard lock (mutex);
        return f (state);
    }

    void addFault (Fault fault);
    void clearFaults();

    /** The newest requests received (at most keptCommands), oldest first, before faults applied. */
    std::vector<Request> commands() const;
    void clearCommands();

    /** Receives the notification bits the device raises (bit 3 clock lock, bits 21-31 user). It must not
        call back into the emulator. */
    void setNotificationHandler (std::function<void (std::uint32_t)> handler);
    void raiseNotification (std::uint32_t bits);

    /** Called after a reset command was answered, outside the lock (a USB face re-enumerates here). */
    void setResetHandler (std::function<void()> handler);

    std::uint32_t maxTransferSize() const;
    Model model() const { return options.model; }

    /** How many requests commands() keeps. The most any test or benchmark reads after a clear is about
        260 requests (a mount sends under 30): this keeps 15 times that. Meters read 60 times a second
        fill it in about a minute, so a long run holds some hundreds of kilobytes, not an ever longer list. */
    static constexpr std::size_t keptCommands = 4096;

private:
    const Options options;
    mutable std::mutex mutex;
    DeviceState state;
    std::map<std::uint16_t, std::shared_ptr<CommandHandler>> handlers;
    std::vector<Fault> faults;
    std::deque<Request> log; // the newest keptCommands requests

    std::mutex callbackMutex;
    std::function<void (std::uint32_t)> notificationHandler;
    std::function<void()> resetHandler;
};

} // namespace kalmora::emulator
