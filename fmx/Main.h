#pragma once

#include "Dialogs.h"
#include "PrintChoices.h"
#include "PrintEntry.h"
#include "X11Frame.h"
#include "ui_Main.h"

#include <vornel/BackgroundRun.h>
#include <vornel/Order.h>
#include <vornel/Plan.h>
#include <vornel/Run.h>

#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

/// Vornel's one window: every setting of the imposition, the page list and the output names,
/// the run behind the output button, and the small animated layout example.
class TForm_Main : public QWidget {
    Q_OBJECT

public:
    /// The short height of the window: settings only, lists and output button out of sight.
    static constexpr int START_HEIGHT = 480;
    /// Height step of the window's growth; the window moves up by one step each round.
    static constexpr int BAIRITU = 8;
    /// The growth bound never leaves this range, whatever the screen.
    static constexpr int MIN_MAX_HEIGHT = 500;
    static constexpr int MAX_MAX_HEIGHT = 730;
    /// Geometry of the layout example: the left column, the column distance, the first row
    /// and the row distance.
    static constexpr int F_X_INT = 400;
    static constexpr int X_INT = 30;
    static constexpr int F_Y_INT = 100;
    static constexpr int Y_INT = 50;
    static constexpr const char* VER = "Ver_1.01";

    explicit TForm_Main(Dialogs& dialogs, QWidget* parent = nullptr);
    ~TForm_Main() override;

    /// The growth bound for a primary screen of the given height; no screen gives the top.
    static int maxHeightFor(std::optional<int> screenHeight);
    int maxHeight() const { return Max_Height; }

    /// Height and top of the whole window, frame included, as the program last set them or
    /// the window manager last placed the window.
    int windowHeight() const;
    void setWindowHeight(int height);
    int windowTop() const;
    void setWindowTop(int top);

    /// The decimal form of MotoInt left-padded with "0" to KetaInt characters, as every output
    /// number is written. Throws vornel::Error beyond vornel::kMaxDigits.
    static QString ZeroUme(int MotoInt, int KetaInt);

    /// Whether spreads are being written.
    bool isRunning() const { return run_ != nullptr; }

    /// Opens the print-preparation dialog over the present settings and pages; does nothing
    /// with no pages listed or during a run.
    void openPrintPreparation();
    /// The lists' menu, with its one item "印刷の準備…".
    QMenu& listMenu() { return printEntry_->menu(); }

public slots:
    void FormCreate();
    void Btn_CloseClick();
    void Btn_Dir_Sel_IClick();
    void Btn_Dir_Sel_OClick();
    void Edit_IChange();
    void GetList_A();
    void Edit_KetaChange();
    void Edit_NameChange();
    void Edit_NodoChange();
    void ComboBox_ShuChange();
    void ComboBox_HokoChange();
    void Btn_OptClick();
    void SampleMove();

signals:
    /// The window was closed; the program ends.
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
    void closeEvent(QCloseEvent* event) override;

private:
    /// A control whose lower edge keeps its distance from the bottom of the window.
    struct BottomAnchor {
        QWidget* widget;
        int bottomMargin;
        bool stretches;
    };

    /// The hourglass over the whole application while it lives.
    class Hourglass {
    public:
        Hourglass();
        ~Hourglass();
        Hourglass(const Hourglass&) = delete;
        Hourglass& operator=(const Hourglass&) = delete;
    };

    template <typename Handler> auto guarded(Handler handler);
    void connectHandlers();
    void addPrintPreparation();
    bool canPrepareToPrint() const;
    Booklet booklet() const;
    vornel::NameSettings nameSettings() const;
    void createExampleAnimations();
    void anchorToBottom();
    void placeAtScreenCentre();
    QMargins windowFrame() const;
    /// The top of the whole window last asked for, while the window manager has yet to
    /// report it.
    std::optional<int> askedTop() const;
    void fitToFrame();
    void placeWindow(int top, int height);

    void FormPaint(QPainter& canvas);
    void SearchFile(const QString& SearchDir, std::vector<std::string>& NameList);
    void showPages(std::vector<std::string> pages);
    void growWindow();
    void shrinkWindow();
    void showStep();
    void checkThenGetList_A(QCheckBox* box, bool checked);
    vornel::Binding bindingType() const;
    vornel::Direction bindingDirection() const;

    bool passesRunChecks();
    void ConnectImage(vornel::Plan plan, vornel::RunSettings settings);
    void beginRunDisplay();
    void showProgress(std::size_t written);
    void showSpreadBeingMade(std::size_t index);
    void endRun(const vornel::RunOutcome& outcome);
    void reportRunFailure(const QString& reason);
    void setInputsEnabled(bool enabled);
    void setStatus(const QString& text);
    QMessageBox::StandardButton showMessage(MessageId context, QMessageBox::Icon icon,
                                            const QString& text,
                                            QMessageBox::StandardButtons buttons = QMessageBox::Ok);

    Ui::TForm_Main ui_;
    Dialogs& dialogs_;
    X11Frame x11_;
    int Max_Height = MAX_MAX_HEIGHT;
    int windowHeight_ = START_HEIGHT;
    /// The frame around the window when its whole-window height was last applied.
    QMargins frame_;
    /// Whether the window manager has mapped the window; before then it may still be framing
    /// and placing it, and may drop a size or a place asked of it.
    bool mapped_ = false;
    /// The top of the whole window asked for while the window manager was framing the window.
    std::optional<int> pendingTop_;
    /// The tops of the whole window asked of the window manager that it has not reported yet,
    /// the latest last: until it reports that one, the window is where it was last asked to be.
    std::vector<int> unheardTops_;
    /// Whether the window is asking for a place, which Qt takes as made at once.
    bool askingPlace_ = false;
    int statusWidth_ = 0;
    std::vector<BottomAnchor> bottomAnchors_;
    PrintEntry* printEntry_ = nullptr;
    /// The page files and output names behind List_B and List_A, as the file system spells them.
    std::vector<std::string> pages_;
    std::vector<std::string> names_;
    /// The plan of the run under way, or of the last one.
    vornel::Plan plan_;
    std::optional<Hourglass> hourglass_;
    // Last: its end is awaited before anything else goes.
    std::unique_ptr<vornel::BackgroundRun> run_;
};
