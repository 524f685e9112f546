#pragma once

/** Runs until this process's JUCE has handled every X event the server holds
    for it, and every call those events posted: what a warp of the real
    pointer caused, or what a window last told its holder. Message thread. */
void settleDisplay();
