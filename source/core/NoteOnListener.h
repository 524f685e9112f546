/*
 * Abstract callback interface with noteOn (int sound); deletable through a base pointer.
 */
#pragma once

class NoteOnListener
{
public:
    virtual ~NoteOnListener() = default;
    virtual void noteOn (int sound) = 0;
};
