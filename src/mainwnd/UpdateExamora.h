#pragma once

#include "ui/WindowImplBase.h"

#include <chrono>
#include <functional>
#include <string>

class CLabelUI;
class CProgressUI;

// The small topmost window of an update: it downloads the installer on a thread of its own,
// shows the progress, and then starts the verified installer and ends the client once the
// installer runs. When the download was no genuine installer, or the installer does not run, it
// tells the user and opens the main window; when the transfer fails, or the user closes the
// window, it opens the main window at once, so that the installed version can still be used.
class CUpdateExamora final : public WindowImplBase
{
public:
    // What the download thread reports with WM_UPDATE_DONE (wParam).
    static constexpr WPARAM kInstalled = 0;
    static constexpr WPARAM kRejected = 1;
    // How long a started installer is watched for an early failure before the client ends.
    static constexpr std::chrono::milliseconds kHandoverWatch{3000};

    // openMain opens the main window (its owner keeps it) when the installed version goes on.
    CUpdateExamora(std::string downloadUrl, std::string installerPath, std::string version,
                   std::function<void()> openMain);

protected:
    [[nodiscard]] QString GetLayoutFile() const override { return QStringLiteral("App_Update.xml"); }
    [[nodiscard]] QString GetWindowClassName() const override { return QStringLiteral("CUpdateExamora"); }
    void InitWindow() override;
    LRESULT HandleMessage(WindowMessage& message) override;
    void OnFinalMessage() override { delete this; }

private:
    std::string m_downloadUrl;
    std::string m_installerPath;
    std::string m_version;
    std::function<void()> m_openMain;
    // Set once the window has decided how the update ends (a close after that is its own).
    bool m_finished = false;
    CProgressUI* m_progress = nullptr;
    CLabelUI* m_value = nullptr;
};

// Creates and shows the update window for the update target, or, when the target has no address,
// calls openMain at once. The window calls openMain whenever the installed version goes on.
void ShowUpdateWnd(const std::string& downloadUrl, const std::string& installerPath,
                   const std::string& version, std::function<void()> openMain);

// Waits for the download's thread to end (before the application object goes).
void FinishUpdateDownload();
