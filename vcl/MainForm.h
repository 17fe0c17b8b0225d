#pragma once

#include "Dialogs.h"
#include "PrintChoices.h"
#include "PrintEntry.h"
#include "X11Frame.h"
#include "ui_MainForm.h"

#include <vornel/BackgroundRun.h>
#include <vornel/Error.h>
#include <vornel/Naming.h>
#include <vornel/Order.h>
#include <vornel/Plan.h>
#include <vornel/Run.h>

#include <QString>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;

/// The window of Vornel_VCL: the settings of an imposition, the page list and the output name
/// list, the join button that writes the spreads, and the layout example of eight pages.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(Dialogs& dialogs, QWidget* parent = nullptr);
    ~TForm1() override;

    /// The text of status bar panel 0 (the state) or 1 (the note or the spread in hand).
    QString panelText(int index) const;

    /// Appends the names of the page images lying directly in folder, as the file system
    /// lists them. Throws vornel::Error when folder names no folder that can be listed.
    void FindImages(const QString& folder, std::vector<std::string>& list) const;

    /// number in decimal, left-padded with "0" to digits characters.
    QString PadNumber(int number, int digits) const;

    /// The file of page ListNo in the plan that the join button made last; throws when it made
    /// none or the plan holds no such page.
    std::filesystem::path AFAssign(int ListNo) const;

    /// Reads how the two pages of a spread are joined: the gutter into settings, and the
    /// binding direction that places the pages, returned.
    vornel::Direction JoinPages(vornel::RunSettings& settings) const;

    /// Reads how the spreads are saved: output format and destination folder.
    void SaveSpread(vornel::RunSettings& settings) const;

    /// Moves the eight example pages in ten steps to their places for the binding type
    /// (0 saddle, 1 side, 2 pouch) and direction (0 right, 1 left), drawing every step.
    void MoveSample(int BindingType, int Direction);

    /// Opens the print-preparation dialog over the present settings and pages; does nothing
    /// with no pages listed or during a run.
    void openPrintPreparation();
    /// The lists' menu, with its one item "印刷の準備…".
    QMenu& listMenu() { return printEntry_->menu(); }

public slots:
    void FormCreate();
    void FormShow();
    void Panel1Resize();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Edit_MotoChange();
    void GetList_A();
    void Edit_KetaExit();
    void Edit_NameExit();
    void Edit_NodoExit();
    void Cmb_OptChange();
    void Cmb_ShuChange();
    void Cmb_TojiChange();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void connectHandlers();
    void addPrintPreparation();
    bool canPrepareToPrint() const;
    Booklet booklet() const;
    void applyDesignFonts();
    void buildStatusPanels();
    void anchorControls();
    void fitControlsToText();
    QMargins windowFrame() const;
    void fitToFrame();
    void chooseFolder(QLineEdit* edit, const QString& caption);
    vornel::NameSettings nameSettings() const;
    void updateStatusNote();
    void warn(MessageContext context, const QString& text);
    bool pageCountPasses();
    void showFailure(const QString& reason);
    std::optional<vornel::RunSettings> prepareRun();
    void refuse(const vornel::Error& error);
    void startRun(const vornel::RunSettings& settings);
    QString spreadName(std::size_t index) const;
    void showProgress(std::size_t written);
    void finishRun(const vornel::RunOutcome& outcome);
    QString failedSpreadName(const vornel::RunOutcome& outcome) const;
    void endRun();
    void stopRun();
    void setSettingsEnabled(bool enabled);
    void setPanels(const QString& state, const QString& note);
    QLabel* samplePicture(int k) const;

    /// The hourglass over the whole application while it lives.
    class Hourglass {
    public:
        Hourglass();
        ~Hourglass();
        Hourglass(const Hourglass&) = delete;
        Hourglass& operator=(const Hourglass&) = delete;
    };

    Ui::TForm1 ui_;
    Dialogs& dialogs_;
    X11Frame x11_;
    /// The frame that the window manager had put around the window when the whole-window
    /// sizes were last applied.
    QMargins frame_;
    QLabel* panel0_ = nullptr;
    QLabel* panel1_ = nullptr;
    PrintEntry* printEntry_ = nullptr;
    QString folderProblem_;
    bool problemShown_ = false;
    std::optional<vornel::Error> namingProblem_;
    /// The page file names as the folder listing returned their bytes, item by item of List_B.
    std::vector<std::string> pages_;
    /// The output names' bytes, item by item of List_A.
    std::vector<std::string> names_;
    std::optional<vornel::Plan> plan_;
    std::optional<Hourglass> hourglass_;
    /// Last, so that the run is cancelled and waited for before anything it reports to goes.
    std::unique_ptr<vornel::BackgroundRun> run_;
};
