#pragma once

/**
    The editor's embedded images, decoded side by side on several threads
    into JUCE's image cache before the first editor of a process asks for
    them one at a time. Later editors find them in the cache. Message thread.
*/
struct EditorImages
{
    /** Decodes whatever the cache no longer holds; returns how many images it decoded. */
    static int preload();
};
