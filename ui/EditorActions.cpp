// What the buttons of the top bar and dropped files do.

#include "ui/VelkEditor.h"

#include "plugin/Host.h"
#include "plugin/Language.h"
#include "plugin/PluginProcessor.h"
#include "plugin/Settings.h"

namespace {

// The recents list is trimmed to this length each time loadEffectFile saves it.
constexpr int kMaxRecents = 10;
// Browser menu item IDs: recents from 100, favourites from 200, commands 1 to 3; a dismissed menu
// returns 0, which falls in none of these ranges.
constexpr int kRecentIdBase = 100;
constexpr int kFavouriteIdBase = 200;
constexpr int kReloadId = 1;
constexpr int kAddFolderId = 2;
constexpr int kRemoveFoldersId = 3;
// The send menu is separate, so its IDs may reuse 100: 100 is no send and 100 + i is stem i.
constexpr int kNoSendId = 100;
// Stem i is labelled with the channel pair 2i + 1 to 2i + 2, so stem 1 shows 3-4 and stem 8 shows
// 17-18.
constexpr int kStemCount = 8;

// A path from the settings file or the Host; a text that is not an absolute path names no file.
juce::File fileFromPath(const juce::String& path)
{
    // A relative or empty text gives juce::File(), whose full path is empty, so loadEffectFile
    // returns at once for it.
    return juce::File::isAbsolutePath(path) ? juce::File(path) : juce::File();
}

bool namesExistingFile(const juce::String& path)
{
    return fileFromPath(path).existsAsFile();
}

juce::String sendingText(int stem)
{
    return juce::String::fromUTF8("\xe2\x86\x92 STEM ") + juce::String(stem);
}

juce::String lastPathComponent(const juce::String& path)
{
    // Menus show only the file name; a path with no separator comes back whole.
    return path.fromLastOccurrenceOf(juce::File::getSeparatorString(), false, false);
}

} // namespace

// ---- loading ----------------------------------------------------------------------------------------

void VelkEditor::loadEffectFile(const juce::File& file)
{
    // Only a stat here: reading, however large or unreadable the file, is the compile thread's job.
    const juce::String path = file.getFullPathName();
    // An empty path or a missing file is dropped before it reaches recents or the host.
    if (path.isEmpty() || !file.existsAsFile())
        return;

    // Move to front: any earlier copy is removed, scanning backwards so indexes stay valid, and
    // the path is inserted at 0, so each path appears once; recents [a, b, c] and loading b give
    // [b, a, c].
    auto recents = loadListSetting("recents");
    for (int i = recents.size(); --i >= 0;)
        if (recents[i] == path)
            recents.remove(i);
    recents.insert(0, path);
    // Trimming from the end drops the oldest entries.
    while (recents.size() > kMaxRecents)
        recents.remove(recents.size() - 1);
    saveListSetting("recents", recents);

    // Recents are saved before the request is submitted, so the file is listed whatever the
    // outcome of the load.
    HostRequest request;
    request.filePath = path.toStdString();
    velkProcessor.host.submit(std::move(request));
}

void VelkEditor::launchChooser(const juce::String& title, const juce::File& start, const juce::String& pattern,
                               int flags, void (VelkEditor::*whenDone)(const juce::FileChooser&))
{
    // Any earlier chooser is destroyed before the new one is built; whenDone is a member pointer,
    // so this one launcher serves both the effect and the folder choosers.
    chooser.reset();
    chooser = std::make_unique<juce::FileChooser>(title, start, pattern, nativeDialogs);
    chooser->launchAsync(flags, [safe = juce::Component::SafePointer<VelkEditor>(this), whenDone](const juce::FileChooser& c) {
        // The SafePointer turns a chooser that finishes after the editor is deleted into a no-op.
        if (safe != nullptr)
            (safe.getComponent()->*whenDone)(c);
    });
}

void VelkEditor::openEffectChooser()
{
    juce::File start;
    const juce::File current = fileFromPath(currentFilePath());
    // Start in the current effect's folder, else the first search root, else juce::File(), which
    // names no start folder.
    if (current != juce::File() && current.getParentDirectory().isDirectory()) {
        start = current.getParentDirectory();
    } else {
        auto& host = velkProcessor.host;
        // searchRoots is read while holding the host's requestLock; the root goes through
        // fileFromPath, so a relative root gives no start folder.
        const juce::ScopedLock guard(host.requestLock);
        if (!host.searchRoots.empty())
            start = fileFromPath(juce::String::fromUTF8(host.searchRoots.front().string().c_str()));
    }
    launchChooser(pickText("Abrir un efecto JSFX", "Open a JSFX effect"), start, "*",
                  juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                  &VelkEditor::effectChosen);
}

void VelkEditor::effectChosen(const juce::FileChooser& finished)
{
    // A cancelled chooser returns juce::File(), which loadEffectFile ignores.
    loadEffectFile(finished.getResult());
}

bool VelkEditor::isInterestedInFileDrag(const juce::StringArray&)
{
    // Any drag is accepted; filesDropped tries only the first file, and loadEffectFile rejects
    // anything that is not an existing file.
    return true;
}

void VelkEditor::filesDropped(const juce::StringArray& files, int, int)
{
    if (!files.isEmpty())
        loadEffectFile(fileFromPath(files[0]));
}

// ---- the browser menu ---------------------------------------------------------------------------------

VelkEditor::BrowserMenuCapture VelkEditor::captureBrowserMenu() const
{
    // The lists and current path are copied when the menu opens; the result handler uses the same
    // copy, so each ID still maps to the entry it was shown for even if the settings change while
    // the menu is open.
    return { loadListSetting("recents"), loadListSetting("favourites"), currentFilePath() };
}

juce::PopupMenu VelkEditor::buildBrowserMenu(const BrowserMenuCapture& capture) const
{
    // Each item's ID is idBase plus its index in the captured list; a submenu is disabled when its
    // list is empty.
    const auto listMenu = [](const juce::StringArray& entries, int idBase) {
        juce::PopupMenu menu;
        for (int i = 0; i < entries.size(); ++i)
            menu.addItem(idBase + i, lastPathComponent(entries[i]), true, false);
        return menu;
    };
    juce::PopupMenu menu;
    menu.addSubMenu(pickText("Recientes", "Recent"), listMenu(capture.recents, kRecentIdBase),
                    !capture.recents.isEmpty());
    menu.addSubMenu(pickText("Favoritos", "Favourites"), listMenu(capture.favourites, kFavouriteIdBase),
                    !capture.favourites.isEmpty());
    menu.addSeparator();
    // Enabled only when the captured path names an existing file; reloading resubmits that path
    // through loadEffectFile, which also moves it to the front of recents.
    menu.addItem(kReloadId, pickText("Recargar desde el disco", "Reload from disk"),
                 namesExistingFile(capture.currentPath), false);
    menu.addItem(kAddFolderId, pickText("A\xc3\xb1" "adir carpeta de efectos\xe2\x80\xa6", "Add effects folder\xe2\x80\xa6"),
                 true, false);
    // Unlike the other items, this reads the saved folders now rather than from the capture.
    menu.addItem(kRemoveFoldersId, pickText("Quitar mis carpetas de efectos", "Remove my effects folders"),
                 !loadListSetting("roots").isEmpty(), false);
    return menu;
}

void VelkEditor::showMenu(juce::PopupMenu menu, juce::Component& target,
                          std::function<void(VelkEditor&, int)> result)
{
    // menuShowing stays true until the menu's callback runs; if the editor has been deleted by
    // then the callback returns without touching it.
    menuShowing = true;
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&target),
                       [safe = juce::Component::SafePointer<VelkEditor>(this), result = std::move(result)](int id) {
                           if (safe == nullptr)
                               return;
                           safe->menuShowing = false;
                           result(*safe, id);
                       });
}

void VelkEditor::showBrowserMenu()
{
    auto capture = captureBrowserMenu();
    // The capture is copied into the callback, so the handler sees the lists the menu was built
    // from.
    showMenu(buildBrowserMenu(capture), browseButton, [capture](VelkEditor& editor, int id) {
        editor.handleBrowserMenuResult(id, capture);
    });
}

void VelkEditor::handleBrowserMenuResult(int id, const BrowserMenuCapture& capture)
{
    // With three recents, IDs 100 to 102 load them and 103 matches nothing; 0 from a dismissed
    // menu also matches nothing.
    if (id >= kRecentIdBase && id < kRecentIdBase + capture.recents.size())
        loadEffectFile(fileFromPath(capture.recents[id - kRecentIdBase]));
    else if (id >= kFavouriteIdBase && id < kFavouriteIdBase + capture.favourites.size())
        loadEffectFile(fileFromPath(capture.favourites[id - kFavouriteIdBase]));
    else if (id == kReloadId)
        loadEffectFile(fileFromPath(capture.currentPath));
    else if (id == kAddFolderId)
        chooseEffectsFolder();
    else if (id == kRemoveFoldersId)
        setUserRoots({});
}

// ---- effects folders ----------------------------------------------------------------------------------

void VelkEditor::chooseEffectsFolder()
{
    // No start folder and no pattern; only directories can be chosen.
    launchChooser(pickText("Carpeta de efectos (para import y archivos)", "Effects folder (for imports and files)"),
                  juce::File(), juce::String(),
                  juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                  &VelkEditor::addEffectsFolder);
}

void VelkEditor::addEffectsFolder(const juce::FileChooser& finished)
{
    const juce::File folder = finished.getResult();
    // A cancelled chooser yields juce::File(). A folder already listed is not added again, yet
    // setUserRoots still runs and pushes the same roots to the host.
    if (folder == juce::File() || !folder.isDirectory())
        return;
    auto roots = loadListSetting("roots");
    if (!roots.contains(folder.getFullPathName()))
        roots.add(folder.getFullPathName());
    setUserRoots(roots);
}

void VelkEditor::setUserRoots(const juce::StringArray& roots)
{
    // Only the user's folders are saved; the host gets the default roots first and the user's
    // after them, so an empty list leaves the defaults alone.
    saveListSetting("roots", roots);
    auto folders = defaultEffectRoots();
    for (const auto& root : roots)
        folders.emplace_back(root.toStdString());
    velkProcessor.host.setSearchRoots(std::move(folders));
}

// ---- favourites ---------------------------------------------------------------------------------------

void VelkEditor::toggleFavourite()
{
    const juce::String path = currentFilePath();
    // With no current effect there is nothing to add or remove.
    if (path.isEmpty())
        return;
    auto favourites = loadListSetting("favourites");
    // Toggles: a path already listed is removed, any other is appended at the end.
    if (favourites.contains(path))
        favourites.removeString(path);
    else
        favourites.add(path);
    saveListSetting("favourites", favourites);
    repaint();
}

// ---- the send menu ------------------------------------------------------------------------------------

juce::PopupMenu VelkEditor::buildSendMenu() const
{
    // Slot 0 means no send and ticks the first item; stems 1 to kStemCount get IDs 101 to 108, and
    // the current one is ticked.
    const int current = velkProcessor.sendSlot.load();
    juce::PopupMenu menu;
    menu.addItem(kNoSendId, pickText("Sin env\xc3\xado", "No send"), true, current == 0);
    menu.addSeparator();
    for (int i = 1; i <= kStemCount; ++i)
        menu.addItem(kNoSendId + i,
                     "Stem " + juce::String(i) + " (" + juce::String(2 * i + 1) + "-" + juce::String(2 * i + 2) + ")",
                     true, current == i);
    return menu;
}

void VelkEditor::showSendMenu()
{
    showMenu(buildSendMenu(), sendButton, [](VelkEditor& editor, int id) { editor.handleSendMenuResult(id); });
}

void VelkEditor::handleSendMenuResult(int id)
{
    // IDs below 100, among them 0 from a dismissed menu, leave the slot unchanged; 100 sets slot 0
    // and 105 sets stem 5.
    if (id < kNoSendId)
        return;
    velkProcessor.setSendSlot(id - kNoSendId);
    updateSendButton();
}

void VelkEditor::updateSendButton()
{
    const int stem = velkProcessor.sendSlot.load();
    // A slot of zero or less shows the plain send label; otherwise the label names the stem.
    sendButton.setButtonText(stem <= 0 ? pickText("ENV\xc3\x8dO", "SEND") : sendingText(stem));
    sendButton.setTooltip(pickText(
        "Env\xc3\xad" "a la salida de esta pista a la entrada N del VELK del master. Ponlo el \xc3\xbaltimo de la "
        "pista: su salida queda en silencio.",
        "Sends this track's output to input N of the master's VELK. Put it last on the track: its own output goes "
        "silent."));
}

// ---- language and about -------------------------------------------------------------------------------

void VelkEditor::toggleLanguage()
{
    // Texts are updated and the controls rebuilt so that every label takes the new language.
    setEnglish(!isEnglish());
    updateTexts();
    rebuildControls();
}

void VelkEditor::showAbout()
{
    const juce::String message =
        pickText("Aloja efectos JSFX (el formato de scripts de efectos de REAPER) en cualquier DAW con VST3.",
                 "Hosts JSFX effects (REAPER's effect script format) in any VST3 DAW.")
        + "\n\n"
        + pickText("Carga tus efectos .jsfx; sus sliders aparecen como par\xc3\xa1metros del DAW (1 a 256).",
                   "Load your .jsfx effects; their sliders show up as DAW parameters (1 to 256).")
        + "\n\n"
        + pickText("VELK ejecuta los scripts con su propia implementaci\xc3\xb3n del lenguaje EEL2 y dibuja con su "
                   "propia capa gr\xc3\xa1" "fica; est\xc3\xa1 hecho con JUCE y se publica bajo la licencia GPL-3.0.",
                   "VELK runs the scripts with its own implementation of the EEL2 language and draws with its own "
                   "raster layer; it is built with JUCE and released under the GPL-3.0 licence.");

    // aboutBox owns the window, so calling this again destroys any box already open before the new
    // one replaces it.
    aboutBox.reset(lookAndFeel.createAlertWindow("VELK " VELK_VERSION_STRING, message, pickText("Cerrar", "Close"), {},
                                                 {}, juce::MessageBoxIconType::NoIcon, 1, nullptr));
    aboutBox->setLookAndFeel(&lookAndFeel);
    // With the last argument false, JUCE does not delete the window when it closes; the reset
    // below does.
    aboutBox->enterModalState(true, juce::ModalCallbackFunction::create([safe = juce::Component::SafePointer<VelkEditor>(this)](int) {
                                  // Closed by its button: released once the modal machinery is done with it.
                                  juce::MessageManager::callAsync([safe] {
                                      // Checked again when it runs: the editor may be gone, or a
                                      // later showAbout may have put up a new box, which is then
                                      // modal and is left alone.
                                      if (safe != nullptr && safe->aboutBox != nullptr && !safe->aboutBox->isCurrentlyModal())
                                          safe->aboutBox.reset();
                                  });
                              }),
                              false);
}
