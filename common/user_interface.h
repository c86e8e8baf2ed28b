#pragma once
// What the core asks of whoever shows things to the user. The Qt layer installs its
// windows; command-line batch mode and the tests install their own. The core never
// includes a window header: it calls these.
#include <string>

namespace qnw {

class UserInterface {
public:
    virtual ~UserInterface() = default;

    // The three-line general error box; returns once the user closed it. The lines
    // are already cut to their display length.
    virtual void GeneralErrorBox(const std::string& line1, const std::string& line2,
                                 const std::string& line3) = 0;

    // The one-line warning dialog ("TQNwWarning").
    virtual void OneLineWarning(const std::string& text) = 0;

    // Opens a document (an HTML help page) with the desktop's handler; false when it
    // could not be started.
    virtual bool OpenDocument(const std::string& path) = 0;
};

// The interface in force; a plain console one (stderr) until another is installed.
UserInterface& Ui();
// Installs an interface (nullptr restores the console one). The caller keeps
// ownership and must keep it alive while installed.
void SetUserInterface(UserInterface* ui);

// The console interface: writes boxes and warnings to stderr, opens documents through
// $BROWSER. Used in command-line batch mode and before the windows exist.
class ConsoleUserInterface : public UserInterface {
public:
    void GeneralErrorBox(const std::string& line1, const std::string& line2,
                         const std::string& line3) override;
    void OneLineWarning(const std::string& text) override;
    bool OpenDocument(const std::string& path) override;
};

}  // namespace qnw
