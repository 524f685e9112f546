/*
 * A listener interface told when the display switches between loading and visualization.
 */
#pragma once

enum DisplayMode
{
    Loading = 0,
    Visualization = 1
};

class DisplayModeListener
{
public:
    virtual ~DisplayModeListener() = default;
    virtual void displayModeChanged (DisplayMode mode) = 0;
};
