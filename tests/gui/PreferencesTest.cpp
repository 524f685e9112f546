/*
 * Tests a shared Preferences object against the file it writes: the defaults when no file exists,
 * the value being written inside each setter while listeners are told later on the message thread,
 * equal values doing nothing, read-back by a new instance, a warning when the file cannot be
 * saved, and scale text that reads the same in every host locale. Each test gets the object
 * through juce::SharedResourcePointer. Once the last pointer goes at the end of a scope, the next
 * pointer builds a fresh instance that reads the file again.
 */
#include "GuiTestFixture.h"
#include "HostLocale.h"

namespace
{
    // Only counts its notifications, so a test can check how many arrived and when.
    struct CountingListener : Preferences::Listener
    {
        void preferencesChanged (Preferences&) override { ++calls; }
        int calls = 0;
    };

    // Reads one key's stored text straight from the XML file, not through Preferences, so a test
    // sees what is really on disk. It returns an empty string when the file does not parse or has
    // no such key.
    juce::String storedValue (const juce::File& file, const juce::String& key)
    {
        // JUCE keeps each key as <VALUE name="key" val="..."/>.
        if (auto xml = juce::parseXML (file))
            for (auto* e : xml->getChildIterator())
                if (e->getStringAttribute ("name") == key)
                    return e->getStringAttribute ("val");

        return {};
    }

    // Returns the first AlertWindow among the desktop's top-level components, or nullptr. Tests
    // use it to wait for the save warning to appear and then to go.
    juce::AlertWindow* findAlert()
    {
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
                return alert;

        return nullptr;
    }
}

TEST_F (GuiTest, PreferencesDefaultWithoutAFile)
{
    juce::SharedResourcePointer<Preferences> prefs;

    EXPECT_TRUE (prefs->getShowTooltips());
    EXPECT_FLOAT_EQ (prefs->getScale(), 1.0f);
    // Reading the defaults must not create the file.
    EXPECT_FALSE (prefsFile().exists());

    // The user's configuration folder (XDG), the vendor's and product's folders.
    EXPECT_TRUE (prefsFile().getFullPathName().endsWith ("/Quillfen/Velmora/VLM.prefs"));
    // The file has to lie under whatever folder XDG_CONFIG_HOME names in the test's environment.
    EXPECT_TRUE (prefsFile().isAChildOf (juce::File (juce::String::fromUTF8 (getenv ("XDG_CONFIG_HOME")))));
}

TEST_F (GuiTest, PreferencesWriteAtOnceAndNotifyAfterwards)
{
    juce::SharedResourcePointer<Preferences> prefs;
    CountingListener a, b;
    prefs->addListener (&a);
    prefs->addListener (&b);
    // a is added twice, and the counts of 1 below show that the duplicate registration is not told
    // twice.
    prefs->addListener (&a);

    prefs->setScale (1.5f);
    EXPECT_EQ (storedValue (prefsFile(), "scale"), "1.5") << "written before setScale returns";
    // A count of zero here proves the notice is deferred and not sent from inside setScale.
    EXPECT_EQ (a.calls, 0) << "told later, on the message thread";

    // The message loop is run until both listeners have been told; pumpUntil returns false if that
    // never happens.
    EXPECT_TRUE (pumpUntil ([&] { return a.calls > 0 && b.calls > 0; })) << "never told";
    EXPECT_EQ (a.calls, 1);
    EXPECT_EQ (b.calls, 1);

    prefs->setShowTooltips (false);
    EXPECT_EQ (storedValue (prefsFile(), "tooltips"), "0");
    EXPECT_TRUE (pumpUntil ([&] { return a.calls > 1; })) << "never told of the second change";
    EXPECT_EQ (a.calls, 2);
    EXPECT_FALSE (prefs->getShowTooltips());

    prefs->removeListener (&a);
    prefs->removeListener (&b);
}

TEST_F (GuiTest, PreferencesEqualValueWritesAndTellsNothing)
{
    juce::SharedResourcePointer<Preferences> prefs;
    CountingListener listener;
    prefs->addListener (&listener);
    prefs->setShowTooltips (false);
    prefs->setScale (1.25f);

    // The news of these changes out of the way first.
    EXPECT_TRUE (pumpUntil ([&] { return listener.calls > 0; })) << "never told of the first changes";
    // The counter is reset and the file deleted, so any rewrite or notice caused by the repeated
    // equal values below would show up.
    listener.calls = 0;
    prefsFile().deleteFile();

    prefs->setShowTooltips (false);
    prefs->setScale (1.25f);
    // Gives any deferred notice time to arrive before the test checks that none did.
    pumpMessages (50);

    EXPECT_FALSE (prefsFile().exists());
    EXPECT_EQ (listener.calls, 0);
    prefs->removeListener (&listener);
}

TEST_F (GuiTest, PreferencesReadBackByTheNextInstance)
{
    {
        juce::SharedResourcePointer<Preferences> prefs;
        prefs->setScale (0.75f);
        // Both values are set before the closing brace releases this instance, so the next pointer
        // builds a new one from the file.
        prefs->setShowTooltips (false);
    }

    juce::SharedResourcePointer<Preferences> again;
    EXPECT_FLOAT_EQ (again->getScale(), 0.75f);
    EXPECT_FALSE (again->getShowTooltips());
}

TEST_F (GuiTest, PreferencesThatCannotBeSavedWarnAndKeepTheValue)
{
    // A file where the vendor folder should be: the folder cannot be made
    // (by root too, unlike a permission).
    const auto vendorFolder = prefsFile().getParentDirectory().getParentDirectory();
    vendorFolder.getParentDirectory().createDirectory();
    // Puts a plain file where the vendor folder belongs, so creating the folder for the prefs file
    // fails.
    ASSERT_TRUE (vendorFolder.replaceWithText ("in the way"));

    {
        juce::SharedResourcePointer<Preferences> prefs;
        prefs->setScale (1.5f);

        juce::AlertWindow* alert = nullptr;
        // The alert appears asynchronously; the lambda stores the window it finds in alert.
        EXPECT_TRUE (pumpUntil ([&] { return (alert = findAlert()) != nullptr; }));

        if (alert != nullptr)
        {
            EXPECT_EQ (alert->getName(), "Unable to save preferences");
            EXPECT_EQ (alert->getDescription(),
                       "Unable to save preferences. Something prevented us from writing your preferences to disk. "
                       "Your changes might not be remembered the next session.\n\nPlease check the read/write "
                       "permissions for the file \"" + prefsFile().getFullPathName() + "\" or its parent directory.");
            // Dismisses the alert; the wait at the end of the scope then lets it leave the desktop
            // before later tests run.
            alert->exitModalState (0);
        }

        EXPECT_FLOAT_EQ (prefs->getScale(), 1.5f) << "kept in memory";
        pumpUntil ([] { return findAlert() == nullptr; });
    }

    // Removes the blocking file so later tests can create the folder.
    vendorFolder.deleteFile();
}

/** The preferences under the locale a host may have set for its process. */
class PreferencesLocale : public GuiTest, public ::testing::WithParamInterface<HostLocale> {};

// Creates one instance of each test per entry in allHostLocales, named by hostLocaleName.
INSTANTIATE_TEST_SUITE_P (Locales, PreferencesLocale, allHostLocales, hostLocaleName);

TEST_P (PreferencesLocale, ScaleIsWrittenAndReadTheSameWayInEveryLocale)
{
    APPLY_HOST_LOCALE (GetParam());

    // The scale, and its text in the file.
    const std::pair<float, const char*> cases[] = {
        { 0.75f, "0.75" }, { 1.5f, "1.5" }, { 2.0f, "2.0" }, { 1.25f, "1.25" }, { 0.5f, "0.5" },
    };

    for (const auto& [scale, text] : cases)
    {
        {
            juce::SharedResourcePointer<Preferences> prefs;
            // One instance writes the value, and a fresh one below must read back the same float.
            prefs->setScale (scale);
            EXPECT_EQ (storedValue (prefsFile(), "scale"), text);
        }

        juce::SharedResourcePointer<Preferences> again;
        EXPECT_FLOAT_EQ (again->getScale(), scale) << text;
    }

    // A file written anywhere else reads the same here.
    for (const auto& [text, scale] : { std::pair { "1.15", 1.15f }, { "0.6", 0.6f }, { "1,5", 1.0f }, { "1.5x", 1.0f } })
    {
        // The text is placed directly in the file. "1,5" and "1.5x" both read as the default 1.0,
        // so a comma decimal and trailing characters are rejected rather than partly parsed.
        writeStoredScale (text);
        juce::SharedResourcePointer<Preferences> prefs;
        EXPECT_FLOAT_EQ (prefs->getScale(), scale) << text;
    }
}
