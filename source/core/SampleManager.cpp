// Placeholder until the store lands.
#include "SampleManager.h"

SampleManager::SampleManager() : SampleManager (getDataFile()) {}
SampleManager::SampleManager (const juce::File&) {}
SampleManager::~SampleManager() = default;
juce::File SampleManager::getDataFile() { return juce::File (VELMORA_DATA_FILE); }
void SampleManager::load (int) {}
const juce::AudioBuffer<float>* SampleManager::getSample (int, int, int, int) const { return nullptr; }
int SampleManager::makeKey (int type, int layer, int mic, int variation) { return type * 10000 + layer * 1000 + mic * 100 + variation; }
SampleManager::State SampleManager::getState() const { return Idle; }
juce::String SampleManager::getErrorMessage() const { return {}; }
float SampleManager::getProgress() const { return 0.0f; }
void SampleManager::addListener (Listener*) {}
void SampleManager::removeListener (Listener*) {}
