#pragma once

/** Told when a clapper sounds (message thread) and when the layout changes (audio thread). */
class ClapperStateListener
{
public:
    virtual ~ClapperStateListener() = default;
    virtual void clapperTriggered (int clapperIndex, int velocity) = 0;
    virtual void clapperLayoutChanged() {}
};
