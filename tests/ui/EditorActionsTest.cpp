/*
 * Exercises the effect editor's user actions on EditorTest's fixture: loading files directly, by
 * drop and from menus, the recent and favourite lists kept in settings, the effects folders, the
 * send and bypass controls, and menu texts in both languages. EditorActionsTest adds helpers that
 * flatten a popup menu into comparable items. EditorWindowsTest puts the editor on the desktop and
 * drives JUCE's own file dialogs by finding their components, so it needs an X display. Loads and
 * clicks finish on the message loop, so tests wait through loadThrough or pumpUntil before reading
 * the processor's host state.
 */
#include "tests/ui/EditorFixture.h"

#include <unistd.h>

namespace {

using namespace ui_test;

class EditorActionsTest : public EditorTest {
protected:
    // Paths are built under the fixture's temporary folder, the same place writeScript and load
    // put their files.
    juce::String pathOf(const std::string& relative) const
    {
        return juce::String((folder.path() / relative).string());
    }

    // The ids, texts, enabled and ticked states of a menu's items (submenus by their text).
    struct Item {
        int id;
        juce::String text;
        bool enabled;
        bool ticked;
        bool operator==(const Item&) const = default;
    };
    // Separators are left out, so indices count real items only: in the browser menu items[2] is
    // the reload command.
    static std::vector<Item> itemsOf(const juce::PopupMenu& menu)
    {
        std::vector<Item> items;
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();) {
            const auto& i = it.getItem();
            if (!i.isSeparator)
                items.push_back({ i.itemID, i.text, i.isEnabled, i.isTicked });
        }
        return items;
    }
    // Uses the first item with this text that has a submenu; empty when there is none.
    static std::vector<Item> subMenuOf(const juce::PopupMenu& menu, const juce::String& name)
    {
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
            if (it.getItem().text == name && it.getItem().subMenu != nullptr)
                return itemsOf(*it.getItem().subMenu);
        return {};
    }
};

TEST_F(EditorActionsTest, LoadingAFileSubmitsItAndKeepsTenRecentsNewestFirst)
{
    ASSERT_TRUE(load("tremolo.jsfx", kTremolo));
    EXPECT_EQ(processor->host.script->desc, "Test tremolo");
    EXPECT_EQ(editor->currentFilePath(), pathOf("tremolo.jsfx"));
    EXPECT_EQ(loadListSetting("recents"), juce::StringArray(pathOf("tremolo.jsfx")));

    juce::StringArray expected;
    // Eleven more loads after the tremolo make twelve, each new path going in front.
    for (int i = 0; i < 11; ++i) {
        const std::string name = "fx" + std::to_string(i) + ".jsfx";
        editor->loadEffectFile(writeScript(name, "desc:fx\n"));
        expected.insert(0, pathOf(name));
    }
    // The recents list keeps ten: expected holds eleven, and dropping index 10 removes fx0.
    expected.remove(10); // the oldest drops out; the tremolo went before it
    EXPECT_EQ(loadListSetting("recents"), expected);

    // Loading one again moves it to the front; a path differing only in case is another entry.
    editor->loadEffectFile(juce::File(pathOf("fx3.jsfx")));
    EXPECT_EQ(loadListSetting("recents")[0], pathOf("fx3.jsfx"));
    EXPECT_EQ(loadListSetting("recents").size(), 10);
    // Paths are compared case-sensitively, so FX3.jsfx is a new entry ahead of fx3.jsfx.
    editor->loadEffectFile(writeScript("FX3.jsfx", "desc:fx\n"));
    EXPECT_EQ(loadListSetting("recents")[0], pathOf("FX3.jsfx"));
    EXPECT_EQ(loadListSetting("recents")[1], pathOf("fx3.jsfx"));
}

TEST_F(EditorActionsTest, MissingFilesAndFoldersAreIgnoredSilently)
{
    // requestCounter counts load requests sent to the host, so an unchanged value means nothing
    // was submitted.
    const auto before = processor->host.requestCounter;
    editor->loadEffectFile(juce::File());
    editor->loadEffectFile(juce::File(pathOf("missing.jsfx")));
    editor->loadEffectFile(juce::File(folder.makeFolder("a folder").string()));
    EXPECT_EQ(processor->host.requestCounter, before);
    EXPECT_TRUE(loadListSetting("recents").isEmpty());
}

// A drop loads the first file only; what it cannot read, the loader reports in the status line.
TEST_F(EditorActionsTest, DroppedFilesLoadTheFirstAndTheLoaderJudgesWhatItIs)
{
    // Any path is accepted for dragging; what it is gets judged only when it is dropped.
    EXPECT_TRUE(editor->isInterestedInFileDrag({ "/any/thing" }));
    const auto first = writeScript("first.jsfx", kTremolo);
    const auto second = writeScript("second.jsfx", "desc:Second\n");
    // Only the first path is loaded, so the missing third file causes no error.
    ASSERT_TRUE(loadThrough([&] {
        editor->filesDropped({ first.getFullPathName(), second.getFullPathName(), pathOf("third.jsfx") }, 10, 10);
    }));
    EXPECT_EQ(processor->host.script->desc, "Test tremolo");
    EXPECT_EQ(loadListSetting("recents"), juce::StringArray(first.getFullPathName()));

    // A folder, a relative path and nothing at all do nothing.
    const auto before = processor->host.requestCounter;
    editor->filesDropped({ juce::String(folder.path().string()) }, 0, 0);
    editor->filesDropped({ "relative/name.jsfx" }, 0, 0);
    editor->filesDropped({}, 0, 0);
    EXPECT_EQ(processor->host.requestCounter, before);

    // A file larger than any script: submitted like any file, refused by the loader; the effect stays.
    const auto huge = folder.path() / "huge.jsfx";
    { std::ofstream(huge).put('x'); }
    // A sparse 600 MiB file takes no real disk space but is larger than the loader accepts.
    std::filesystem::resize_file(huge, 600u * 1024u * 1024u); // sparse
    ASSERT_TRUE(loadThrough([&] { editor->filesDropped({ juce::String(huge.string()) }, 0, 0); }));
    EXPECT_TRUE(processor->host.errorFlag);
    EXPECT_TRUE(processor->host.status.startsWith("Error in huge.jsfx")) << processor->host.status;
    EXPECT_EQ(processor->host.script->desc, "Test tremolo");

    // Only run for a non-root user, since root can read the file despite its permissions.
    if (getuid() != 0) { // root reads any file
        const auto locked = writeScript("locked.jsfx", kTremolo);
        locked.setReadOnly(true);
        std::filesystem::permissions(locked.getFullPathName().toStdString(), std::filesystem::perms::none);
        ASSERT_TRUE(loadThrough([&] { editor->filesDropped({ locked.getFullPathName() }, 0, 0); }));
        EXPECT_TRUE(processor->host.errorFlag);
    }
}

TEST_F(EditorActionsTest, BrowserMenuListsRecentsFavouritesAndFolderCommands)
{
    // The capture freezes the lists the menu is built from, and result handling later reads the
    // same capture.
    auto capture = editor->captureBrowserMenu();
    auto menu = editor->buildBrowserMenu(capture);
    // Nothing yet: empty submenus disabled, no reload, no folders to remove.
    EXPECT_EQ(itemsOf(menu), (std::vector<Item> { { 0, "Recent", false, false },
                                                  { 0, "Favourites", false, false },
                                                  { 1, "Reload from disk", false, false },
                                                  { 2, u8("Add effects folder\xe2\x80\xa6"), true, false },
                                                  { 3, "Remove my effects folders", false, false } }));

    ASSERT_TRUE(load("a.jsfx", kTremolo));
    ASSERT_TRUE(load("b.jsfx", "desc:B\n"));
    editor->toggleFavourite();
    saveListSetting("roots", { "/somewhere" });
    capture = editor->captureBrowserMenu();
    menu = editor->buildBrowserMenu(capture);
    // Recent ids start at 100 and favourite ids at 200, each list newest first.
    EXPECT_EQ(subMenuOf(menu, "Recent"), (std::vector<Item> { { 100, "b.jsfx", true, false }, { 101, "a.jsfx", true, false } }));
    EXPECT_EQ(subMenuOf(menu, "Favourites"), (std::vector<Item> { { 200, "b.jsfx", true, false } }));
    auto items = itemsOf(menu);
    EXPECT_TRUE(items[2].enabled); // reload
    EXPECT_TRUE(items[4].enabled); // remove folders

    // The ids index the lists as they were when the menu opened, whatever changed since.
    saveListSetting("recents", {});
    // Recents were just emptied, yet id 101 still loads a.jsfx because it indexes the captured
    // list.
    ASSERT_TRUE(loadThrough([&] { editor->handleBrowserMenuResult(101, capture); }));
    EXPECT_EQ(processor->host.script->desc, "Test tremolo");
    ASSERT_TRUE(loadThrough([&] { editor->handleBrowserMenuResult(200, capture); }));
    EXPECT_EQ(processor->host.script->desc, "B");

    // Reload reads the file again from disk.
    writeScript("b.jsfx", "desc:B changed\n");
    ASSERT_TRUE(loadThrough([&] { editor->handleBrowserMenuResult(1, capture); }));
    EXPECT_EQ(processor->host.script->desc, "B changed");

    // Dismissed or unknown ids do nothing; "remove my folders" leaves only the default folders.
    const auto before = processor->host.requestCounter;
    // 0 is a dismissed menu; 4 and the ids past each list's end submit nothing.
    for (int id : { 0, 4, 99, 102, 201, 300 })
        editor->handleBrowserMenuResult(id, capture);
    EXPECT_EQ(processor->host.requestCounter, before);
    // Id 3 clears the saved user folders, and the host's search roots fall back to the defaults.
    editor->handleBrowserMenuResult(3, capture);
    EXPECT_TRUE(loadListSetting("roots").isEmpty());
    EXPECT_EQ(processor->host.searchRoots, defaultEffectRoots());

    // Reload is disabled once the file is gone.
    juce::File(pathOf("b.jsfx")).deleteFile();
    // A fresh capture sees that the current file no longer exists.
    EXPECT_FALSE(itemsOf(editor->buildBrowserMenu(editor->captureBrowserMenu()))[2].enabled);
}

TEST_F(EditorActionsTest, SpanishBrowserMenu)
{
    // false switches the texts to Spanish.
    setEnglish(false);
    const auto items = itemsOf(editor->buildBrowserMenu(editor->captureBrowserMenu()));
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].text, "Recientes");
    EXPECT_EQ(items[1].text, "Favoritos");
    EXPECT_EQ(items[2].text, "Recargar desde el disco");
    EXPECT_EQ(items[3].text, u8("A\xc3\xb1" "adir carpeta de efectos\xe2\x80\xa6"));
    EXPECT_EQ(items[4].text, "Quitar mis carpetas de efectos");
}

TEST_F(EditorActionsTest, UserFoldersFollowTheDefaultFolders)
{
    // The user's folders are saved to settings and searched after the default folders, in the
    // given order.
    editor->setUserRoots({ "/one", "/two" });
    EXPECT_EQ(loadListSetting("roots"), juce::StringArray("/one", "/two"));
    auto expected = defaultEffectRoots();
    expected.emplace_back("/one");
    expected.emplace_back("/two");
    EXPECT_EQ(processor->host.searchRoots, expected);
}

TEST_F(EditorActionsTest, FavouriteTogglesTheCurrentFileAndRemovesEveryCopy)
{
    editor->toggleFavourite(); // nothing loaded from a file: nothing happens
    EXPECT_TRUE(loadListSetting("favourites").isEmpty());

    ASSERT_TRUE(load("fav.jsfx", kTremolo));
    const juce::String path = pathOf("fav.jsfx");
    // The click is handled on the message loop, hence the wait for the list to change.
    editor->favouriteButton.triggerClick();
    ASSERT_TRUE(velktest::pumpUntil([&] { return loadListSetting("favourites").size() == 1; }));

    // The star's colour follows the list when the window paints.
    const auto colourOfStar = [&] {
        // Taking a snapshot paints the editor, which is when the star's colour property is
        // refreshed.
        editor->createComponentSnapshot(editor->getLocalBounds());
        return editor->favouriteButton.getProperties()["colour"].toString();
    };
    EXPECT_EQ(colourOfStar(), "ff3cc8b4");

    // Every exact copy of the path is removed; the upper-case variant differs and stays.
    saveListSetting("favourites", { "/other", path, path.toUpperCase(), path });
    editor->toggleFavourite();
    EXPECT_EQ(loadListSetting("favourites"), juce::StringArray("/other", path.toUpperCase()));
    EXPECT_EQ(colourOfStar(), "ff82908f"); // a case variant does not light the star
    editor->toggleFavourite();
    // Toggling again adds the path back at the end.
    EXPECT_EQ(loadListSetting("favourites"), juce::StringArray("/other", path.toUpperCase(), path));
}

TEST_F(EditorActionsTest, SendMenuChoosesTheStemAndTheButtonFollows)
{
    // Ids are 100 plus the stem number; stem n covers channels 2n+1 and 2n+2, so stem 1 is 3-4 and
    // stem 8 is 17-18.
    const auto menu = editor->buildSendMenu();
    auto items = itemsOf(menu);
    ASSERT_EQ(items.size(), 9u);
    EXPECT_EQ(items[0], (Item { 100, "No send", true, true }));
    EXPECT_EQ(items[1], (Item { 101, "Stem 1 (3-4)", true, false }));
    EXPECT_EQ(items[8], (Item { 108, "Stem 8 (17-18)", true, false }));

    // Id 103 selects stem 3, and the tick moves to items[3].
    editor->handleSendMenuResult(103);
    EXPECT_EQ(processor->sendSlot.load(), 3);
    EXPECT_EQ(editor->sendButton.getButtonText(), u8("\xe2\x86\x92 STEM 3"));
    items = itemsOf(editor->buildSendMenu());
    EXPECT_FALSE(items[0].ticked);
    EXPECT_TRUE(items[3].ticked);
    EXPECT_TRUE(editor->sendButton.getTooltip().startsWith("Sends this track's output"));

    // Id 0 leaves the chosen stem as it was.
    editor->handleSendMenuResult(0); // dismissed
    EXPECT_EQ(processor->sendSlot.load(), 3);
    setEnglish(false);
    editor->handleSendMenuResult(100);
    EXPECT_EQ(processor->sendSlot.load(), 0);
    EXPECT_EQ(editor->sendButton.getButtonText(), u8("ENV\xc3\x8dO"));
    EXPECT_EQ(itemsOf(editor->buildSendMenu())[0].text, u8("Sin env\xc3\xado"));
}

TEST_F(EditorActionsTest, BypassButtonIsBoundToTheBypassParameter)
{
    EXPECT_TRUE(editor->bypassButton.getClickingTogglesState());
    editor->bypassButton.triggerClick();
    // The button writes the parameter on the message loop, so the test waits until it is set.
    ASSERT_TRUE(velktest::pumpUntil([&] { return processor->bypass->get(); }));
    // A change made from the host's side has to reach the button's toggle state too.
    processor->bypass->setValueNotifyingHost(0.0f);
    ASSERT_TRUE(velktest::pumpUntil([&] { return !editor->bypassButton.getToggleState(); }));
}

TEST_F(EditorActionsTest, ALoadAfterTheWindowClosedDoesNotReachIt)
{
    const auto file = writeScript("late.jsfx", kTremolo);
    editor->loadEffectFile(file);
    // Destroys the editor while the load is still pending; the processor still receives the result
    // and its status.
    editor.reset(); // closed before the result arrives
    EXPECT_TRUE(velktest::pumpUntil([&] { return processor->host.status.isNotEmpty(); }));
    EXPECT_EQ(processor->host.script->desc, "Test tremolo");
}

// ---- real windows: need an X display ----------------------------------------------------------------

class EditorWindowsTest : public EditorActionsTest {
protected:
    // Skips before the base SetUp, so no editor is built without a display.
    void SetUp() override
    {
        if (!haveDisplay())
            GTEST_SKIP() << "needs an X display (scripts/test.sh runs this under Xvfb)";
        EditorActionsTest::SetUp();
        // With native dialogs off, the choosers open as JUCE components that the helpers below can
        // find.
        editor->nativeDialogs = false;
        editor->addToDesktop(0);
        editor->setVisible(true);
    }

    template <typename T>
    static T* findOnDesktop()
    {
        // Searches the top-level desktop windows from the last to the first, each depth-first.
        for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
            if (auto* found = findIn<T>(juce::Desktop::getInstance().getComponent(i)))
                return found;
        return nullptr;
    }
    template <typename T>
    static T* findIn(juce::Component* c)
    {
        if (auto* t = dynamic_cast<T*>(c))
            return t;
        for (auto* child : c->getChildren())
            if (auto* found = findIn<T>(child))
                return found;
        return nullptr;
    }
    // Depth-first search for a text button by its shown text.
    static juce::TextButton* buttonNamed(juce::Component& in, const juce::String& text)
    {
        for (auto* child : in.getChildren()) {
            if (auto* b = dynamic_cast<juce::TextButton*>(child); b != nullptr && b->getButtonText() == text)
                return b;
            if (auto* found = buttonNamed(*child, text))
                return found;
        }
        return nullptr;
    }

    // The open (built-in) file dialog, once it shows.
    static juce::FileChooserDialogBox* openDialog()
    {
        // First waits for a dialog to appear, then searches again to return it.
        if (!velktest::pumpUntil([] { return findOnDesktop<juce::FileChooserDialogBox>() != nullptr; }))
            return nullptr;
        return findOnDesktop<juce::FileChooserDialogBox>();
    }

    // Picks a file or folder in the open file dialog and presses its Open button.
    bool choose(const juce::File& folderShown, const juce::String& name)
    {
        auto* dialog = openDialog();
        if (dialog == nullptr)
            return false;
        auto* browser = findIn<juce::FileBrowserComponent>(dialog);
        // Shows the folder and types the name, as a user would, before Open is pressed.
        browser->setRoot(folderShown);
        browser->setFileName(name);
        auto* open = buttonNamed(*dialog, "Open");
        if (open == nullptr)
            return false;
        open->triggerClick();
        // Succeeds only once the dialog has left the desktop.
        return velktest::pumpUntil([] { return findOnDesktop<juce::FileChooserDialogBox>() == nullptr; });
    }
};

TEST_F(EditorWindowsTest, TheEffectChooserLoadsTheChosenFile)
{
    const auto file = writeScript("chosen.jsfx", kTremolo);
    // Cleared so the wait below sees the status of this load, not an earlier one.
    processor->host.status.clear();
    editor->loadButton.triggerClick();
    ASSERT_TRUE(choose(file.getParentDirectory(), "chosen.jsfx"));
    ASSERT_TRUE(velktest::pumpUntil([&] { return processor->host.status.isNotEmpty(); }));
    EXPECT_EQ(processor->host.script->desc, "Test tremolo");
    EXPECT_EQ(loadListSetting("recents"), juce::StringArray(file.getFullPathName()));

    // The next chooser starts in the loaded file's folder, titled in the current language.
    setEnglish(false);
    editor->openEffectChooser();
    auto* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getName(), "Abrir un efecto JSFX");
    EXPECT_EQ(findIn<juce::FileBrowserComponent>(dialog)->getRoot(), file.getParentDirectory());
    // Dropping the chooser closes its dialog before the next test.
    editor->chooser.reset();
}

TEST_F(EditorWindowsTest, TheFolderChooserAddsAFolderOnce)
{
    const auto chosen = juce::File(folder.makeFolder("my effects").string());
    // Chooses the same folder twice, once in each language; the saved roots must hold it once.
    for (int round = 0; round < 2; ++round) {
        setEnglish(round == 0);
        editor->chooseEffectsFolder();
        auto* dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->getName(), round == 0 ? "Effects folder (for imports and files)"
                                                : "Carpeta de efectos (para import y archivos)");
        // An empty file name chooses the folder that is shown.
        ASSERT_TRUE(choose(chosen, ""));
    }
    EXPECT_EQ(loadListSetting("roots"), juce::StringArray(chosen.getFullPathName()));
    EXPECT_EQ(processor->host.searchRoots.back(), std::filesystem::path(chosen.getFullPathName().toStdString()));
}

// Closing the window while its chooser, a menu or the about box is open: they go with it, and their
// late answers reach nothing.
TEST_F(EditorWindowsTest, ChoosersMenusAndTheAboutBoxCloseWithTheWindow)
{
    const struct {
        const char* name;
        void (VelkEditor::*open)();
    } openers[] = { { "effect chooser", &VelkEditor::openEffectChooser },
                    { "folder chooser", &VelkEditor::chooseEffectsFolder },
                    { "browser menu", &VelkEditor::showBrowserMenu },
                    { "send menu", &VelkEditor::showSendMenu },
                    { "about box", &VelkEditor::showAbout } };
    for (const auto& o : openers) {
        SCOPED_TRACE(o.name);
        // Opening each of them must add a window to the desktop.
        const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
        ((*editor).*(o.open))();
        ASSERT_TRUE(velktest::pumpUntil(
            [&] { return juce::Desktop::getInstance().getNumComponents() > windowsBefore; }));
        editor.reset();
        // Every desktop window, the opened one included, must close together with the editor.
        ASSERT_TRUE(velktest::pumpUntil([&] { return juce::Desktop::getInstance().getNumComponents() == 0; }));
        EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
        // A new editor for the next opener, set up the same way as in SetUp.
        openEditor();
        editor->nativeDialogs = false;
        editor->addToDesktop(0);
        editor->setVisible(true);
    }
}

TEST_F(EditorWindowsTest, TheAboutBoxCreditsVelksOwnEngineJuceAndTheGpl)
{
    for (const bool english : { true, false }) {
        setEnglish(english);
        editor->aboutButton.triggerClick();
        ASSERT_TRUE(velktest::pumpUntil([&] { return editor->aboutBox != nullptr; }));
        auto& box = *editor->aboutBox;
        EXPECT_EQ(box.getName(), "VELK 1.1.0");
        auto* label = findIn<juce::Label>(&box);
        ASSERT_NE(label, nullptr);
        const juce::String text = label->getText();
        juce::StringArray paragraphs;
        paragraphs.addTokens(text, "\n", "");
        paragraphs.removeEmptyStrings();
        EXPECT_EQ(paragraphs.size(), 3) << text;
        // The first blank line must come straight after the first paragraph, so the paragraphs are
        // separated by blank lines.
        EXPECT_EQ(text.indexOf("\n\n"), paragraphs[0].length()) << text;
        for (const char* word : { "EEL2", "JUCE", "GPL-3.0" })
            EXPECT_TRUE(text.contains(word)) << word;
        EXPECT_FALSE(text.containsIgnoreCase("zlib"));
        EXPECT_EQ(paragraphs[1], english ? u8("Load your .jsfx effects; their sliders show up as DAW parameters (1 to 256).")
                                         : u8("Carga tus efectos .jsfx; sus sliders aparecen como par\xc3\xa1metros del DAW (1 a 256)."));
        auto* close = buttonNamed(box, english ? "Close" : "Cerrar");
        ASSERT_NE(close, nullptr);
        close->triggerClick();
        ASSERT_TRUE(velktest::pumpUntil([&] { return editor->aboutBox == nullptr; }));
    }
}

TEST_F(EditorWindowsTest, TheSendMenuOpensOnItsButtonAndADismissalChangesNothing)
{
    editor->sendButton.triggerClick();
    // A positive modal count shows that the menu is open.
    ASSERT_TRUE(velktest::pumpUntil([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }));
    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE(velktest::pumpUntil([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }));
    EXPECT_EQ(processor->sendSlot.load(), 0);
}

} // namespace
