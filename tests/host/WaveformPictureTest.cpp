#include <gtest/gtest.h>

#include "WaveformPicture.h"

// velmora-render gathers the picture's overview block by block as it streams
// the render to its file: in any pieces it must come out as from the whole.
TEST (WaveformPicture, OverviewGatheredInPiecesEqualsTheWhole)
{
    juce::Random random (11);

    for (const int length : { 1, 7, 900, 1568, 1569, 48000 })
    {
        juce::AudioBuffer<float> audio (2, length);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                audio.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

        const int columns = WaveformPicture::waveColumns();
        WaveformPicture::Overview whole (length, columns);
        whole.add (audio.getArrayOfReadPointers(), 2, length);

        for (const int piece : { 1, 3, 512, 1000 })
        {
            WaveformPicture::Overview pieces (length, columns);

            for (int at = 0; at < length; at += piece)
            {
                const float* chans[2] = { audio.getReadPointer (0, at), audio.getReadPointer (1, at) };
                pieces.add (chans, 2, std::min (piece, length - at));
            }

            EXPECT_EQ (pieces.getPeak(), whole.getPeak()) << length << " in pieces of " << piece;

            for (int ch = 0; ch < 2; ++ch)
                for (int x = 0; x < columns; ++x)
                {
                    ASSERT_EQ (pieces.getLow (ch, x), whole.getLow (ch, x)) << length << " in pieces of " << piece << ", column " << x;
                    ASSERT_EQ (pieces.getHigh (ch, x), whole.getHigh (ch, x)) << length << " in pieces of " << piece << ", column " << x;
                }
        }

        // Every sample counts in some column, and each column's range holds its own samples.
        float lowest = 0.0f, highest = 0.0f;

        for (int x = 0; x < columns; ++x)
        {
            lowest = std::min (lowest, whole.getLow (0, x));
            highest = std::max (highest, whole.getHigh (0, x));
        }

        EXPECT_EQ (lowest, std::min (0.0f, juce::FloatVectorOperations::findMinimum (audio.getReadPointer (0), length))) << length;
        EXPECT_EQ (highest, std::max (0.0f, juce::FloatVectorOperations::findMaximum (audio.getReadPointer (0), length))) << length;
    }
}
