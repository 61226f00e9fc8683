#pragma once

#include "ada/Errors.h"

#include <chrono>
#include <expected>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

namespace ada
{

template <typename T>
using Result = std::expected<T, Error>;

namespace detail
{
    /** A future that is already satisfied with the given value. */
    template <typename R>
    std::future<R> makeReady (R&& result)
    {
        std::promise<R> promise;
        promise.set_value (std::move (result));
        return promise.get_future();
    }
} // namespace detail

/** The result of a queued device operation. get() blocks until it is ready and never throws:
    a task that threw, or one dropped unrun, comes back as an error holding that exception.

    Copies share the result and may be used on any thread; get() and isReady() may also be called
    on one object by several threads at once. */
template <typename T>
class AsyncResult
{
public:
    AsyncResult (std::future<Result<T>>&& future)
        : state (future.share())
    {
    }

    AsyncResult (std::unexpected<Error> error)
        : state (detail::makeReady (Result<T> (std::move (error))).share())
    {
    }

    AsyncResult (const AsyncResult& other)
        : state (other.state)
        , failure (other.knownFailure())
    {
    }

    AsyncResult& operator= (const AsyncResult& other)
    {
        if (this != &other)
        {
            auto otherFailure = other.knownFailure();
            const std::scoped_lock lock (failureMutex);
            state = other.state;
            failure = std::move (otherFailure);
        }

        return *this;
    }

    /** The reference stays valid while this object lives, or a copy of it made after this call. */
    const Result<T>& get() const&
    {
        if (const auto known = knownFailure())
            return *known;

        try
        {
            return state.get();
        }
        catch (...)
        {
            // Kept beside the shared state rather than in its place: another thread may be
            // reading the state, or may hold the error that a concurrent get() made first.
            const std::scoped_lock lock (failureMutex);

            if (failure == nullptr)
                failure = std::make_shared<Result<T>> (std::unexpected<Error> (Error (std::current_exception())));

            return *failure;
        }
    }

    /** A temporary answers a copy: a reference into it would end with the statement that made it. */
    Result<T> get() const&& { return static_cast<const AsyncResult&> (*this).get(); }

    bool isReady() const { return state.wait_for (std::chrono::seconds (0)) == std::future_status::ready; }

private:
    std::shared_ptr<const Result<T>> knownFailure() const
    {
        const std::scoped_lock lock (failureMutex);
        return failure;
    }

    std::shared_future<Result<T>> state;

    // Set once, by the first get() that finds the task threw or was dropped.
    mutable std::mutex failureMutex;
    mutable std::shared_ptr<const Result<T>> failure;
};

namespace result
{
    /** An error of the given exception class, built from the arguments. */
    template <typename ExceptionType, typename... Args>
    requires std::is_base_of_v<Exception, ExceptionType> std::unexpected<Error> error (Args&&... args)
    {
        return std::unexpected<Error> (Error (ExceptionType (std::forward<Args> (args)...)));
    }

    /** An exception of the ada family is kept as it is; anything else becomes the message of a
        plain Exception. */
    template <typename Argument>
    std::unexpected<Error> error (Argument&& argument)
    {
        if constexpr (std::is_base_of_v<Exception, std::decay_t<Argument>>)
            return std::unexpected<Error> (Error (std::forward<Argument> (argument)));
        else
            return std::unexpected<Error> (Error (Exception (std::string (std::forward<Argument> (argument)))));
    }

    /** "Ok" for a value, otherwise the error's message. */
    template <typename T>
    std::string description (const Result<T>& r)
    {
        if (r.has_value())
            return "Ok";

        try
        {
            r.error().throwException();
        }
        catch (const std::exception& e)
        {
            return e.what();
        }
        catch (...)
        {
            return "unknown error";
        }
    }
} // namespace result

} // namespace ada
