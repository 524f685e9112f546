/*
 * Tests the panel's settings menu mostly by walking the juce::PopupMenu it builds rather than
 * showing it. Helpers flatten the top level or the "Window Size" submenu into MenuLine records and
 * run an item's action by its text, so a test can check ticks, enabled states and actions, then
 * read the results through Preferences and the editor's width. Other tests open the real menu from
 * the settings button to check that the button latches, that the menu closes with its editor and
 * that a closed menu chooses nothing. The remaining tests cover the popup look-and-feel and check
 * that a chosen size carries over to a new editor under each host locale.
 */
#include "GuiTestFixture.h"
#include "HostLocale.h"

namespace
{
    // One menu item as the tests see it. hasAction records whether choosing the item runs
    // anything, since the ticked size carries no action.
    struct MenuLine
    {
        juce::String text;
        bool ticked, enabled, separator;
        bool hasAction;
    };

    // Uses the iterator without its recursive flag, so only the given menu's own items are listed
    // and submenu contents are left out.
    std::vector<MenuLine> linesOf (const juce::PopupMenu& menu)
    {
        std::vector<MenuLine> lines;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            lines.push_back ({ item.text, item.isTicked, item.isEnabled, item.isSeparator, item.action != nullptr });
        }

        return lines;
    }

    // Returns the submenu attached to the "Window Size" item, or nullptr. The pointer belongs to
    // the menu and is valid only while that menu lives.
    const juce::PopupMenu* sizesOf (const juce::PopupMenu& menu)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == "Window Size")
                return it.getItem().subMenu.get();

        return nullptr;
    }

    // Searches recursively, so a size inside the submenu can be chosen from the top-level menu.
    // Items without an action, such as the ticked size, are skipped, and choosing one of those
    // fails the test.
    void choose (const juce::PopupMenu& menu, const juce::String& text)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().text == text && it.getItem().action != nullptr)
                return it.getItem().action();

        FAIL() << "no action for " << text;
    }

    // Gives the texts of the ticked sizes in menu order; an empty result means no size is ticked.
    std::vector<juce::String> tickedSizes (const juce::PopupMenu& menu)
    {
        std::vector<juce::String> ticked;

        for (auto& line : linesOf (*sizesOf (menu)))
            if (line.ticked)
                ticked.push_back (line.text);

        return ticked;
    }
}

TEST_F (GuiTest, SettingsMenuShowsPreferencesAndVersion)
{
    harness.open();
    const auto menu = harness.getPanel().createSettingsMenu();
    const auto lines = linesOf (menu);

    // Tooltips toggle, size submenu, separator and a disabled version line.
    ASSERT_EQ (lines.size(), 4u);
    EXPECT_EQ (lines[0].text, "Show Tooltips");
    EXPECT_TRUE (lines[0].ticked);
    EXPECT_TRUE (lines[0].enabled);
    EXPECT_EQ (lines[1].text, "Window Size");
    EXPECT_TRUE (lines[1].enabled);
    EXPECT_TRUE (lines[2].separator);
    EXPECT_EQ (lines[3].text, "Version: " + juce::String (JucePlugin_VersionString));
    EXPECT_EQ (juce::String (JucePlugin_VersionString), "1.4.0");
    EXPECT_FALSE (lines[3].enabled);

    const auto sizes = linesOf (*sizesOf (menu));
    const char* expected[] = { "50%", "75%", "100%", "125%", "150%", "175%", "200%" };
    ASSERT_EQ (sizes.size(), 7u);

    for (size_t i = 0; i < 7; ++i)
    {
        EXPECT_EQ (sizes[i].text, expected[i]);
        EXPECT_TRUE (sizes[i].enabled);
        // Index 2 is "100%", ticked because the scale defaults to 1.0 when there is no file.
        EXPECT_EQ (sizes[i].ticked, i == 2);
        EXPECT_EQ (sizes[i].hasAction, i != 2) << "the ticked size only closes the menu";
    }
}

TEST_F (GuiTest, SettingsMenuActionsChangeThePreferences)
{
    auto& editor = harness.open();
    juce::SharedResourcePointer<Preferences> prefs;

    choose (harness.getPanel().createSettingsMenu(), "150%");
    EXPECT_FLOAT_EQ (prefs->getScale(), 1.5f);
    // The width follows asynchronously. 1200 at 150% means a width of 800 at 100%, matching 600 at
    // 75% and 1600 at 200% below.
    EXPECT_TRUE (pumpUntil ([&] { return editor.getWidth() == 1200; }));
    EXPECT_EQ (tickedSizes (harness.getPanel().createSettingsMenu()), std::vector<juce::String> { "150%" });

    // The menu is rebuilt before each choice so its tick reflects the current state; two choices
    // switch tooltips off and back on.
    choose (harness.getPanel().createSettingsMenu(), "Show Tooltips");
    EXPECT_FALSE (prefs->getShowTooltips());
    EXPECT_FALSE (linesOf (harness.getPanel().createSettingsMenu())[0].ticked);

    choose (harness.getPanel().createSettingsMenu(), "Show Tooltips");
    EXPECT_TRUE (prefs->getShowTooltips());
}

TEST_F (GuiTest, SettingsMenuTicksTheNearestSizeOnly)
{
    // "1.05" is close enough to tick "100%", while "1.15", lying between 100% and 125%, ticks
    // nothing. The unreadable "abc" falls back to the default and ticks "100%".
    const std::pair<const char*, std::vector<juce::String>> cases[] = {
        { "1.05", { "100%" } }, { "1.15", {} }, { "0.5", { "50%" } }, { "2", { "200%" } }, { "abc", { "100%" } },
    };

    for (const auto& [stored, ticked] : cases)
    {
        writeStoredScale (stored);
        harness.open();
        EXPECT_EQ (tickedSizes (harness.getPanel().createSettingsMenu()), ticked) << stored;
        // Closing lets each case start with a new editor after its stored text is written.
        harness.close();
    }
}

TEST_F (GuiTest, SettingsButtonLatchesWhileItsMenuIsOpen)
{
    harness.open();
    harness.focus();
    auto& button = harness.getPanel().getSettingsButton();
    // The press point (772, 12) used below lies inside these bounds, which run from x 765 to 780
    // and y 5 to 20.
    EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (765, 5, 15, 15));

    harness.press ({ 772, 12 });
    // The press alone opens the menu, as the one modal component.
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1) << "the menu opened";
    EXPECT_TRUE (button.isLatched());
    EXPECT_EQ (button.getCurrentFrame(), 1);
    harness.release ({ 772, 12 });
    pumpMessages (60);

    EXPECT_EQ (button.getCurrentFrame(), 1) << "latched after the release while the menu is open";
    // dismissAllActiveMenus returns true only if a menu was open, so this both checks that the
    // menu is still open and closes it.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "the menu is still open";

    // The button unlatches only after the menu has closed, which happens asynchronously.
    EXPECT_TRUE (pumpUntil ([&] { return ! button.isLatched(); }));
    EXPECT_EQ (button.getCurrentFrame(), 0);

    juce::SharedResourcePointer<Preferences> prefs;
    EXPECT_FLOAT_EQ (prefs->getScale(), 1.0f) << "closing the menu changes nothing";
    // Opening and closing the menu without a choice must not write the file.
    EXPECT_FALSE (prefsFile().exists());
}

TEST_F (GuiTest, SettingsMenuGoesWithItsEditor)
{
    harness.open();
    harness.focus();
    harness.click ({ 772, 12 });

    auto& modal = *juce::ModalComponentManager::getInstance();
    ASSERT_EQ (modal.getNumModalComponents(), 1) << "the menu opened";
    // The SafePointer turns null when the menu component is deleted, which lets the test see the
    // menu go.
    const juce::Component::SafePointer<juce::Component> menu (modal.getModalComponent (0));

    // The host closes the plug-in's window while the menu is open.
    harness.close();
    // The result of pumpUntil is not checked here; the expectation below reports the outcome.
    pumpUntil ([&] { return menu.getComponent() == nullptr; });
    EXPECT_EQ (menu.getComponent(), nullptr) << "the menu closed with its editor";

    // Were the menu still there, a click on its first line would switch the bubbles off.
    if (auto* window = menu.getComponent(); window != nullptr && window->getPeer() != nullptr && window->getNumChildComponents() > 0)
    {
        auto* peer = window->getPeer();
        const auto line = window->getChildComponent (0);
        const auto at = peer->getComponent().getLocalPoint (line, line->getLocalBounds().getCentre().toFloat());
        const auto send = [peer, at] (juce::ModifierKeys mods)
        {
            // Sets the global modifier state to match each synthetic event before it is handled.
            juce::ModifierKeys::currentModifiers = mods;
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    juce::Time::currentTimeMillis());
        };

        send ({});
        pumpMessages (400);
        send (juce::ModifierKeys::leftButtonModifier);
        pumpMessages (50);
        send ({});
        pumpMessages (100);
    }

    // Closes anything still open so the modal count below and later tests start clean.
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessages (50);

    EXPECT_EQ (modal.getNumModalComponents(), 0);
    EXPECT_TRUE (juce::SharedResourcePointer<Preferences>()->getShowTooltips()) << "no choice of a closed menu";
    EXPECT_FALSE (prefsFile().exists()) << "nothing written";

    // Restores tooltips for the tests that follow.
    juce::SharedResourcePointer<Preferences>()->setShowTooltips (true);
}

TEST_F (GuiTest, SettingsMenuUsesThePopupLookAndFont)
{
    harness.open();
    auto& lf = harness.getPanel().getPopupLookAndFeel();

    EXPECT_EQ (lf.findColour (juce::PopupMenu::backgroundColourId), juce::Colour (0xff222222));
    EXPECT_EQ (lf.findColour (juce::PopupMenu::highlightedBackgroundColourId), juce::Colour (0xff111111));
    EXPECT_EQ (lf.findColour (juce::PopupMenu::textColourId), juce::Colour (0xffb7b7b7));
    EXPECT_EQ (lf.findColour (juce::PopupMenu::highlightedTextColourId), juce::Colour (0xffdcdcdc));
    EXPECT_EQ (lf.findColour (juce::BubbleComponent::backgroundColourId), juce::Colour (0xffffffe0));
    EXPECT_EQ (lf.findColour (juce::BubbleComponent::outlineColourId), juce::Colour (0xff000000));
    EXPECT_EQ (lf.findColour (juce::TooltipWindow::textColourId), juce::Colour (0xff555555));

    // Arial and Helvetica are the embedded Liberation Sans, whose metrics match them.
    const auto menuFont = lf.getPopupMenuFont();
    // The menu font must be the embedded face at height 15.
    EXPECT_EQ (menuFont.getTypefaceName(), "Liberation Sans");
    EXPECT_FLOAT_EQ (menuFont.getHeight(), 15.0f);

    // Both common sans names map to the embedded face, and the check below shows that an unrelated
    // family is not mapped to it.
    for (auto* name : { "Arial", "Helvetica" })
        EXPECT_EQ (lf.getTypefaceForFont (juce::Font (name, 13.0f, juce::Font::plain))->getName(), "Liberation Sans") << name;

    EXPECT_NE (lf.getTypefaceForFont (juce::Font ("DejaVu Sans", 13.0f, juce::Font::plain))->getName(), "Liberation Sans");
}

/** The menu under the locale a host may have set for its process. */
class SettingsMenuLocale : public GuiTest, public ::testing::WithParamInterface<HostLocale> {};

INSTANTIATE_TEST_SUITE_P (Locales, SettingsMenuLocale, allHostLocales, hostLocaleName);

TEST_P (SettingsMenuLocale, ChosenSizesTakeEffectAndStayInEveryLocale)
{
    APPLY_HOST_LOCALE (GetParam());

    // The size chosen, the editor's width, the next editor's width.
    struct Choice { const char* size; int width; };
    // Each width is 800 times the chosen scale.
    const Choice choices[] = { { "75%", 600 }, { "150%", 1200 }, { "200%", 1600 }, { "125%", 1000 } };

    for (const auto& [size, width] : choices)
    {
        auto& editor = harness.open();
        // Copied into a plain variable because the lambda below captures it, and a structured
        // binding cannot be captured before C++20.
        const int expectedWidth = width;
        choose (harness.getPanel().createSettingsMenu(), size);
        EXPECT_TRUE (pumpUntil ([&] { return editor.getWidth() == expectedWidth; })) << size << ": " << editor.getWidth();
        EXPECT_EQ (tickedSizes (harness.getPanel().createSettingsMenu()), std::vector<juce::String> { size });
        harness.close();

        // A new editor, with the preferences read again from the file.
        EXPECT_EQ (harness.open().getWidth(), width) << size;
        harness.close();
    }

    // A stored scale between two sizes ticks none at startup in every locale too.
    writeStoredScale ("1.15");
    harness.open();
    EXPECT_EQ (tickedSizes (harness.getPanel().createSettingsMenu()), std::vector<juce::String> {});
}
