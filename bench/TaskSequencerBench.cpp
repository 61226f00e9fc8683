#include <utils/TaskSequencer.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace
{

// One push, run on the worker, result back to the caller.
void BM_PushRoundTrip (benchmark::State& state)
{
    utils::TaskSequencer sequencer;
    int value = 0;

    for (auto _ : state)
        benchmark::DoNotOptimize (sequencer.push ([&value] { return ++value; }).get());
}
BENCHMARK (BM_PushRoundTrip);

// Many small tasks pushed back to back, then one wait for the last.
void BM_Throughput (benchmark::State& state)
{
    utils::TaskSequencer sequencer;
    const auto batch = static_cast<int> (state.range (0));
    int counter = 0;

    for (auto _ : state)
    {
        std::future<void> last;
        for (int i = 0; i < batch; ++i)
            last = sequencer.push ([&counter] { ++counter; });
        last.get();
    }

    state.SetItemsProcessed (state.iterations() * batch);
}
BENCHMARK (BM_Throughput)->Arg (1000)->Arg (10000);

// Several threads pushing at once onto one sequencer.
void BM_ContendedPush (benchmark::State& state)
{
    static utils::TaskSequencer* shared = nullptr;
    static std::atomic<int> counter;

    if (state.thread_index() == 0)
        shared = new utils::TaskSequencer();

    for (auto _ : state)
    {
        std::future<void> last;
        for (int i = 0; i < 100; ++i)
            last = shared->push ([] { counter.fetch_add (1, std::memory_order_relaxed); });
        last.get();
    }

    state.SetItemsProcessed (state.iterations() * 100);

    if (state.thread_index() == 0)
    {
        delete shared;
        shared = nullptr;
    }
}
BENCHMARK (BM_ContendedPush)->Threads (4)->UseRealTime();

} // namespace
