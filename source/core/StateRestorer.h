#pragma once

/**
    A processor that can refuse a saved state, and says whether it took one.

    setStateInformation has no answer, so a plug-in wrapper that must tell its
    host whether a project loaded asks this instead: a host told "loaded" after
    a refused state shows the old values and writes them over the user's
    project at its next save.
*/
class StateRestorer
{
public:
    virtual ~StateRestorer() = default;

    /** Restores a state as setStateInformation does. False when nothing of it
        was taken: the instance is then exactly as it was. */
    virtual bool restoreState (const void* data, int sizeInBytes) = 0;
};
