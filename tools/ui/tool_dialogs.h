#pragma once
// The observation tools' windows, each made at its place in the start-up form order and
// registered for its menu line while this object lives.
#include <memory>
#include <string>

class QWidget;

namespace qnw {

class CopyParametersDialog;
class TInfosChannels;
class THeliocentric;
class TWarningHeliocentric;

class ToolDialogs {
public:
    explicit ToolDialogs(QWidget* parent = nullptr);
    ~ToolDialogs();
    ToolDialogs(const ToolDialogs&) = delete;
    ToolDialogs& operator=(const ToolDialogs&) = delete;

    // Makes the form of that name when it is one of the tools' and not made yet;
    // other names are left alone.
    void MakeForm(const std::string& form);

    std::unique_ptr<TInfosChannels> InfosChannels;
    std::unique_ptr<THeliocentric> Heliocentric;
    std::unique_ptr<TWarningHeliocentric> WarningHeliocentric;
    std::unique_ptr<CopyParametersDialog> CopyParameters;

private:
    QWidget* parent_;
};

}  // namespace qnw
