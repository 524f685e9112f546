#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

// JUCE is set up for the whole run and shut down before the benchmarks'
// own statics go: a function-local initialiser, destroyed after JUCE's
// list of objects to delete at shutdown, crashed the program at exit.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
