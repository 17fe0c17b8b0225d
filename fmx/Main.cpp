#include "Main.h"

#include "Application.h"
#include "PrintPreparationDialog.h"

#include <JapaneseText.h>
#include <vornel/Error.h>
#include <vornel/IntText.h>
#include <vornel/Naming.h>
#include <vornel/Pages.h>

#include <QCloseEvent>
#include <QFile>
#include <QListWidget>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScreen>
#include <QStyleOption>
#include <QVariantAnimation>

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

namespace {

constexpr int kExamplePages = 8;
constexpr int kAcrossDuration = 200;
constexpr int kDownDuration = 300;

/// Moves one picture of the layout example along one axis while it runs.
class AxisAnimation : public QVariantAnimation {
public:
    AxisAnimation(QWidget* picture, Qt::Orientation axis)
        : QVariantAnimation(picture), picture_(picture), axis_(axis)
    {
    }

protected:
    void updateCurrentValue(const QVariant& value) override
    {
        // Setting the start and stop values also reports a value; only a running move moves.
        if (state() == QAbstractAnimation::Stopped)
            return;
        if (axis_ == Qt::Horizontal)
            picture_->move(value.toInt(), picture_->y());
        else
            picture_->move(picture_->x(), value.toInt());
    }

private:
    QWidget* picture_;
    Qt::Orientation axis_;
};

std::filesystem::path toPath(const QString& text)
{
    return std::filesystem::path(QFile::encodeName(text).toStdString());
}

bool isFolder(const QString& text)
{
    std::error_code error;
    return std::filesystem::is_directory(toPath(text), error);
}

/// A failure in words, after the name of the spread it concerns unless the words name it.
QString failureText(const vornel::Error& error, const std::string& spread)
{
    const QString reason = ja::errorText(error);
    // A refused output name is itself the file that the words name.
    if (spread.empty() || error.file() == spread)
        return reason;
    return ja::displayName(spread) + QStringLiteral(": ") + reason;
}

/// The output name of the spread that an ended run's failure concerns, empty for none.
std::string failedSpreadName(const vornel::RunOutcome& outcome, const vornel::Plan& plan)
{
    if (outcome.failure && !outcome.failure->spread().empty())
        return outcome.failure->spread();
    if (outcome.failedSpread && *outcome.failedSpread < plan.spreads.size())
        return plan.spreads[*outcome.failedSpread].outputName;
    return {};
}

QString vornelStyleSheet()
{
    QFile file(QStringLiteral(":/Vornel/style/Vornel.qss"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

TForm_Main::Hourglass::Hourglass()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

TForm_Main::Hourglass::~Hourglass()
{
    QGuiApplication::restoreOverrideCursor();
}

TForm_Main::TForm_Main(Dialogs& dialogs, QWidget* parent)
    : QWidget(parent, Qt::Tool), dialogs_(dialogs), x11_(*this)
{
    Q_INIT_RESOURCE(Vornel);
    ui_.setupUi(this);
    setStyleSheet(vornelStyleSheet());
    setFixedWidth(width());
    statusWidth_ = ui_.Label_Status->width();
    anchorToBottom();
    createExampleAnimations();
    connectHandlers();
    FormCreate();
    placeAtScreenCentre();
}

TForm_Main::~TForm_Main() = default;

template <typename Handler> auto TForm_Main::guarded(Handler handler)
{
    // An error must not pass through Qt's signal code: the handler's caller reports it here.
    return [this, handler] {
        try {
            (this->*handler)();
        } catch (...) {
            showUncaughtError(dialogs_, std::current_exception());
        }
    };
}

void TForm_Main::connectHandlers()
{
    connect(ui_.Btn_Close, &QPushButton::clicked, this, guarded(&TForm_Main::Btn_CloseClick));
    connect(ui_.Btn_Dir_Sel_I, &QPushButton::clicked, this,
            guarded(&TForm_Main::Btn_Dir_Sel_IClick));
    connect(ui_.Btn_Dir_Sel_O, &QPushButton::clicked, this,
            guarded(&TForm_Main::Btn_Dir_Sel_OClick));
    connect(ui_.Btn_Opt, &QPushButton::clicked, this, guarded(&TForm_Main::Btn_OptClick));
    connect(ui_.Edit_I, &ConfirmedEdit::Change, this, guarded(&TForm_Main::Edit_IChange));
    connect(ui_.Edit_Keta, &ConfirmedEdit::Change, this, guarded(&TForm_Main::Edit_KetaChange));
    connect(ui_.Edit_Name, &ConfirmedEdit::Change, this, guarded(&TForm_Main::Edit_NameChange));
    connect(ui_.Edit_Nodo, &ConfirmedEdit::Change, this, guarded(&TForm_Main::Edit_NodoChange));
    connect(ui_.Box_Name, &QCheckBox::toggled, this, guarded(&TForm_Main::GetList_A));
    connect(ui_.Box_Zero, &QCheckBox::toggled, this, guarded(&TForm_Main::GetList_A));
    connect(ui_.ComboBox_Shu, &QComboBox::currentIndexChanged, this,
            guarded(&TForm_Main::ComboBox_ShuChange));
    connect(ui_.ComboBox_Hoko, &QComboBox::currentIndexChanged, this,
            guarded(&TForm_Main::ComboBox_HokoChange));
    connect(ui_.ComboBox_Kesiki, &QComboBox::currentIndexChanged, this,
            guarded(&TForm_Main::ComboBox_HokoChange));
    addPrintPreparation();
}

void TForm_Main::addPrintPreparation()
{
    printEntry_ = new PrintEntry(
        *this, {ui_.List_A, ui_.List_B}, [this] { return canPrepareToPrint(); },
        guarded(&TForm_Main::openPrintPreparation));
}

bool TForm_Main::canPrepareToPrint() const
{
    return !pages_.empty() && !isRunning();
}

void TForm_Main::openPrintPreparation()
{
    if (!canPrepareToPrint())
        return;
    ::openPrintPreparation(*this, booklet(), dialogs_.printDialogs());
}

Booklet TForm_Main::booklet() const
{
    Booklet booklet;
    booklet.source = toPath(ui_.Edit_I->text());
    booklet.pages = pages_;
    booklet.binding = bindingType();
    booklet.direction = bindingDirection();
    booklet.gutter = vornel::readInt(ui_.Edit_Nodo->text().toStdString());
    booklet.naming = nameSettings();
    booklet.destination = toPath(ui_.Edit_O->text());
    return booklet;
}

void TForm_Main::createExampleAnimations()
{
    for (int i = 1; i <= kExamplePages; ++i) {
        auto* picture = findChild<QLabel*>(QStringLiteral("Image%1").arg(i));
        for (const auto axis : {Qt::Horizontal, Qt::Vertical}) {
            auto* animation = new AxisAnimation(picture, axis);
            animation->setObjectName(QStringLiteral("FloatAnimation%1_%2")
                                         .arg(i)
                                         .arg(QLatin1Char(axis == Qt::Horizontal ? 'X' : 'Y')));
            animation->setDuration(kAcrossDuration);
            animation->setStartValue(0);
            animation->setEndValue(100);
        }
    }
}

void TForm_Main::anchorToBottom()
{
    // The design's own height tells how far each anchored control lies from the bottom.
    const int designHeight = height();
    for (QWidget* widget : {static_cast<QWidget*>(ui_.List_B), static_cast<QWidget*>(ui_.List_A)})
        bottomAnchors_.push_back({widget, designHeight - widget->geometry().bottom() - 1, true});
    bottomAnchors_.push_back(
        {ui_.Btn_Opt, designHeight - ui_.Btn_Opt->geometry().bottom() - 1, false});
    bottomAnchors_.push_back({ui_.StatusBar1, 0, false});
}

void TForm_Main::placeAtScreenCentre()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    move(area.center().x() - width() / 2, area.center().y() - windowHeight() / 2);
}

int TForm_Main::maxHeightFor(std::optional<int> screenHeight)
{
    return std::clamp(screenHeight.value_or(MAX_MAX_HEIGHT), MIN_MAX_HEIGHT, MAX_MAX_HEIGHT);
}

void TForm_Main::FormCreate()
{
    setWindowHeight(START_HEIGHT);
    const QScreen* screen = QGuiApplication::primaryScreen();
    Max_Height = maxHeightFor(screen ? std::optional(screen->size().height()) : std::nullopt);
    ui_.Label_Version->setText(QString::fromLatin1(VER));
}

int TForm_Main::windowHeight() const
{
    return geometry().height() + frame_.top() + frame_.bottom();
}

void TForm_Main::setWindowHeight(int height)
{
    placeWindow(windowTop(), height);
}

int TForm_Main::windowTop() const
{
    return askedTop().value_or(geometry().top() - frame_.top());
}

std::optional<int> TForm_Main::askedTop() const
{
    if (pendingTop_)
        return pendingTop_;
    if (!unheardTops_.empty())
        return unheardTops_.back();
    return std::nullopt;
}

void TForm_Main::setWindowTop(int top)
{
    placeWindow(top, windowHeight_);
}

QMargins TForm_Main::windowFrame() const
{
    if (const std::optional<QMarginsF> extents = x11_.extents())
        return extents->toMargins();
    const QRect whole = frameGeometry();
    const QRect client = geometry();
    return QMargins(client.left() - whole.left(), client.top() - whole.top(),
                    whole.right() - client.right(), whole.bottom() - client.bottom());
}

void TForm_Main::fitToFrame()
{
    // The window stays where the window manager put it; the frame takes its room from the
    // client area, so that the whole window keeps its height.
    const QMargins frame = windowFrame();
    if (frame == frame_ && !pendingTop_)
        return;
    const int top = askedTop().value_or(geometry().top() - frame.top());
    pendingTop_.reset();
    frame_ = frame;
    placeWindow(top, windowHeight_);
}

void TForm_Main::placeWindow(int top, int height)
{
    windowHeight_ = height;
    // The window manager may drop what is asked while it frames the window; it is asked once
    // the window is mapped.
    if (x11_.isX11() && isVisible() && !mapped_) {
        pendingTop_ = top;
        return;
    }
    const int clientHeight = std::max(0, height - frame_.top() - frame_.bottom());
    const QRect client(geometry().left(), top + frame_.top(), width(), clientHeight);
    // Qt sends the size limits and the geometry in requests of their own, each with the place
    // that it last heard of, which lags behind a window that moves step by step. The limits
    // are widened first and fixed last, so that only the request with this place moves it.
    setMinimumHeight(std::min(minimumHeight(), clientHeight));
    setMaximumHeight(std::max(maximumHeight(), clientHeight));
    // A hidden window is where Qt says; a shown one, where the window manager reports it.
    if (x11_.isX11() && isVisible() && (unheardTops_.empty() || unheardTops_.back() != top))
        unheardTops_.push_back(top);
    // Qt takes the place as made at once; only the window manager's report of it counts.
    const QScopedValueRollback asking(askingPlace_, true);
    setGeometry(client);
    setFixedHeight(clientHeight);
}

void TForm_Main::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    // Not mapped yet: the window manager never shows the name that Qt gave the empty title.
    x11_.clearTitle();
    fitToFrame();
}

bool TForm_Main::nativeEvent(const QByteArray& eventType, void* message, qintptr* result)
{
    // Qt takes in the event after this returns, so the frame is fitted after that. A frame
    // given before the window is mapped is fitted at the map.
    switch (x11_.changeIn(eventType, message)) {
    case X11Frame::Change::Mapped:
        mapped_ = true;
        QMetaObject::invokeMethod(this, &TForm_Main::fitToFrame, Qt::QueuedConnection);
        break;
    case X11Frame::Change::Unmapped:
        mapped_ = false;
        break;
    case X11Frame::Change::Extents:
        if (mapped_)
            QMetaObject::invokeMethod(this, &TForm_Main::fitToFrame, Qt::QueuedConnection);
        break;
    case X11Frame::Change::None:
        break;
    }
    return QWidget::nativeEvent(eventType, message, result);
}

void TForm_Main::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (askingPlace_)
        return;
    // The window manager reports the steps of a growth late, and may never report the last one.
    // A report of a top asked for settles it and the ones before it; a top never asked for
    // means the user or the window manager moved the window, and it is where it was put.
    const int heard = geometry().top() - frame_.top();
    const auto asked = std::find(unheardTops_.begin(), unheardTops_.end(), heard);
    if (asked == unheardTops_.end())
        unheardTops_.clear();
    else
        unheardTops_.erase(unheardTops_.begin(), std::next(asked));
}

void TForm_Main::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    for (const BottomAnchor& anchor : bottomAnchors_) {
        QRect area = anchor.widget->geometry();
        const int bottom = height() - anchor.bottomMargin;
        if (anchor.stretches)
            area.setHeight(std::max(0, bottom - area.top()));
        else
            area.moveBottom(bottom - 1);
        if (anchor.widget == ui_.StatusBar1)
            area.setWidth(width());
        anchor.widget->setGeometry(area);
    }
}

void TForm_Main::paintEvent(QPaintEvent*)
{
    QPainter canvas(this);
    FormPaint(canvas);
}

void TForm_Main::FormPaint(QPainter& canvas)
{
    // Draws the style's window background; asks for no further paint.
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &canvas, this);
}

void TForm_Main::Btn_CloseClick()
{
    close();
}

void TForm_Main::closeEvent(QCloseEvent* event)
{
    run_.reset();
    hourglass_.reset();
    event->accept();
    emit closed();
}

void TForm_Main::Btn_Dir_Sel_IClick()
{
    const QString folder = dialogs_.selectDirectory(
        this, QStringLiteral("変換元のファイルがあるフォルダを選択して下さい"), QString());
    if (!folder.isEmpty())
        ui_.Edit_I->setText(folder);
}

void TForm_Main::Btn_Dir_Sel_OClick()
{
    const QString folder = dialogs_.selectDirectory(
        this, QStringLiteral("変換ファイルを置くフォルダを指定して下さい"), QString());
    if (!folder.isEmpty())
        ui_.Edit_O->setText(folder);
}

void TForm_Main::Edit_IChange()
{
    if (isFolder(ui_.Edit_I->text())) {
        std::vector<std::string> tmpStrLst;
        SearchFile(ui_.Edit_I->text(), tmpStrLst);
        vornel::sortPageNames(tmpStrLst);
        showPages(std::move(tmpStrLst));
        GetList_A();
        // The height the program set, since the desktop may frame the window only later.
        if (ui_.List_A->count() > 0 && windowHeight_ == START_HEIGHT) {
            growWindow();
            ui_.Btn_Opt->show();
        }
        return;
    }
    if (windowHeight_ != START_HEIGHT)
        shrinkWindow();
    ui_.Btn_Opt->hide();
}

void TForm_Main::SearchFile(const QString& SearchDir, std::vector<std::string>& NameList)
{
    const auto found = vornel::listPageFiles(toPath(SearchDir), vornel::kPageExtensions);
    NameList.insert(NameList.end(), found.begin(), found.end());
}

void TForm_Main::showPages(std::vector<std::string> pages)
{
    pages_ = std::move(pages);
    ui_.List_B->clear();
    for (const std::string& page : pages_)
        ui_.List_B->addItem(ja::displayName(page));
}

void TForm_Main::growWindow()
{
    // The window manager confirms a step's place only after the next steps have begun, so the
    // steps count from where the window was rather than from where Qt last heard it is.
    int top = windowTop();
    const int steps = ((Max_Height - START_HEIGHT) / 2) / BAIRITU;
    for (int i = 0; i <= steps; ++i) {
        const bool moves = top > 10;
        if (moves)
            top -= BAIRITU;
        placeWindow(top, START_HEIGHT + i * 2 * BAIRITU);
        if (moves)
            showStep();
    }
}

void TForm_Main::shrinkWindow()
{
    int top = windowTop();
    const int steps = ((Max_Height - START_HEIGHT) / 2) / BAIRITU;
    for (int i = 0; i <= steps; ++i) {
        top += BAIRITU;
        placeWindow(top, Max_Height - i * 2 * BAIRITU);
        showStep();
    }
    placeWindow(top, START_HEIGHT);
}

void TForm_Main::showStep()
{
    // Paints the step; input waits, so no handler runs in the middle of the growth.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

vornel::Binding TForm_Main::bindingType() const
{
    static constexpr std::array kBindings{vornel::Binding::Saddle, vornel::Binding::Side,
                                          vornel::Binding::Pouch, vornel::Binding::FourPanel};
    return kBindings[std::clamp(ui_.ComboBox_Shu->currentIndex(), 0, 3)];
}

vornel::Direction TForm_Main::bindingDirection() const
{
    return ui_.ComboBox_Hoko->currentIndex() == 0 ? vornel::Direction::Right
                                                  : vornel::Direction::Left;
}

QString TForm_Main::ZeroUme(int MotoInt, int KetaInt)
{
    return QString::fromStdString(vornel::padNumber(MotoInt, KetaInt));
}

void TForm_Main::GetList_A()
{
    ui_.List_A->clear();
    names_.clear();
    names_ = vornel::outputNames(pages_.size(), nameSettings());
    for (const std::string& name : names_)
        ui_.List_A->addItem(ja::displayName(name));
}

vornel::NameSettings TForm_Main::nameSettings() const
{
    vornel::NameSettings settings;
    if (ui_.Box_Zero->isChecked() && !ui_.Edit_Keta->text().isEmpty())
        settings.digits = vornel::readInt(ui_.Edit_Keta->text().toStdString());
    if (ui_.Box_Name->isChecked() && !ui_.Edit_Name->text().isEmpty())
        settings.prefix = QFile::encodeName(ui_.Edit_Name->text()).toStdString();
    settings.extension = ui_.ComboBox_Kesiki->currentText().toStdString();
    settings.binding = bindingType();
    settings.scheme = vornel::NamingScheme::ByBinding;
    return settings;
}

void TForm_Main::Edit_KetaChange()
{
    // Counts above the bound would make names no file system takes; the edit shows the bound.
    const int KetaInt =
        std::min(vornel::readIntOr(ui_.Edit_Keta->text().toStdString(), 0), vornel::kMaxDigits);
    ui_.Edit_Keta->setText(QString::number(KetaInt));
    checkThenGetList_A(ui_.Box_Zero, ui_.Edit_Keta->text() != QLatin1String("0"));
}

void TForm_Main::Edit_NameChange()
{
    checkThenGetList_A(ui_.Box_Name, !ui_.Edit_Name->text().isEmpty());
}

void TForm_Main::checkThenGetList_A(QCheckBox* box, bool checked)
{
    // A box that changes rebuilds the names through its own handler, which reports an error
    // itself; rebuilding them here too would report the same error twice.
    if (box->isChecked() != checked)
        box->setChecked(checked);
    else
        GetList_A();
}

void TForm_Main::Edit_NodoChange()
{
    ui_.Edit_Nodo->setText(
        QString::number(vornel::readIntOr(ui_.Edit_Nodo->text().toStdString(), 0)));
}

void TForm_Main::ComboBox_ShuChange()
{
    SampleMove();
    GetList_A();
}

void TForm_Main::ComboBox_HokoChange()
{
    SampleMove();
    GetList_A();
}

QMessageBox::StandardButton TForm_Main::showMessage(MessageId context, QMessageBox::Icon icon,
                                                    const QString& text,
                                                    QMessageBox::StandardButtons buttons)
{
    return dialogs_.message(context, icon, QApplication::applicationName(), text, buttons);
}

bool TForm_Main::passesRunChecks()
{
    if (pages_.empty()) {
        showMessage(MessageId::NoPages, QMessageBox::NoIcon,
                    QStringLiteral("変換前フォルダに画像ファイルが存在しません"));
        return false;
    }
    const vornel::Binding binding = bindingType();
    if (!vornel::pageCountFits(binding, pages_.size())) {
        if (binding == vornel::Binding::Saddle || binding == vornel::Binding::Side)
            showMessage(MessageId::PageCountNotFours, QMessageBox::NoIcon,
                        QStringLiteral("画像ファイルの枚数は4の倍数にしてください"));
        else
            showMessage(MessageId::PageCountNotPairs, QMessageBox::NoIcon,
                        QStringLiteral("画像ファイルの枚数は2の倍数にしてください"));
        return false;
    }
    if (!isFolder(ui_.Edit_O->text())) {
        showMessage(MessageId::DestinationMissing, QMessageBox::NoIcon,
                    QStringLiteral("出力先が存在しません"));
        return false;
    }
    if (ui_.Edit_I->text() == ui_.Edit_O->text())
        return showMessage(MessageId::SameFolder, QMessageBox::Warning,
                           QStringLiteral("元フォルダと先フォルダが同じです。出力しますか？"),
                           QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    return true;
}

void TForm_Main::Btn_OptClick()
{
    if (!passesRunChecks())
        return;
    vornel::RunSettings settings;
    settings.destination = toPath(ui_.Edit_O->text());
    settings.gutter = vornel::readInt(ui_.Edit_Nodo->text().toStdString());
    vornel::Plan plan;
    try {
        plan = vornel::makePlan(toPath(ui_.Edit_I->text()), pages_, names_, bindingType(),
                                bindingDirection());
    } catch (const vornel::Error& error) {
        reportRunFailure(ja::errorText(error));
        return;
    }
    if (const auto refused = vornel::refusal(plan, settings)) {
        showMessage(MessageId::RunRefused, QMessageBox::Warning,
                    failureText(*refused->failure, failedSpreadName(*refused, plan)));
        return;
    }
    ConnectImage(std::move(plan), std::move(settings));
}

void TForm_Main::ConnectImage(vornel::Plan plan, vornel::RunSettings settings)
{
    plan_ = plan;
    beginRunDisplay();
    // The engine calls back on its own threads; the window is only ever touched on its own.
    auto progress = [this](std::size_t written, std::size_t) {
        QMetaObject::invokeMethod(
            this, [this, written] { showProgress(written); }, Qt::QueuedConnection);
    };
    auto finished = [this](vornel::RunOutcome outcome) {
        QMetaObject::invokeMethod(
            this, [this, outcome] { endRun(outcome); }, Qt::QueuedConnection);
    };
    run_ = std::make_unique<vornel::BackgroundRun>(std::move(plan), std::move(settings),
                                                   std::move(progress), std::move(finished));
}

void TForm_Main::beginRunDisplay()
{
    ui_.ProgressBar1->setRange(0, static_cast<int>(plan_.spreads.size()));
    ui_.ProgressBar1->setValue(0);
    ui_.ProgressBar1->show();
    hourglass_.emplace();
    setInputsEnabled(false);
    setStatus(QStringLiteral("処理中"));
    showSpreadBeingMade(0);
}

void TForm_Main::showProgress(std::size_t written)
{
    if (!run_)
        return;
    ui_.ProgressBar1->setValue(static_cast<int>(written));
    showSpreadBeingMade(written);
}

void TForm_Main::showSpreadBeingMade(std::size_t index)
{
    if (index < plan_.spreads.size())
        ui_.Label_FileName->setText(ja::displayName(plan_.spreads[index].outputName));
}

void TForm_Main::endRun(const vornel::RunOutcome& outcome)
{
    // A run stopped by closing the window has nobody left to tell.
    if (!run_)
        return;
    run_.reset();
    hourglass_.reset();
    setInputsEnabled(true);
    ui_.Label_FileName->clear();
    switch (outcome.end) {
    case vornel::RunEnd::Finished:
        setStatus(QStringLiteral("処理完了！"));
        showMessage(MessageId::RunFinished, QMessageBox::NoIcon, QStringLiteral("完了しました"));
        break;
    case vornel::RunEnd::Refused: // what the window checked changed before the run began
    case vornel::RunEnd::Failed:
        reportRunFailure(outcome.failure
                             ? failureText(*outcome.failure, failedSpreadName(outcome, plan_))
                             : QString());
        break;
    case vornel::RunEnd::Cancelled: // only closing the window cancels, and then it is gone
        break;
    }
    ui_.ProgressBar1->hide();
}

void TForm_Main::reportRunFailure(const QString& reason)
{
    setStatus(QStringLiteral("出力に失敗しました。"));
    showMessage(MessageId::RunFailed, QMessageBox::Critical,
                QStringLiteral("出力に失敗しました。\n") + reason);
}

void TForm_Main::setInputsEnabled(bool enabled)
{
    for (QWidget* input : std::initializer_list<QWidget*>{
             ui_.ComboBox_Shu, ui_.ComboBox_Hoko, ui_.Edit_Nodo, ui_.ComboBox_Kesiki, ui_.Box_Name,
             ui_.Edit_Name, ui_.Box_Zero, ui_.Edit_Keta, ui_.Edit_I, ui_.Btn_Dir_Sel_I, ui_.Edit_O,
             ui_.Btn_Dir_Sel_O, ui_.List_B, ui_.List_A, ui_.Btn_Opt})
        input->setEnabled(enabled);
}

void TForm_Main::setStatus(const QString& text)
{
    // The failure status is longer than the designed label; it may use the room up to the
    // progress bar, since the file name beside it is empty then.
    ui_.Label_Status->setText(text);
    const int room = ui_.ProgressBar1->x() - ui_.Label_Status->x();
    ui_.Label_Status->resize(std::clamp(ui_.Label_Status->sizeHint().width(), statusWidth_, room),
                             ui_.Label_Status->height());
}

void TForm_Main::SampleMove()
{
    const vornel::Direction direction = bindingDirection();
    const auto order = vornel::spreadOrder(bindingType(), kExamplePages);
    std::array<int, kExamplePages + 1> array_X{};
    std::array<int, kExamplePages + 1> array_Y{};
    for (std::size_t row = 0; row < order.size(); ++row) {
        const vornel::Placement placement = vornel::place(order[row], direction);
        array_X[placement.left + 1] = F_X_INT;
        array_X[placement.right + 1] = F_X_INT + X_INT;
        array_Y[placement.left + 1] = array_Y[placement.right + 1] =
            F_Y_INT + Y_INT * static_cast<int>(row);
    }
    for (int i = 1; i <= kExamplePages; ++i) {
        auto* picture = findChild<QLabel*>(QStringLiteral("Image%1").arg(i));
        auto* across = findChild<QVariantAnimation*>(QStringLiteral("FloatAnimation%1_X").arg(i));
        auto* down = findChild<QVariantAnimation*>(QStringLiteral("FloatAnimation%1_Y").arg(i));
        across->stop();
        down->stop();
        across->setStartValue(picture->x());
        down->setStartValue(picture->y());
        across->setEndValue(array_X[i]);
        down->setEndValue(array_Y[i]);
        down->setDuration(kDownDuration);
        across->start();
        down->start();
    }
}
