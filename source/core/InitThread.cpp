#include "InitThread.h"
#include "SampleManager.h"

#if JUCE_LINUX || JUCE_BSD
 #include <pthread.h>
#endif

InitThread::InitThread (SampleManager* store)
    : juce::Thread ("KV-4 Initialization Thread"),
      sampleManager (store)
{
}

InitThread::~InitThread()
{
    // JUCE's stopThread would kill the thread after its time-out, leaving the
    // store half-built and its locks held: wake the wait and let run() finish.
    signalThreadShouldExit();
    notify();
    waitForThreadToExit (-1);
}

void InitThread::run()
{
   #if JUCE_LINUX || JUCE_BSD
    // Linux refuses thread names over 15 characters (and JUCE ignores the
    // error): set the start of ours so that tools and tests can see it.
    pthread_setname_np (pthread_self(), getThreadName().substring (0, 15).toRawUTF8());
   #endif

    // The exit request is deliberately not consulted: a release or a
    // destruction only cuts the wait short, the load always runs.
    wait (waitMilliseconds);

    if (sampleManager != nullptr)
        sampleManager->load (firstType.load());
}
