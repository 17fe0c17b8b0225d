#include "MainForm.h"

#include "Anchors.h"
#include "DigitsValidator.h"
#include "PrintPreparationDialog.h"

#include <JapaneseText.h>
#include <vornel/IntText.h>
#include <vornel/Pages.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string_view>
#include <utility>

// The pictures live in a static library, so they are registered by hand; the macro must be
// used outside any namespace.
static void initResources()
{
    Q_INIT_RESOURCE(vcl);
}

namespace {

// The page images this program takes, by their exact lower-case extension.
constexpr std::array<std::string_view, 3> kAcceptedExtensions{".png", ".jpg", ".bmp"};

// Whole-window sizes: the smallest the user may drag the window to, and its height when shown.
constexpr int kMinWidth = 550;
constexpr int kMinHeight = 490;
constexpr int kShownHeight = 490;

// The lists sit this far below the top of their panel and leave a little room under them.
constexpr int kListsOffset = 30;
constexpr int kListItemHeight = 19;

// Room left between a caption's text and the control that the design puts right of it.
constexpr int kCaptionGap = 4;

// The progress bar sits this far from the right edge of the status bar.
constexpr int kProgressRightGap = 20;
constexpr int kProgressTop = 3;
constexpr int kStatePanelWidth = 50;

const QString kJapaneseFace = QStringLiteral("Noto Sans CJK JP");
const QString kVersion = QStringLiteral("Ver 1.00");
const QString kWelcome = QStringLiteral("どうも");
const QString kEnlargeHint =
    QStringLiteral("\u3000\u3000フォームを広げるとファイル名の一覧が見れます！");
const QString kProcessing = QStringLiteral("処理中");
const QString kDone = QStringLiteral("処理完了！");
const QString kFailed = QStringLiteral("出力に失敗しました");

// The example: the left column, and per binding type the target rows of pages 1 to 8 and the
// side (+1 left, -1 right, with right binding) of the odd pages.
constexpr int kSampleLeftColumn = 430;
constexpr int kSampleSideStep = 3;
constexpr int kSamplePasses = 10;
constexpr std::array<std::array<int, 8>, 3> kSampleTops{{
    {70, 120, 170, 220, 220, 170, 120, 70},
    {70, 120, 120, 70, 170, 220, 220, 170},
    {70, 70, 120, 120, 170, 170, 220, 220},
}};
constexpr std::array<int, 3> kSampleOddSide{+1, +1, -1};

std::filesystem::path toPath(const QString& text)
{
    return std::filesystem::path(text.toStdString());
}

/// Shows file names given as bytes; the bytes themselves stay with the caller.
void setItems(QListWidget* list, const std::vector<std::string>& names)
{
    list->clear();
    for (const std::string& name : names) {
        auto* item = new QListWidgetItem(ja::displayName(name), list);
        item->setSizeHint(QSize(0, kListItemHeight));
    }
}

vornel::Binding bindingOf(int bindingIndex)
{
    switch (bindingIndex) {
    case 1:
        return vornel::Binding::Side;
    case 2:
        return vornel::Binding::Pouch;
    default:
        return vornel::Binding::Saddle;
    }
}

vornel::Direction directionOf(int directionIndex)
{
    return directionIndex == 0 ? vornel::Direction::Right : vornel::Direction::Left;
}

/// The font that the design gives widget, on top of the font it inherits. Sizes are given in
/// pixels, which a .ui font cannot hold; Japanese text takes the Japanese forms of the CJK font
/// where the design's face is missing.
QFont designFont(const QWidget* widget, QFont inherited)
{
    inherited.setBold(widget->font().bold());
    if (widget->property("fontFamily").toString() == QStringLiteral("Default"))
        inherited.setFamilies({QApplication::font().family(), kJapaneseFace});
    if (const QVariant pixelSize = widget->property("fontPixelSize"); pixelSize.isValid())
        inherited.setPixelSize(pixelSize.toInt());
    return inherited;
}

std::string extensionOf(int formatIndex)
{
    switch (formatIndex) {
    case 0:
        return "png";
    case 1:
        return "jpg";
    case 2:
        return "bmp";
    default:
        return {};
    }
}

std::optional<vornel::Format> formatOf(int formatIndex)
{
    switch (formatIndex) {
    case 0:
        return vornel::Format::Png;
    case 1:
        return vornel::Format::Jpeg;
    case 2:
        return vornel::Format::Bmp;
    default:
        return std::nullopt;
    }
}

} // namespace

TForm1::Hourglass::Hourglass()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

TForm1::Hourglass::~Hourglass()
{
    QGuiApplication::restoreOverrideCursor();
}

TForm1::TForm1(Dialogs& dialogs, QWidget* parent) : QWidget(parent), dialogs_(dialogs), x11_(*this)
{
    initResources();
    ui_.setupUi(this);
    setObjectName(QStringLiteral("Form1"));
    setWindowFlags(Qt::Tool);
    // A tool window does not end the program when closed unless told to; this one is the
    // program's only window.
    setAttribute(Qt::WA_QuitOnClose);
    buildStatusPanels();
    applyDesignFonts();
    ui_.Edit_Nodo->setValidator(new DigitsValidator(ui_.Edit_Nodo));
    ui_.Edit_Keta->setValidator(new DigitsValidator(ui_.Edit_Keta));
    connectHandlers();
    // The desktop opens a window with the focus on the first control of its tab order; left to
    // itself, Qt would give it to the first control that the design creates, the close button.
    ui_.Button1->setFocus(Qt::OtherFocusReason);
    FormCreate();
}

TForm1::~TForm1() = default;

QString TForm1::panelText(int index) const
{
    return index == 0 ? panel0_->text() : panel1_->text();
}

void TForm1::connectHandlers()
{
    connect(ui_.Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(ui_.Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(ui_.Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(ui_.Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(ui_.Edit_Moto, &QLineEdit::textChanged, this, &TForm1::Edit_MotoChange);
    connect(ui_.Edit_Name, &QLineEdit::textChanged, this, &TForm1::GetList_A);
    connect(ui_.Edit_Keta, &QLineEdit::textChanged, this, &TForm1::GetList_A);
    connect(ui_.Edit_Nodo, &QLineEdit::textChanged, this, &TForm1::GetList_A);
    connect(ui_.Box_Name, &QCheckBox::toggled, this, &TForm1::GetList_A);
    connect(ui_.Box_Zero, &QCheckBox::toggled, this, &TForm1::GetList_A);
    connect(ui_.Cmb_Opt, &QComboBox::currentIndexChanged, this, &TForm1::Cmb_OptChange);
    connect(ui_.Cmb_Shu, &QComboBox::currentIndexChanged, this, &TForm1::Cmb_ShuChange);
    connect(ui_.Cmb_Toji, &QComboBox::currentIndexChanged, this, &TForm1::Cmb_TojiChange);
    for (QObject* watched :
         std::initializer_list<QObject*>{ui_.Edit_Name, ui_.Edit_Keta, ui_.Edit_Nodo, ui_.Panel1})
        watched->installEventFilter(this);
    addPrintPreparation();
}

void TForm1::addPrintPreparation()
{
    printEntry_ = new PrintEntry(
        *this, {ui_.List_A, ui_.List_B}, [this] { return canPrepareToPrint(); },
        [this] { openPrintPreparation(); });
}

bool TForm1::canPrepareToPrint() const
{
    return !pages_.empty() && !run_;
}

void TForm1::openPrintPreparation()
{
    if (!canPrepareToPrint())
        return;
    // A digit count that makes no names: the same reason as the status bar gives.
    if (namingProblem_) {
        refuse(*namingProblem_);
        return;
    }
    ::openPrintPreparation(*this, booklet(), dialogs_.printDialogs());
}

Booklet TForm1::booklet() const
{
    vornel::RunSettings settings;
    Booklet booklet;
    booklet.direction = JoinPages(settings);
    SaveSpread(settings);
    booklet.source = toPath(ui_.Edit_Moto->text());
    booklet.pages = pages_;
    booklet.binding = bindingOf(ui_.Cmb_Shu->currentIndex());
    booklet.gutter = settings.gutter;
    booklet.naming = nameSettings();
    booklet.format = settings.format;
    booklet.destination = settings.destination;
    return booklet;
}

void TForm1::applyDesignFonts()
{
    // A style sheet stops fonts from passing from a widget to its children, so each widget is
    // given its font here, parents before their children; the lists of the combo boxes are
    // made now so that they are among them.
    for (QComboBox* combo : findChildren<QComboBox*>())
        combo->view();
    QFont windowFont = font();
    windowFont.setFamilies({windowFont.family(), kJapaneseFace});
    setFont(designFont(this, windowFont));
    for (QWidget* widget : findChildren<QWidget*>())
        widget->setFont(designFont(widget, widget->parentWidget()->font()));
}

void TForm1::buildStatusPanels()
{
    panel0_ = new QLabel(kWelcome, ui_.StatusBar1);
    panel0_->setObjectName(QStringLiteral("StatusPanel0"));
    // At least as wide as designed, and wide enough for "出力に失敗しました".
    panel0_->setMinimumWidth(kStatePanelWidth);
    panel1_ = new QLabel(kEnlargeHint, ui_.StatusBar1);
    panel1_->setObjectName(QStringLiteral("StatusPanel1"));
    panel1_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    ui_.StatusBar1->addWidget(panel0_);
    ui_.StatusBar1->addWidget(panel1_, 1);
}

void TForm1::anchorControls()
{
    auto* form = new Anchors(this);
    form->anchor(ui_.Button4, Anchors::Top | Anchors::Right);
    form->anchor(ui_.Edit_Moto, Anchors::Left | Anchors::Top | Anchors::Right);
    form->anchor(ui_.Button1, Anchors::Top | Anchors::Right);
    form->anchor(ui_.Edit_Saki, Anchors::Left | Anchors::Top | Anchors::Right);
    form->anchor(ui_.Button2, Anchors::Top | Anchors::Right);
    form->anchor(ui_.Panel1, Anchors::Left | Anchors::Top | Anchors::Bottom);
    form->anchor(ui_.Button3, Anchors::Right | Anchors::Bottom);
    form->anchor(ui_.Label17, Anchors::Left | Anchors::Bottom);
    form->anchor(ui_.StatusBar1, Anchors::Left | Anchors::Right | Anchors::Bottom);
    auto* statusBar = new Anchors(ui_.StatusBar1);
    statusBar->anchor(ui_.ProgressBar1, Anchors::Right | Anchors::Bottom);
}

void TForm1::fitControlsToText()
{
    // The fonts here draw Japanese wider than the design's: labels and check boxes take the
    // width of their text, and what the design puts just right of such a caption moves clear
    // of it.
    for (QWidget* widget : findChildren<QWidget*>()) {
        const auto* label = qobject_cast<QLabel*>(widget);
        const bool showsText =
            label ? !label->text().isEmpty() : qobject_cast<QCheckBox*>(widget) != nullptr;
        if (showsText && widget->sizeHint().width() > widget->width())
            widget->resize(widget->sizeHint().width(), widget->height());
    }
    const std::array<std::pair<QWidget*, QWidget*>, 4> besideCaptions{{
        {ui_.Label2, ui_.Label11},
        {ui_.Label3, ui_.Label12},
        {ui_.Box_Name, ui_.Edit_Name},
        {ui_.Box_Zero, ui_.Edit_Keta},
    }};
    for (const auto& [caption, neighbour] : besideCaptions) {
        const int clear = caption->geometry().right() + 1 + kCaptionGap;
        if (neighbour->x() < clear)
            neighbour->move(clear, neighbour->y());
    }
}

void TForm1::FormCreate()
{
    ui_.ProgressBar1->setParent(ui_.StatusBar1);
    ui_.ProgressBar1->move(ui_.StatusBar1->width() - ui_.ProgressBar1->width() - kProgressRightGap,
                           kProgressTop);
    ui_.ProgressBar1->raise();
    fitControlsToText();
    anchorControls();
}

void TForm1::FormShow()
{
    // The minimum and shown sizes are whole-window sizes, frame included, and Qt sizes the
    // client area. The window manager may frame the window only after this: fitToFrame then
    // keeps the whole window as it is placed here and gives the frame its room inside it.
    frame_ = windowFrame();
    const QSize minimum(kMinWidth, kMinHeight);
    setMinimumSize(minimum.shrunkBy(frame_));
    QRect whole = geometry() + frame_;
    whole.setSize(QSize(whole.width(), kShownHeight).expandedTo(minimum));
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        whole.moveCenter(screen->availableGeometry().center());
    // The client area's place and size in one request, so that the window manager never
    // places the window between two of them.
    setGeometry(whole - frame_);
    ui_.Label_Version->setText(kVersion);
    fitControlsToText();
}

QMargins TForm1::windowFrame() const
{
    // Rounded down, so that a client area sized from the frame never leaves the whole window
    // short of its minimum.
    if (const std::optional<QMarginsF> extents = x11_.extents())
        return QMargins(int(extents->left()), int(extents->top()), int(extents->right()),
                        int(extents->bottom()));
    const QRect whole = frameGeometry();
    const QRect client = geometry();
    return QMargins(client.left() - whole.left(), client.top() - whole.top(),
                    whole.right() - client.right(), whole.bottom() - client.bottom());
}

void TForm1::fitToFrame()
{
    const QMargins frame = windowFrame();
    if (frame == frame_)
        return;
    const QRect whole = geometry() + frame_;
    frame_ = frame;
    setMinimumSize(QSize(kMinWidth, kMinHeight).shrunkBy(frame_));
    setGeometry(whole - frame_);
}

void TForm1::Panel1Resize()
{
    const int height = std::max(0, ui_.Panel1->height() - kListsOffset);
    ui_.List_B->resize(ui_.List_B->width(), height);
    ui_.List_A->resize(ui_.List_A->width(), height);
    // Lists with no room leave no slivers and take no focus; their captions stay, cut only by
    // the panel's edge, and tell the user what enlarging the window uncovers.
    for (QWidget* list : std::initializer_list<QWidget*>{ui_.List_B, ui_.List_A})
        list->setVisible(height > 0);
}

void TForm1::Button1Click()
{
    chooseFolder(ui_.Edit_Moto, QStringLiteral("元フォルダの選択"));
}

void TForm1::Button2Click()
{
    chooseFolder(ui_.Edit_Saki, QStringLiteral("先フォルダの選択"));
}

void TForm1::Button4Click()
{
    close();
}

void TForm1::chooseFolder(QLineEdit* edit, const QString& caption)
{
    if (const std::optional<QString> folder = dialogs_.selectDirectory(caption, QString()))
        edit->setText(*folder);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && watched == ui_.Panel1) {
        Panel1Resize();
    } else if (event->type() == QEvent::FocusOut) {
        // Leaving the edit for another control of the window; a switch to another window or a
        // popup menu of the edit is no exit.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            if (watched == ui_.Edit_Name)
                Edit_NameExit();
            else if (watched == ui_.Edit_Keta)
                Edit_KetaExit();
            else if (watched == ui_.Edit_Nodo)
                Edit_NodoExit();
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool TForm1::nativeEvent(const QByteArray& eventType, void* message, qintptr* result)
{
    // Acted on after Qt has finished with the event, not in the middle of its handling.
    if (x11_.changeIn(eventType, message) == X11Frame::Change::Extents)
        QMetaObject::invokeMethod(this, &TForm1::fitToFrame, Qt::QueuedConnection);
    return QWidget::nativeEvent(eventType, message, result);
}

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    // The window is not mapped yet: the window manager never shows the name that Qt put in
    // place of the empty title.
    x11_.clearTitle();
    FormShow();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    stopRun();
    event->accept();
}

void TForm1::FindImages(const QString& folder, std::vector<std::string>& list) const
{
    const std::vector<std::string> found =
        vornel::listPageFiles(toPath(folder), kAcceptedExtensions);
    list.insert(list.end(), found.begin(), found.end());
}

QString TForm1::PadNumber(int number, int digits) const
{
    return QString::fromStdString(vornel::padNumber(number, digits));
}

void TForm1::Edit_MotoChange()
{
    std::vector<std::string> pages;
    try {
        FindImages(ui_.Edit_Moto->text(), pages);
    } catch (const vornel::Error& error) {
        // Typing a path passes through many texts that name no folder: no box for them, but
        // the lists must not keep the pages of a folder that is no longer named.
        folderProblem_ = ja::errorText(error);
        pages_.clear();
        names_.clear();
        ui_.List_B->clear();
        ui_.List_A->clear();
        namingProblem_.reset();
        updateStatusNote();
        return;
    }
    folderProblem_.clear();
    vornel::sortPageNames(pages);
    pages_ = std::move(pages);
    setItems(ui_.List_B, pages_);
    GetList_A();
}

vornel::NameSettings TForm1::nameSettings() const
{
    vornel::NameSettings settings;
    settings.scheme = vornel::NamingScheme::SheetSides;
    if (ui_.Box_Zero->isChecked() && !ui_.Edit_Keta->text().isEmpty())
        settings.digits = vornel::readInt(ui_.Edit_Keta->text().toStdString());
    if (ui_.Box_Name->isChecked())
        settings.prefix = ui_.Edit_Name->text().toStdString();
    settings.extension = extensionOf(ui_.Cmb_Opt->currentIndex());
    return settings;
}

void TForm1::GetList_A()
{
    names_.clear();
    ui_.List_A->clear();
    namingProblem_.reset();
    try {
        names_ = vornel::outputNames(pages_.size(), nameSettings());
        setItems(ui_.List_A, names_);
    } catch (const vornel::Error& error) {
        // A digit count being typed may pass through a value that makes no names; the reason
        // stands in the status bar, and a run is refused with it until names can be made.
        namingProblem_ = error;
    }
    updateStatusNote();
}

void TForm1::updateStatusNote()
{
    if (run_)
        return;
    QString problem = folderProblem_;
    if (problem.isEmpty() && namingProblem_)
        problem = ja::errorText(*namingProblem_);
    if (!problem.isEmpty())
        panel1_->setText(problem);
    else if (problemShown_)
        panel1_->setText(kEnlargeHint);
    problemShown_ = !problem.isEmpty();
}

void TForm1::Edit_NameExit()
{
    if (!ui_.Edit_Name->text().isEmpty())
        ui_.Box_Name->setChecked(true);
}

void TForm1::Edit_KetaExit()
{
    if (ui_.Edit_Keta->text().isEmpty())
        ui_.Edit_Keta->setText(QStringLiteral("0"));
    if (ui_.Edit_Keta->text() != QStringLiteral("0"))
        ui_.Box_Zero->setChecked(true);
}

void TForm1::Edit_NodoExit()
{
    if (ui_.Edit_Nodo->text().isEmpty())
        ui_.Edit_Nodo->setText(QStringLiteral("0"));
}

void TForm1::Cmb_OptChange()
{
    GetList_A();
}

std::filesystem::path TForm1::AFAssign(int ListNo) const
{
    return plan_.value().pageFile(std::size_t(ListNo));
}

vornel::Direction TForm1::JoinPages(vornel::RunSettings& settings) const
{
    settings.gutter = vornel::readInt(ui_.Edit_Nodo->text().toStdString());
    return directionOf(ui_.Cmb_Toji->currentIndex());
}

void TForm1::SaveSpread(vornel::RunSettings& settings) const
{
    settings.destination = toPath(ui_.Edit_Saki->text());
    settings.format = formatOf(ui_.Cmb_Opt->currentIndex());
}

void TForm1::warn(MessageContext context, const QString& text)
{
    dialogs_.messageDlg(context, MessageKind::Warning, text, MessageButtons::Ok);
}

bool TForm1::pageCountPasses()
{
    if (pages_.empty()) {
        warn(MessageContext::NoPages,
             QStringLiteral("変換前フォルダに対応した画像ファイルが存在しません"));
        return false;
    }
    const vornel::Binding binding = bindingOf(ui_.Cmb_Shu->currentIndex());
    if (vornel::pageCountFits(binding, pages_.size()))
        return true;
    if (binding == vornel::Binding::Pouch)
        warn(MessageContext::PagesNotPairs,
             QStringLiteral("画像ファイルの枚数を2の倍数にしてください"));
    else
        warn(MessageContext::PagesNotFours,
             QStringLiteral("画像ファイルの枚数を4の倍数にしてください"));
    return false;
}

void TForm1::showFailure(const QString& reason)
{
    dialogs_.messageDlg(MessageContext::OutputFailed, MessageKind::Error,
                        kFailed + QLatin1Char('\n') + reason, MessageButtons::Ok);
}

void TForm1::Button3Click()
{
    if (!pageCountPasses())
        return;
    const std::optional<vornel::RunSettings> settings = prepareRun();
    if (!settings)
        return;
    if (dialogs_.messageDlg(MessageContext::ConfirmJoin, MessageKind::Confirmation,
                            QStringLiteral("結合しますかっ！？"),
                            MessageButtons::YesNo) != MessageAnswer::Yes)
        return;
    startRun(*settings);
}

std::optional<vornel::RunSettings> TForm1::prepareRun()
{
    vornel::RunSettings settings;
    vornel::Direction direction = vornel::Direction::Right;
    try {
        direction = JoinPages(settings);
        SaveSpread(settings);
    } catch (const vornel::Error& error) {
        refuse(error);
        return std::nullopt;
    }
    // A digit count that makes no names: the same reason as the status bar gives.
    if (namingProblem_) {
        refuse(*namingProblem_);
        return std::nullopt;
    }
    try {
        plan_ = vornel::makePlan(toPath(ui_.Edit_Moto->text()), pages_, names_,
                                 bindingOf(ui_.Cmb_Shu->currentIndex()), direction);
    } catch (const vornel::Error& error) {
        plan_.reset();
        refuse(error);
        return std::nullopt;
    }
    if (const std::optional<vornel::RunOutcome> refused = vornel::refusal(*plan_, settings)) {
        refuse(*refused->failure);
        return std::nullopt;
    }
    return settings;
}

void TForm1::refuse(const vornel::Error& error)
{
    dialogs_.messageDlg(MessageContext::RunRefused, MessageKind::Error, ja::errorText(error),
                        MessageButtons::Ok);
}

void TForm1::startRun(const vornel::RunSettings& settings)
{
    hourglass_.emplace();
    ui_.ProgressBar1->setValue(0);
    ui_.ProgressBar1->setMaximum(ui_.List_A->count());
    ui_.ProgressBar1->setVisible(true);
    setSettingsEnabled(false);
    const auto progress = [this](std::size_t written, std::size_t) {
        QMetaObject::invokeMethod(
            this, [this, written] { showProgress(written); }, Qt::QueuedConnection);
    };
    const auto finished = [this](vornel::RunOutcome outcome) {
        QMetaObject::invokeMethod(
            this, [this, outcome = std::move(outcome)] { finishRun(outcome); },
            Qt::QueuedConnection);
    };
    run_ = std::make_unique<vornel::BackgroundRun>(*plan_, settings, progress, finished);
    showProgress(0);
}

QString TForm1::spreadName(std::size_t index) const
{
    if (!plan_ || index >= plan_->spreads.size())
        return {};
    return ja::displayName(plan_->spreads[index].outputName);
}

void TForm1::showProgress(std::size_t written)
{
    if (!run_)
        return;
    ui_.ProgressBar1->setValue(int(written));
    setPanels(kProcessing, spreadName(written));
    ui_.StatusBar1->repaint();
}

void TForm1::finishRun(const vornel::RunOutcome& outcome)
{
    // A run stopped by closing the window has nothing left to report.
    if (!run_)
        return;
    endRun();
    if (outcome.failure) {
        setPanels(kFailed, QString());
        showFailure(failedSpreadName(outcome) + QStringLiteral(": ") +
                    ja::errorText(*outcome.failure));
        return;
    }
    setPanels(kDone, QString());
    dialogs_.messageDlg(MessageContext::Finished, MessageKind::Information,
                        QStringLiteral("完了しました"), MessageButtons::Ok);
}

QString TForm1::failedSpreadName(const vornel::RunOutcome& outcome) const
{
    if (!outcome.failure->spread().empty())
        return ja::displayName(outcome.failure->spread());
    // A destination that cannot be opened fails before any spread: the first one unwritten.
    return spreadName(outcome.failedSpread.value_or(outcome.written));
}

void TForm1::endRun()
{
    run_.reset();
    ui_.ProgressBar1->setVisible(false);
    setSettingsEnabled(true);
    hourglass_.reset();
}

void TForm1::stopRun()
{
    if (run_)
        endRun();
}

void TForm1::setSettingsEnabled(bool enabled)
{
    // The lists, not their panel: the captions above them stay as readable as every other
    // caption of the window, which no run greys out.
    for (QWidget* control : std::initializer_list<QWidget*>{
             ui_.Cmb_Shu, ui_.Cmb_Toji, ui_.Cmb_Opt, ui_.Edit_Nodo, ui_.Box_Name, ui_.Edit_Name,
             ui_.Box_Zero, ui_.Edit_Keta, ui_.Edit_Moto, ui_.Button1, ui_.Edit_Saki, ui_.Button2,
             ui_.List_B, ui_.List_A, ui_.Button3})
        control->setEnabled(enabled);
}

void TForm1::setPanels(const QString& state, const QString& note)
{
    panel0_->setText(state);
    panel1_->setText(note);
}

QLabel* TForm1::samplePicture(int k) const
{
    return findChild<QLabel*>(QStringLiteral("Img_No_%1").arg(k));
}

void TForm1::MoveSample(int BindingType, int Direction)
{
    if (BindingType < 0 || BindingType >= int(kSampleTops.size()))
        return;
    struct Step {
        QLabel* picture;
        int left;
        int top;
    };
    std::array<Step, 8> steps{};
    for (int k = 1; k <= 8; ++k) {
        QLabel* picture = samplePicture(k);
        int side = k % 2 == 1 ? kSampleOddSide[BindingType] : -kSampleOddSide[BindingType];
        if (Direction == 1)
            side = -side;
        int left = 0;
        if (picture->x() == kSampleLeftColumn && side == -1)
            left = kSampleSideStep;
        else if (picture->x() != kSampleLeftColumn && side == +1)
            left = -kSampleSideStep;
        // Integer division truncates toward zero, as each step must.
        const int top = (kSampleTops[BindingType][k - 1] - picture->y()) / kSamplePasses;
        steps[k - 1] = {picture, left, top};
    }
    for (int pass = 0; pass < kSamplePasses; ++pass) {
        for (const Step& step : steps) {
            step.picture->move(step.picture->x() + step.left, step.picture->y() + step.top);
            step.picture->repaint();
        }
    }
}

void TForm1::Cmb_ShuChange()
{
    MoveSample(ui_.Cmb_Shu->currentIndex(), ui_.Cmb_Toji->currentIndex());
}

void TForm1::Cmb_TojiChange()
{
    MoveSample(ui_.Cmb_Shu->currentIndex(), ui_.Cmb_Toji->currentIndex());
}
