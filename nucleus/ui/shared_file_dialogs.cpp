/*
 * Runs the file dialogs that several windows share. SharedFileDialogOf turns an enumerator into a
 * name, a direction and a filter, and RunSharedFileDialog picks the folder, then lets either the
 * hook or Qt's static file dialogs ask the user. The hook is the only state kept here; nothing
 * remembers the last folder or file between calls.
 */
#include "nucleus/ui/shared_file_dialogs.h"

#include <QFileDialog>

#include "common/parameter_set.h"

namespace qnw {
namespace {

// The static inside the function is built on first use, so the hook can be set at any time during
// start-up. The reference lets the setter and the runner share the one object.
SharedFileDialogHook& Hook() {
    static SharedFileDialogHook hook;
    return hook;
}

// The leading double semicolon is Qt's separator, so this can only follow another filter: "Text
// files (*.TXT);;all files (*.*)".
constexpr const char* kAllFiles = ";;all files (*.*)";
constexpr const char* kData2D3D = "2D or 3D files (*.QN2 *.QN3 *.NQ2 *.NQ3)";
constexpr const char* kData2D = "2D files (*.QN2 *.NQ2)";
constexpr const char* kData3D = "3D files (*.QN3 *.NQ3)";

// The false marks an opening dialog; RunSharedFileDialog chooses between Qt's two dialogs by this
// field.
SharedFileDialogInfo Open(const char* name, const std::string& filter) {
    return {name, false, filter + kAllFiles};
}
// Most save dialogs offer their own kind only.
SharedFileDialogInfo Save(const char* name, const std::string& filter) {
    return {name, true, filter};
}

}  // namespace

SharedFileDialogInfo SharedFileDialogOf(SharedFileDialog which) {
    using D = SharedFileDialog;
    // Without a default label the compiler can warn when a new enumerator has no case. The return
    // after the switch serves a value that matches none: an opening dialog for all files, with an
    // empty name.
    switch (which) {
        case D::OpenDialogData2D3D: return Open("OpenDialogData2D3D", kData2D3D);
        case D::SaveDialogData2D3D: return Save("SaveDialogData2D3D", kData2D3D);
        case D::OpenDialogData2D: return Open("OpenDialogData2D", kData2D);
        case D::SaveDialogData2D: return Save("SaveDialogData2D", kData2D);
        case D::OpenDialogData3D: return Open("OpenDialogData3D", kData3D);
        case D::SaveDialogData3D: return Save("SaveDialogData3D", kData3D);
        case D::OpenDialogTxt: return Open("OpenDialogTxt", "Text files (*.TXT)");
        case D::SaveDialogTxt: return Save("SaveDialogTxt", "Text files (*.TXT)");
        case D::OpenDialogMacro: return Open("OpenDialogMacro", "Macro files (*.QNM)");
        case D::SaveDialogMacro: return Save("SaveDialogMacro", "Macro files (*.QNM)");
        case D::OpenDialogQNT: return Open("OpenDialogQNT", "log IPCS file (*.QNT)");
        case D::OpenDialogZones: return Open("OpenDialogZones", "ASCII zones files (*.QNZ)");
        case D::OpenDialogPhotom:
            return Open("OpenDialogPhotom", "ASCII photometric files (*.QNX)");
        case D::SaveDialogPhotom:
            return Save("SaveDialogPhotom", "ASCII photometric files (*.QNX)");
        case D::SaveDialogBmp: return Save("SaveDialogBmp", "BMP files (*.BMP)");
        case D::OpenDialogSeeing: return Open("OpenDialogSeeing", "ASCII seeing files (*.QNS)");
        case D::SaveDialogSeeing: return Save("SaveDialogSeeing", "ASCII seeing files (*.QNS)");
        case D::SaveDialogQN1: return Save("SaveDialogQN1", "1D files (*.QN1)");
        case D::OpenDialogQNA: return Open("OpenDialogQNA", "QNA files (*.QNA)");
        case D::OpenDialogFITS: return Open("OpenDialogFITS", "FITS files (*.FIT *.FITS)");
        case D::OpenDialogQNR: return Open("OpenDialogQNR", "Reserved special files (*.QNR)");
        case D::SaveDialogQNR: return Save("SaveDialogQNR", "Reserved special files (*.QNR)");
        case D::OpenDialogPytheas:
            return Open("OpenDialogPytheas", "Reserved special files (*.QNH)");
        case D::SaveDialogPytheas:
            return Save("SaveDialogPytheas", "Reserved special files (*.QNH)");
    }
    return {"", false, "all files (*.*)"};
}

// An empty hook brings the real dialogs back, since RunSharedFileDialog tests it before use.
void SetSharedFileDialogHook(SharedFileDialogHook hook) { Hook() = std::move(hook); }

std::optional<std::string> RunSharedFileDialog(SharedFileDialog which, QWidget* parent,
                                               const std::string& initialDir) {
    // An empty initialDir means the working directory of the session's current parameters, read
    // anew at each call.
    const std::string dir =
        initialDir.empty() ? CurrentParameters().workingDirectory : initialDir;
    // The hook gets the folder already resolved, the same one the dialog would start in, and its
    // answer is returned unchanged, including nothing for a cancel.
    if (Hook()) return Hook()(which, dir);
    const SharedFileDialogInfo info = SharedFileDialogOf(which);
    const QString qdir = QString::fromStdString(dir);
    const QString filter = QString::fromStdString(info.filter);
    // The save dialogs ask before overwriting (Qt's default).
    const QString chosen = info.save
                               ? QFileDialog::getSaveFileName(parent, QString(), qdir, filter)
                               : QFileDialog::getOpenFileName(parent, QString(), qdir, filter);
    // Qt reports a cancelled dialog as an empty name; callers get nothing instead and need not
    // test for an empty string.
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.toStdString();
}

}  // namespace qnw
