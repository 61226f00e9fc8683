#pragma once

#include <pal/Device.h>
#include <pal/Log.h>
#include <testsupport/Limits.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

/*  Test pieces every transport's tests share: the log capture, the journal of what the platform told
    the application, and a device delegate that writes into it. */
namespace paltest
{

using namespace std::chrono_literals;

/** Keeps every platform log line. */
class LogCapture : public Pal::log::Sink
{
public:
    void write (Pal::log::Level level, std::string_view message) override
    {
        std::lock_guard lock (mutex);
        entries.emplace_back (level, std::string (message));
    }

    /** Every line as the platform writes it: tag, colon, the message in double quotes. */
    std::vector<std::string> formatted() const
    {
        std::lock_guard lock (mutex);
        std::vector<std::string> out;
        for (const auto& [level, message] : entries)
            out.push_back (Pal::log::formatLine (level, message));
        return out;
    }

    /** The formatted lines holding the text, in order. */
    std::vector<std::string> matching (const std::string& text) const
    {
        std::vector<std::string> out;
        for (const auto& line : formatted())
            if (line.find (text) != std::string::npos)
                out.push_back (line);
        return out;
    }

    bool contains (const std::string& text) const
    {
        std::lock_guard lock (mutex);
        return std::ranges::any_of (entries, [&] (const auto& e) { return e.second.find (text) != std::string::npos; });
    }

    std::size_t count (const std::string& text) const
    {
        std::lock_guard lock (mutex);
        return static_cast<std::size_t> (
            std::ranges::count_if (entries, [&] (const auto& e) { return e.second.find (text) != std::string::npos; }));
    }

    std::string dump() const
    {
        std::lock_guard lock (mutex);
        std::string all;
        for (const auto& e : entries)
            all += e.second + "\n";
        return all;
    }

private:
    mutable std::mutex mutex;
    std::vector<std::pair<Pal::log::Level, std::string>> entries;
};

/** What the platform told the application, in order, with the thread it came on. */
class Journal
{
public:
    struct Entry
    {
        std::string event;
        std::thread::id thread;
    };

    void add (std::string event)
    {
        {
            std::lock_guard lock (mutex);
            entries.push_back ({ std::move (event), std::this_thread::get_id() });
        }
        changed.notify_all();
    }

    std::vector<std::string> events() const
    {
        std::lock_guard lock (mutex);
        std::vector<std::string> out;
        for (const auto& e : entries)
            out.push_back (e.event);
        return out;
    }

    std::vector<Entry> all() const
    {
        std::lock_guard lock (mutex);
        return entries;
    }

    /** Waits until the event has been recorded `times` times. */
    bool waitFor (const std::string& event, std::size_t times = 1, std::chrono::milliseconds timeout = 10s)
    {
        std::unique_lock lock (mutex);
        return changed.wait_for (lock, testsupport::scaled (timeout),
                                 [&]
                                 {
                                     return static_cast<std::size_t> (std::ranges::count_if (
                                                entries, [&] (const Entry& e) { return e.event == event; })) >= times;
                                 });
    }

    std::size_t count (const std::string& event) const
    {
        std::lock_guard lock (mutex);
        return static_cast<std::size_t> (
            std::ranges::count_if (entries, [&] (const Entry& e) { return e.event == event; }));
    }

    void clear()
    {
        std::lock_guard lock (mutex);
        entries.clear();
    }

private:
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<Entry> entries;
};

/** The device delegate: records its calls in the shared journal, prefixed with the unit's name. */
class DeviceRecorder : public Pal::DeviceDelegate
{
public:
    DeviceRecorder (Journal& j, std::string n)
        : journal (j)
        , name (std::move (n))
    {
    }

    void mount() override
    {
        journal.add (name + " mount");
        if (onMount)
            onMount();
    }
    void unmount() override { journal.add (name + " unmount"); }
    void sampleRateChanged() override { journal.add (name + " sampleRateChanged"); }
    void clockSourceChanged() override { journal.add (name + " clockSourceChanged"); }
    void clockLockChanged() override { journal.add (name + " clockLockChanged"); }
    void userDcpReceived (std::uint32_t mask) override
    {
        char text[32];
        std::snprintf (text, sizeof (text), " userDcpReceived %x", mask);
        journal.add (name + text);
    }

    /** Runs in mount (on the worker thread), e.g. to send commands. */
    std::function<void()> onMount;

private:
    Journal& journal;
    const std::string name;
};

} // namespace paltest
