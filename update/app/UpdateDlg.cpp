/*
 * Runs the update window: it lays out the controls and carries out what the engine in
 * CUpdateWindow asks for. The constructor builds the template layout; the first setVisible(true)
 * dresses it and starts the first scan, so a prompt can open before the window shows. Services
 * that change a control or open a dialog go through OnWindowThread, which runs them on the
 * window's thread while the caller waits, and refuses them once the window is closing. Device
 * events move to that thread without waiting. Closing starts in BeginClosing, which rejects open
 * dialogs, and ends in FinishClosing, which keeps events flowing meanwhile.
 */
#include "app/UpdateDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <utility>

#include "app/OpenFileArgs.h"
#include "common/Trace.h"
#include "controls/ButtonEx.h"
#include "controls/FitText.h"
#include "controls/PromptDlg.h"
#include "engine/Session.h"
#include "engine/WindowDecisions.h"
#include "res/Language.h"
#include "res/SkinResources.h"
#include "res/resource.h"

namespace {

// Window commands and the message that carries them, as traced.
constexpr uint32_t WM_SYSCOMMAND = 0x0112;
constexpr uint32_t SC_MOVE = 0xF010;
constexpr uint32_t SC_MINIMIZE = 0xF020;

QRect ToQRect(const WindowRect& r) {
    return QRect(r.x, r.y, r.width, r.height);
}

constexpr int kWindowWidth = kUpdateWindowWidth;
constexpr int kWindowHeight = kUpdateWindowHeight;

// The template font: 9 points at 96 dots per inch.
const char* const kTemplateFontFace = "SimSun";
// 9 points * 96 / 72 = 12 pixels.
constexpr int kTemplateFontPixels = 12;

const QColor kBack(SKIN_COLOR_BACK_RGB);
const QColor kDim(SKIN_COLOR_DIM_RGB);

// A font whose line (ascent and descent) is cellHeight pixels high, as a
// font asked for by a positive height is.
QFont CellHeightFont(const QString& face, int cellHeight) {
    QFont font = LangFont(face);
    font.setStyleHint(QFont::SansSerif); // the swiss family
    font.setWeight(QFont::Normal);
    font.setPixelSize(cellHeight);
    const int line = QFontMetrics(font).height();
    // setPixelSize sets the size of the letters, and the line is usually higher. The size is
    // scaled by the ratio of the two: for a cell of 18 and a measured line of 21, 18 * 18 / 21 =
    // 15.4, so 15 pixels.
    if (line > cellHeight)
        font.setPixelSize(
            std::max(1, static_cast<int>(std::lround(double(cellHeight) * cellHeight / line))));
    return font;
}

// The guide's font is made smaller for a text taller than its panel (the
// Japanese guide's steps are longer than the others'), but not below this.
constexpr int kGuideFloorPixels = 9;

void SetTextColours(QLabel& label, const QColor& back) {
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Window, back);
    label.setPalette(palette);
    // A label paints no background of its own by default; without this the Window colour set above
    // would not show.
    label.setAutoFillBackground(true);
}

// Keys the window drops: they neither close it nor move the focus.
bool IsDroppedKey(int key) {
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Alt:
    case Qt::Key_Escape:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_F1:
        return true;
    default:
        return false;
    }
}

} // namespace

CUpdateDlg::CUpdateDlg(std::shared_ptr<HidPlatform> platform, QWidget* pParent)
    : QDialog(pParent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint),
      CUpdateWindow(std::move(platform)), m_stcBackground(this), m_stcStatePic(this),
      m_stcVersionPic(this), m_stcVersion(this), m_stcHelp(this), m_Progress(this),
      m_guiCalls(this), m_closing(*this) {
    m_hIcon = LoadSkinIcon();
    m_bConnected = false;
    g_bTransferring = 0;
    SetVersionText(L"");

    // The window as its template lays it out; OnInitDialog dresses it.
    setGeometry(0, 0, kWindowWidth, kWindowHeight);
    m_stcBackground.setGeometry(0, 0, kWindowWidth, kWindowHeight);
    m_stcBackground.setPixmap(LoadSkinBitmap(LANG_BASE_ENGLISH + SKIN_BACKGROUND));
    // A picture control takes the size of its picture.
    const QPixmap statePicture = LoadSkinBitmap(TemplateStatePicture());
    m_stcStatePic.setGeometry(
        QRect(QPoint(kTemplateStatePic.x, kTemplateStatePic.y), statePicture.size()));
    m_stcStatePic.setPixmap(statePicture);
    m_stcVersionPic.setGeometry(ToQRect(kTemplateVersionPic));
    m_stcVersion.setGeometry(ToQRect(kVersionTextPlace));
    m_stcVersion.setAlignment(Qt::AlignCenter);
    m_stcVersion.setTextFormat(Qt::PlainText);
    QFont templateFont(kTemplateFontFace);
    templateFont.setPixelSize(kTemplateFontPixels);
    m_stcVersion.setFont(templateFont);
    m_stcHelp.setGeometry(ToQRect(kGuideTextPlace));
    m_stcHelp.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_stcHelp.setWordWrap(true);
    m_stcHelp.setTextFormat(Qt::PlainText);
    m_stcHelp.setFont(templateFont);
    m_stcHelp.setText(QString::fromUtf8("使用说明"));
    m_Progress.setGeometry(ToQRect(kTemplateProgress));
    OnCtlColor();

    setAcceptDrops(true);
    // Keys are filtered before any control of this window sees them.
    qApp->installEventFilter(this);
}

// FinishClosing comes first, while the controls, the buttons and the platform can still be used by
// calls that are being finished. The buttons are deleted here and their pointers cleared, so
// GetDlgItem and EnableUpdateButton see null afterwards.
CUpdateDlg::~CUpdateDlg() {
    FinishClosing();
    qApp->removeEventFilter(this);
    // No device event may reach the window while it goes.
    m_pNotifier.reset();
    if (m_Hid.m_hDevNotify)
        m_Hid.Platform().RegisterNotification(nullptr);
    delete m_pBtnMinimize;
    m_pBtnMinimize = nullptr;
    delete m_pBtnClose;
    m_pBtnClose = nullptr;
    delete m_pBtnUpdate;
    m_pBtnUpdate = nullptr;
    TRACE("~CUpdateDlg call\n");
}

// Returns only after FinishClosing, so the caller gets control back once the close is complete,
// not merely once the window is hidden.
int CUpdateDlg::DoModal() {
    const int result = exec();
    FinishClosing();
    return result;
}

// Does the one-time set-up on the first show. OnInitDialog can run nested event loops for prompts
// while the window is still hidden; a close that comes then is put off and taken up again at the
// end of this method.
void CUpdateDlg::setVisible(bool visible) {
    if (visible && !m_bInitDone) {
        // Set before OnInitDialog, so a show from inside it, such as showNormal() in DoShowPrompt,
        // does not start the set-up again.
        m_bInitDone = true;
        PreSubclassWindow();
        OnInitDialog();
    }
    QDialog::setVisible(visible);
    if (visible)
        PressUpdateForChosenImage();
    // Queued, because exec() shows the dialog before it starts its event loop: a close made right
    // here would come before there is a loop to end.
    if (visible && m_closing.TakeCloseWhenShown()) {
        QMetaObject::invokeMethod(
            this, [this] { close(); }, Qt::QueuedConnection);
    }
}

// A close ends in one of three ways: put off until the window has been shown, refused because the
// question was answered with no, or passed to QDialog, whose handler calls reject() and so reaches
// done() below.
void CUpdateDlg::closeEvent(QCloseEvent* event) {
    if (m_closing.DeferUntilShown(isVisible(), m_bInitDone)) {
        BeginClosing();
        event->ignore();
        return;
    }
    // Whatever sent it (the close button, Alt+F4, the taskbar, the window
    // manager), a close during a write asks first.
    if (!IsClosing() && !m_closeQuestion.Request([this] {
            return ShowPrompt(CloseConfirmationText(), PROMPT_OK_CANCEL);
        })) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void CUpdateDlg::PreSubclassWindow() {
    TRACE("updateDlg PreSubclassWindow\n");
}

// The order matters: the buttons exist before InitialScan, since EnableUpdateButton does nothing
// while m_pBtnUpdate is null, and the notifications are watched before the scan, so a receiver
// plugged in during it is still reported.
void CUpdateDlg::OnInitDialog() {
    setWindowIcon(m_hIcon);
    CreateSkinButtons();
    m_stcHelp.setText(QString::fromStdWString(LoadLangString(IDS_GUIDE)));
    m_Progress.SetRange(0, 100);
    m_Progress.SetPos(0);
    m_Progress.SetOwner(this);
    WatchDeviceNotifications();
    setWindowTitle(QString::fromStdWString(LoadLangString(IDS_APP_TITLE)) + " V1.0");
    // The engine's state, the first scan and, with the receiver there, the
    // first version query.
    InitialScan();
    SetGuideFont();
    SetBackgroundBitmap();
}

// Makes one button for each spec; an id that is neither minimize nor close is taken as the update
// button, so a further spec would need a branch of its own.
void CUpdateDlg::CreateSkinButtons() {
    setGeometry(0, 0, kWindowWidth, kWindowHeight);
    setFixedSize(kWindowWidth, kWindowHeight);
    repaint();

    QSize updateSize;
    for (const SkinButtonSpec& spec : SkinButtonSpecs()) {
        auto* button = new CButtonEx;
        const QSize size = GetBitmapSize(spec.normal);
        button->SetBitmaps(spec.normal, spec.hover, spec.disabled);
        button->Create(QRect(QPoint(spec.at.x, spec.at.y), size), this, spec.id);
        if (spec.id == IDC_BTN_MINIMIZE)
            m_pBtnMinimize = button;
        else if (spec.id == IDC_BTN_CLOSE)
            m_pBtnClose = button;
        else
            m_pBtnUpdate = button;
        updateSize = size;
    }
    TRACE("[]Width=%d Height=%d\n", updateSize.width(), updateSize.height());
    m_Progress.setGeometry(ToQRect(kProgressPlace));
    m_Progress.repaint();

    // Must follow the loop above: GetDlgItem returns null for a button not made yet, and its
    // result is used unchecked.
    for (int id : {IDC_BTN_MINIMIZE, IDC_BTN_CLOSE, IDC_BTN_UPDATE, IDC_STATE_PIC, IDC_VERSION_PIC,
                   IDC_PROGRESS})
        GetDlgItem(id)->setAccessibleName(QString::fromStdWString(AccessibleName(id)));
    UpdateAccessibleState();

    connect(m_pBtnMinimize, &CButtonEx::clicked, this, &CUpdateDlg::OnBtnMinimize);
    connect(m_pBtnClose, &CButtonEx::clicked, this, &CUpdateDlg::OnBtnClose);
    connect(m_pBtnUpdate, &CButtonEx::clicked, this, [this] { CUpdateWindow::OnBtnUpdate(); });
}

void CUpdateDlg::SetBackgroundBitmap() {
    setGeometry(0, 0, kWindowWidth, kWindowHeight);
    m_stcBackground.setAlignment(Qt::AlignCenter);
    m_stcBackground.setPixmap(LoadLangSkinBitmap(SKIN_BACKGROUND));
}

// The notifier fires on the window's thread, so DispatchNotifications runs there too. It has no Qt
// parent: m_pNotifier alone owns it, and the destructor resets it before the platform's
// registration is taken back.
void CUpdateDlg::WatchDeviceNotifications() {
    const int fd = m_Hid.Platform().NotificationFd();
    if (fd < 0)
        return; // the platform delivers its events itself
    m_pNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m_pNotifier.get(), &QSocketNotifier::activated, this,
            [this] { m_Hid.Platform().DispatchNotifications(); });
}

void CUpdateDlg::SetGuideFont() {
    const QFont font = UseChineseFont() ? CellHeightFont(QString::fromUtf8("微软雅黑"), 18)
                                        : CellHeightFont("Arial", 15);
    // The text is fitted to the label's present size and alignment, so both must be set before
    // this runs.
    const FittedText guide =
        FitText(font, QString::fromStdWString(LoadLangString(IDS_GUIDE)),
                m_stcHelp.contentsRect().size(), int(m_stcHelp.alignment()), kGuideFloorPixels);
    m_stcHelp.setFont(guide.font);
    m_stcHelp.setText(guide.text);
    m_stcHelp.repaint();
}

// Reads m_bConnected, so a change of that flag shows in the version text's background only after
// another call.
void CUpdateDlg::OnCtlColor() {
    SetTextColours(m_stcVersion, VersionTextOnBack(m_bConnected) ? kBack : kDim);
    SetTextColours(m_stcHelp, kBack);
}

// Maps a resource id to its control. The result is null for an unknown id, and for the three
// buttons before CreateSkinButtons and after the destructor has deleted them.
QWidget* CUpdateDlg::GetDlgItem(int nID) const {
    switch (nID) {
    case IDC_BTN_MINIMIZE:
        return m_pBtnMinimize;
    case IDC_BTN_CLOSE:
        return m_pBtnClose;
    case IDC_BTN_UPDATE:
        return m_pBtnUpdate;
    case IDC_BACKGROUND:
        return const_cast<CPictureLabel*>(&m_stcBackground);
    case IDC_STATE_PIC:
        return const_cast<CPictureLabel*>(&m_stcStatePic);
    case IDC_VERSION_PIC:
        return const_cast<CPictureLabel*>(&m_stcVersionPic);
    case IDC_VERSION_TEXT:
        return const_cast<QLabel*>(&m_stcVersion);
    case IDC_GUIDE_TEXT:
        return const_cast<QLabel*>(&m_stcHelp);
    case IDC_PROGRESS:
        return const_cast<CBitmapProgress*>(&m_Progress);
    default:
        return nullptr;
    }
}

// --- Window services ------------------------------------------------------

bool CUpdateDlg::OnWindowThread(const std::function<void()>& f) {
    // Closing is tested twice: here, so that a late caller returns without posting anything, and
    // again inside the call, because closing may begin while it waits in the queue.
    if (IsClosing())
        return false;
    // The result of m_guiCalls.Run is not enough: it is true also when the lambda ran but left
    // early because of closing. The reference captures hold because Run returns only after the
    // call has ended or was dropped.
    bool ran = false;
    m_guiCalls.Run([&] {
        if (IsClosing())
            return;
        f();
        ran = true;
    });
    return ran;
}

// Cancel is the answer whenever the prompt could not be shown, so a worker that asks during a
// close is told not to go on.
PromptAnswer CUpdateDlg::ShowPrompt(const std::wstring& text, PromptButtons buttonType) {
    PromptAnswer result = PromptAnswer::Cancel;
    OnWindowThread([&] { result = DoShowPrompt(text, buttonType); });
    return result;
}

void CUpdateDlg::WaitForOpenPrompts() {
    if (m_nPromptsOpen > 0)
        TRACE("prompt waits for the one open\n");
    // A loop rather than one wait: several callers may be waiting, and each prompt that ends can
    // be followed at once by another. A fresh QEventLoop is made each round, and its connections
    // go with it.
    while (!IsClosing() && m_nPromptsOpen > 0) {
        QEventLoop loop;
        // A close cancels the open prompts, which ends this wait too.
        for (const QPointer<CPromptDlg>& prompt : m_openPrompts)
            if (prompt)
                connect(prompt, &QDialog::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

PromptAnswer CUpdateDlg::DoShowPrompt(const std::wstring& text, PromptButtons buttonType) {
    // One prompt at a time: one that comes while another is open waits until
    // that one is answered, so that none opens over another (the success
    // prompt is always seen).
    WaitForOpenPrompts();
    // The wait above runs events, so a close may have begun since OnWindowThread tested for it.
    if (IsClosing())
        return PromptAnswer::Cancel;
    // A minimised window has no place on the screen to open a prompt over.
    if (isMinimized())
        showNormal();
    const QRect window = frameGeometry();
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const QRect work = this->screen()->availableGeometry();
    const WindowPoint at =
        PromptPlace({window.left(), window.top(), window.width(), window.height()}, screen.width(),
                    screen.height(), {work.left(), work.top(), work.width(), work.height()});
    CPromptDlg dlg(this);
    dlg.SetPosition(at.x, at.y);
    dlg.SetText(QString::fromStdWString(text));
    TRACE("buttonType=%d\n", static_cast<int>(buttonType));
    dlg.SetButtonType(buttonType);
    // Tracked before DoModal, so that BeginClosing can reject the prompt while it is open.
    TrackServiceDialog(&dlg);
    ++m_nPromptsOpen;
    bool answered = false;
    // The count falls on the finished signal, not after DoModal. A second prompt waits in a loop
    // nested inside this one's DoModal, which cannot return before that loop ends; counting down
    // only afterwards would leave both waiting for each other.
    connect(&dlg, &QDialog::finished, this, [this, &answered] {
        if (!std::exchange(answered, true))
            --m_nPromptsOpen;
    });
    m_openPrompts.emplace_back(&dlg);
    const int x = dlg.DoModal();
    // Covers a DoModal that returned without the signal; the flag keeps the count from falling
    // twice for one prompt.
    if (!std::exchange(answered, true))
        --m_nPromptsOpen;
    std::erase_if(m_openPrompts,
                  [&dlg](const QPointer<CPromptDlg>& p) { return p.isNull() || p == &dlg; });
    TRACE("x=%d\n", x);
    // The dialog's result code is cast as it is, so the codes CPromptDlg ends with must equal the
    // values of PromptAnswer.
    return static_cast<PromptAnswer>(x);
}

void CUpdateDlg::EnableUpdateButton(bool enable) {
    OnWindowThread([&] {
        if (m_pBtnUpdate == nullptr)
            return;
        m_pBtnUpdate->setEnabled(enable);
        m_pBtnUpdate->repaint();
    });
}

void CUpdateDlg::ShowDeviceState(bool present) {
    OnWindowThread([&] {
        // Set first, because OnCtlColor below reads it. UpdateAccessibleState comes last, because
        // it reads the text back from the version label.
        m_bConnected = present;
        const DeviceStateLook look = DeviceStateLookFor(present, GetVersionText());
        m_stcStatePic.setAlignment(Qt::AlignCenter);
        m_stcStatePic.setPixmap(LoadSkinBitmap(look.statePicture));
        m_stcStatePic.setGeometry(ToQRect(look.statePlace));
        m_stcStatePic.repaint();
        m_stcVersionPic.setAlignment(Qt::AlignCenter);
        m_stcVersionPic.setPixmap(LoadSkinBitmap(look.versionPicture));
        m_stcVersionPic.setGeometry(ToQRect(look.versionPlace));
        m_stcVersionPic.repaint();
        OnCtlColor();
        m_stcVersion.setText(QString::fromStdWString(look.versionText));
        m_stcVersion.repaint();
        UpdateAccessibleState();
    });
}

void CUpdateDlg::UpdateAccessibleState() {
    const QString state = QString::fromStdWString(
        ReceiverStateText(m_bConnected, m_stcVersion.text().toStdWString()));
    m_stcStatePic.setAccessibleDescription(state);
    setAccessibleDescription(state);
}

void CUpdateDlg::SetProgressPos(int pos) {
    OnWindowThread([&] { m_Progress.SetPos(pos); });
}

void CUpdateDlg::SetVersionLabel(const std::wstring& text) {
    OnWindowThread([&] {
        m_stcVersion.setText(QString::fromStdWString(text));
        m_stcVersion.repaint();
        UpdateAccessibleState();
    });
}

bool CUpdateDlg::ShowOpenFileDialog(const std::wstring& filter, const std::wstring&,
                                    const std::wstring& initialName, OpenFileFlags,
                                    std::wstring* chosenPath) {
    // The dialog's title and flags passed by the engine are not used. On false, *chosenPath is
    // left as it was.
    bool chosen = false;
    OnWindowThread([&] { chosen = DoShowOpenFileDialog(filter, initialName, chosenPath); });
    return chosen;
}

bool CUpdateDlg::DoShowOpenFileDialog(const std::wstring& filter, const std::wstring& initialName,
                                      std::wstring* chosenPath) {
    // A path given through ChooseImage stands in for the dialog once: it is taken out of the
    // member before the check, so a path that is no file is forgotten and the dialog opens
    // instead.
    if (!m_strChosenImage.isEmpty()) {
        const QString chosen = std::exchange(m_strChosenImage, QString());
        // As the dialog would: only a file that is there.
        if (QFileInfo(chosen).isFile()) {
            *chosenPath =
                QDir::toNativeSeparators(QFileInfo(chosen).absoluteFilePath()).toStdWString();
            return true;
        }
    }
    const InitialFileChoice initial = SplitInitialName(initialName);
    QFileDialog dlg(this, "Open", initial.directory, QtNameFilters(filter));
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    if (!initial.file.isEmpty())
        dlg.selectFile(initial.file);
    TrackServiceDialog(&dlg);
    // Closing rejects this dialog, but it may also begin just as the user accepts; the choice is
    // then dropped.
    if (dlg.exec() != QDialog::Accepted || IsClosing())
        return false;
    const QStringList files = dlg.selectedFiles();
    if (files.isEmpty())
        return false;
    *chosenPath = QDir::toNativeSeparators(files.first()).toStdWString();
    return true;
}

// The list holds guarded pointers, which turn null when a dialog is destroyed. Those left by
// earlier dialogs are removed at each call, so the list does not grow with every prompt.
void CUpdateDlg::TrackServiceDialog(QDialog* dialog) {
    std::erase_if(m_serviceDialogs, [](const QPointer<QDialog>& d) { return d.isNull(); });
    m_serviceDialogs.emplace_back(dialog);
}

// Before the window is shown the path is only kept, and setVisible does the press; afterwards the
// press is queued at once. A second path replaces one not yet used.
void CUpdateDlg::ChooseImage(const QString& path) {
    m_strChosenImage = path;
    if (m_bInitDone && isVisible())
        PressUpdateForChosenImage();
}

void CUpdateDlg::PressUpdateForChosenImage() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Tested when the queued call runs, not when it was posted, since the button or the
            // window may have changed in between. If the button is disabled, the path stays for
            // the next ShowOpenFileDialog.
            if (!m_strChosenImage.isEmpty() && m_pBtnUpdate != nullptr &&
                m_pBtnUpdate->isEnabled() && !IsClosing())
                CUpdateWindow::OnBtnUpdate();
        },
        Qt::QueuedConnection);
}

// One local file dropped on the window is chosen as the image.
static QString DroppedFile(const QMimeData* data) {
    // Two files at once give an empty string, as does a web address. A local folder passes, but
    // DoShowOpenFileDialog accepts only a file and then opens the dialog.
    if (data == nullptr || !data->hasUrls() || data->urls().size() != 1 ||
        !data->urls().first().isLocalFile())
        return QString();
    return data->urls().first().toLocalFile();
}

void CUpdateDlg::dragEnterEvent(QDragEnterEvent* event) {
    // Without this acceptance Qt would not deliver the drop, and dropEvent would never run.
    if (!DroppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void CUpdateDlg::dropEvent(QDropEvent* event) {
    const QString file = DroppedFile(event->mimeData());
    if (file.isEmpty())
        return;
    event->acceptProposedAction();
    ChooseImage(file);
}

bool CUpdateDlg::IsForeground() const {
    return isActiveWindow();
}

// --- Device events --------------------------------------------------------

void CUpdateDlg::OnHidArrival(const std::string& path) {
    // An event from another thread is queued to this same method, with its own copy of the path,
    // and the sender does not wait. Closing is tested only on the window's thread, when the event
    // is handled.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, path] { OnHidArrival(path); }, Qt::QueuedConnection);
        return;
    }
    if (!IsClosing())
        CUpdateWindow::OnHidArrival(path);
}

void CUpdateDlg::OnHidRemoval(const std::string& path) {
    // Posted the same way as an arrival, so a removal sent after an arrival from one thread is
    // also handled after it.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, path] { OnHidRemoval(path); }, Qt::QueuedConnection);
        return;
    }
    if (!IsClosing())
        CUpdateWindow::OnHidRemoval(path);
}

// --- Commands, keys and the mouse -----------------------------------------

void CUpdateDlg::OnBtnMinimize() {
    OnSysCommand(SC_MINIMIZE);
}

void CUpdateDlg::OnBtnClose() {
    close(); // asks first during a write, as every close does
}

void CUpdateDlg::OnSysCommand(uint32_t command) {
    TRACE("message=0x%04X\n", WM_SYSCOMMAND);
    if (command == SC_MINIMIZE)
        showMinimized();
    // A move is carried on by the mouse handlers.
}

long CUpdateDlg::OnUserMessage(uintptr_t wParam, intptr_t lParam) {
    TRACE("wParam=%x lParam=%x\n", static_cast<unsigned>(wParam), static_cast<unsigned>(lParam));
    if (wParam == 0)
        TRACE("m_MsgText=%s\n", m_MsgText.toLocal8Bit().constData());
    return 0;
}

bool CUpdateDlg::eventFilter(QObject* watched, QEvent* event) {
    // The filter sits on the application and sees every object's events. The window() test limits
    // it to this window's controls: prompts and the file dialog are windows of their own and keep
    // Enter, Escape and Tab.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this &&
        IsDroppedKey(static_cast<QKeyEvent*>(event)->key()))
        return true;
    return QDialog::eventFilter(watched, event);
}

void CUpdateDlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QDialog::mousePressEvent(event);
        return;
    }
    TRACE("[updateDlg]OnLButtonDown\n");
    // Only traced: 0xF011 is not SC_MINIMIZE, so OnSysCommand does nothing more with it.
    OnSysCommand(SC_MOVE + 1);
    QWindow* window = windowHandle();
    // Where the system takes over the move, no dragging state is kept here; the mouse handlers
    // below move the window only when it declines.
    if (window != nullptr && window->startSystemMove())
        return;
    m_bDragging = true;
    // With the pointer at (500, 300) and the window at (400, 250) the offset is (100, 50); a move
    // of the pointer to (520, 310) then puts the window at (420, 260).
    m_ptDragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void CUpdateDlg::mouseMoveEvent(QMouseEvent* event) {
    // The button's state is tested too, so a release that never reached the window does not leave
    // it following the pointer.
    if (m_bDragging && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - m_ptDragOffset);
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void CUpdateDlg::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        m_bDragging = false;
    QDialog::mouseReleaseEvent(event);
}

// --- Closing --------------------------------------------------------------

// A session overtaken by the next one reports its end after the next one's
// start: the inhibitor goes only with the last end.
void CUpdateDlg::OnSessionStarted() {
    m_inhibitor.Take("update", "A receiver firmware update is being written");
}

void CUpdateDlg::OnSessionEnded(const SessionResult& result) {
    m_inhibitor.Release();
    TRACE("session ended: %s\n", result.outcome == SessionOutcome::Succeeded
                                     ? "succeeded"
                                     : SessionFailureText(result.failure));
}

void CUpdateDlg::done(int r) {
    // done() sends no close event (Qt 6.3 on): a stop signal while a prompt of
    // the first scan is open is deferred here, as a close there would be.
    const bool deferred = m_closing.DeferUntilShown(isVisible(), m_bInitDone);
    // Runs even when the end is deferred: it rejects the prompt that holds up OnInitDialog, so
    // that setVisible can go on and take up the close.
    BeginClosing();
    if (deferred)
        return;
    QDialog::done(r);
}

// May run several times for one close, from closeEvent, done and FinishClosing. Begin() precedes
// the rejections, because the code that waited on those dialogs tests IsClosing() when it resumes.
// A slot that reject() calls must not add to m_serviceDialogs, which is being walked here.
void CUpdateDlg::BeginClosing() {
    m_closing.Begin();
    for (const QPointer<QDialog>& dialog : m_serviceDialogs) {
        if (dialog)
            dialog->reject();
    }
}

// Called by DoModal and again by the destructor, which also covers a window that never ran
// modally; m_bDestroyed limits the trace to the first time. It belongs on the window's thread, as
// m_guiCalls.Close() does.
void CUpdateDlg::FinishClosing() {
    BeginClosing();
    m_closing.Finish(
        [this](const std::function<bool()>& keepWaiting) {
            // A nested loop instead of a blocking wait: a worker may itself be waiting in
            // OnWindowThread for a call queued to this thread, and it could not finish if events
            // stood still. The condition is tested every 10 ms.
            QEventLoop loop;
            QTimer poll;
            connect(&poll, &QTimer::timeout, &loop, [&] {
                if (!keepWaiting())
                    loop.quit();
            });
            poll.start(10);
            loop.exec();
        },
        [this] { m_guiCalls.Close(); });
    if (!m_bDestroyed) {
        m_bDestroyed = true;
        TRACE("CUpdateDlg OnDestroy\n");
    }
}
