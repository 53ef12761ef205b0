#include "qt/TarnwickDlg.h"

#include "core/TarnwickTexts.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

QString g_strFirmwarePath;
std::string g_szFirmwarePathA;

namespace {

// Dialog template 102, in dialog units.
constexpr int DLG_WIDTH_DU = 602;
constexpr int DLG_HEIGHT_DU = 154;
// The template's 9-point font at 96 dpi has base units of 6 x 12 pixels: a dialog unit is a
// quarter of the first horizontally and an eighth of the second vertically (1.5 px each way).
constexpr int BASE_UNIT_X = 6;
constexpr int BASE_UNIT_Y = 12;
constexpr int FONT_PIXELS = 12; // 9 points at 96 dpi
constexpr int SCAN_PERIOD_MS = 1000;

QString FromSystemBytes(const std::string& str) {
    return QFile::decodeName(QByteArray::fromStdString(str));
}

// A result text ends its first line with "\r\n"; on screen that is one line break.
QString ResultForScreen(const std::string& strResult) {
    return FromSystemBytes(strResult).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

QLabel* MakeLabel(QWidget* pParent, const char* pszText, Qt::Alignment alignment) {
    auto* pLabel = new QLabel(QString::fromUtf8(pszText), pParent);
    pLabel->setAlignment(alignment);
    return pLabel;
}

} // namespace

CTarnwickDlg::CTarnwickDlg(tarnwick::DriveAccess drives, tarnwick::SecondsClock clock,
                           tarnwick::DriveWriter writer, QWidget* pParent)
    : QDialog(pParent),
      m_teller([this](const std::string& strText) { ShowMessageBox(FromSystemBytes(strText)); }),
      m_work(m_state, std::move(drives), std::move(clock), std::move(writer),
             {.wake =
                  [this] {
                      // The event only wakes the GUI thread; the task travels on its own.
                      QMetaObject::invokeMethod(this, "RunPostedTasks", Qt::QueuedConnection);
                  },
              .draw = [this](const std::optional<std::string>& message) { Draw(message); }}) {
    OnInitDialog();
}

CTarnwickDlg::~CTarnwickDlg() {
    // A copy in progress is allowed to finish: stopping it halfway would leave a cut image on
    // the gamepad.
    m_pTimer->stop();
    m_work.Stop();
}

void CTarnwickDlg::OnInitDialog() {
    setWindowTitle(QString::fromUtf8(tarnwick::kCaption));
    setWindowIcon(QIcon::fromTheme(QStringLiteral("drive-removable-media")));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // In pixels, like the layout: a screen set to more dots per inch must not grow the text out
    // of its fields.
    QFont font;
    font.setFamilies({QStringLiteral("SimSun"), QString::fromUtf8("宋体")});
    font.setPixelSize(FONT_PIXELS);
    // SimSun's cell is one base unit high and its longest label fits its column. A stand-in
    // font (SimSun is rare off Windows) is often taller and wider at the same size: step it
    // down until a line fits the 8-unit fields and the longest label its column.
    const int labelColumnPx = MapDialogRect(0, 0, 84 - 15 - 2, 8).width();
    while (font.pixelSize() > 8) {
        const QFontMetrics metrics(font);
        if (metrics.height() <= BASE_UNIT_Y &&
            metrics.horizontalAdvance(QStringLiteral("Gamepad Version:")) <= labelColumnPx)
            break;
        font.setPixelSize(font.pixelSize() - 1);
    }
    setFont(font);

    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignTop;
    const Qt::Alignment centred = Qt::AlignHCenter | Qt::AlignTop;
    struct Placed {
        QWidget* pWidget;
        int x, y, cx, cy;
    };

    m_editFilePath = new QLineEdit(this);
    // Enter presses the push button that has the focus; elsewhere it presses Update, the
    // default.
    m_btnOpen = new QPushButton(QStringLiteral("Open"), this);
    m_btnOpen->setAutoDefault(true);
    m_btnUpdate = new QPushButton(QStringLiteral("Update"), this);
    m_btnUpdate->setAutoDefault(true);
    m_btnUpdate->setDefault(true);
    m_btnUpdate->setEnabled(false);
    m_stcCheckSum = MakeLabel(this, "静态", left);
    m_stcVersion = MakeLabel(this, "V0_00", left);
    m_stcDriveRoot = MakeLabel(this, "STATIC", left);
    m_stcGamepadVersion = MakeLabel(this, "STATIC", left);
    m_stcResult = MakeLabel(this, "静态", centred);
    m_stcResult->setWordWrap(true);

    constexpr int kLabelWidthDu = 84 - 15 - 2;  // to the value column
    constexpr int kValueWidthDu = 158 - 84 - 4; // to the result field
    const Placed controls[] = {
        {MakeLabel(this, "File:", centred), 15, 19, 21, 14},
        {m_editFilePath, 84, 19, 433, 14},
        {m_btnOpen, 535, 19, 50, 14},
        // Labels and values reach into the free space to their right (up to the next column,
        // and the values up to the result field): where SimSun is missing, the font that
        // stands in is wider and would cut "CheckSum:" or a CRC in the template's widths.
        {MakeLabel(this, "CheckSum:", left), 15, 41, kLabelWidthDu, 8},
        {m_stcCheckSum, 84, 41, kValueWidthDu, 8},
        {MakeLabel(this, "Version:", left), 15, 59, kLabelWidthDu, 8},
        {m_stcVersion, 84, 59, kValueWidthDu, 8},
        {MakeLabel(this, "Drive:", left), 15, 79, kLabelWidthDu, 8},
        {m_stcDriveRoot, 84, 79, kValueWidthDu, 8},
        {MakeLabel(this, "Gamepad Version:", left), 15, 98, kLabelWidthDu, 8},
        {m_stcGamepadVersion, 84, 98, kValueWidthDu, 8},
        // Taller than the 27 units of old, to the top of Update: a result may take three lines.
        {m_stcResult, 158, 80, 295, 39},
        {m_btnUpdate, 283, 121, 50, 16},
    };
    for (const Placed& control : controls) {
        control.pWidget->setGeometry(MapDialogRect(control.x, control.y, control.cx, control.cy));
    }
    setFixedSize(MapDialogRect(0, 0, DLG_WIDTH_DU, DLG_HEIGHT_DU).size());

    connect(m_btnOpen, &QPushButton::clicked, this, &CTarnwickDlg::OnBnClickedOpen);
    connect(m_btnUpdate, &QPushButton::clicked, this, &CTarnwickDlg::OnBnClickedUpdate);
    connect(m_editFilePath, &QLineEdit::textChanged, this, &CTarnwickDlg::OnEnChangeFilePath);

    m_pTimer = new QTimer(this);
    connect(m_pTimer, &QTimer::timeout, this, &CTarnwickDlg::OnTimer);
    m_pTimer->start(SCAN_PERIOD_MS);

    for (QLabel* pLabel :
         {m_stcVersion, m_stcDriveRoot, m_stcGamepadVersion, m_stcCheckSum, m_stcResult}) {
        pLabel->clear();
    }
}

// Dialog units to pixels through the template font's base units, the way dialog templates are
// laid out. The base units are fixed rather than measured from whatever font stands in for the
// template's, so the window keeps its size (903 x 231) and fits a 1024 x 768 screen.
QRect CTarnwickDlg::MapDialogRect(int x, int y, int cx, int cy) {
    auto scale = [](int n, int nBase, int nDivisor) {
        return (n * nBase + nDivisor / 2) / nDivisor;
    };
    return QRect(scale(x, BASE_UNIT_X, 4), scale(y, BASE_UNIT_Y, 8), scale(cx, BASE_UNIT_X, 4),
                 scale(cy, BASE_UNIT_Y, 8));
}

void CTarnwickDlg::showEvent(QShowEvent* pEvent) {
    QDialog::showEvent(pEvent);
    if (!m_bCentred) {
        m_bCentred = true;
        CenterOnDesktop();
    }
}

void CTarnwickDlg::done(int nResult) {
    if (!m_state.MayClose()) {
        Draw(); // the notice says why the window stays; the copy's own result follows it
        return;
    }
    QDialog::done(nResult);
}

void CTarnwickDlg::CenterOnDesktop() {
    const QScreen* pScreen = screen();
    if (pScreen == nullptr) {
        return;
    }
    const QRect desktop = pScreen->geometry();
    const QRect window = frameGeometry();
    move(desktop.x() + desktop.width() / 2 - window.width() / 2,
         desktop.y() + desktop.height() / 2 - window.height() / 2);
}

QWidget* CTarnwickDlg::GetDlgItem(int nId) const {
    switch (nId) {
    case IDC_FILE_PATH:
        return m_editFilePath;
    case IDC_BTN_OPEN:
        return m_btnOpen;
    case IDC_BTN_UPDATE:
        return m_btnUpdate;
    case IDC_FIRMWARE_VERSION:
        return m_stcVersion;
    case IDC_DRIVE_ROOT:
        return m_stcDriveRoot;
    case IDC_GAMEPAD_VERSION:
        return m_stcGamepadVersion;
    case IDC_CHECKSUM:
        return m_stcCheckSum;
    case IDC_RESULT:
        return m_stcResult;
    default:
        return nullptr;
    }
}

void CTarnwickDlg::ShowMessageBox(const QString& strText) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(tarnwick::kCaption), strText,
                    QMessageBox::Ok, this);
    box.exec();
}

QString CTarnwickDlg::AskFirmwareFileName() {
    return QFileDialog::getOpenFileName(this, QString(), QDir::currentPath(),
                                        QStringLiteral("File Type(*.dat)"));
}

void CTarnwickDlg::Draw(const std::optional<std::string>& message) {
    const tarnwick::DialogFields& fields = m_state.Fields();
    m_stcVersion->setText(QString::fromStdString(fields.strVersion));
    m_stcCheckSum->setText(QString::fromStdString(fields.strCheckSum));
    m_stcGamepadVersion->setText(FromSystemBytes(fields.strGamepadVersion));
    // The field was sized for a drive letter. A mount point is longer: cut in the middle, so
    // its end, the volume's own folder, stays in view; the whole path is the tip.
    const QString strRoot = FromSystemBytes(fields.strDriveRoot);
    m_stcDriveRoot->setText(m_stcDriveRoot->fontMetrics().elidedText(strRoot, Qt::ElideMiddle,
                                                                     m_stcDriveRoot->width()));
    m_stcDriveRoot->setToolTip(strRoot);
    m_stcResult->setText(ResultForScreen(fields.strResult));
    m_btnUpdate->setEnabled(fields.bUpdateEnabled);
    // While a copy runs, the path it copies stays in the box: the box takes no typing and Open
    // no clicks.
    m_editFilePath->setReadOnly(!fields.bPathEditable);
    m_btnOpen->setEnabled(fields.bPathEditable);
    if (message) {
        m_teller.Tell(*message);
    }
}

int CTarnwickDlg::CheckFirmwareFile() {
    const tarnwick::FirmwareCheckResult result = tarnwick::CheckFirmwareFile(
        !m_strChosenPath.empty() && g_strFirmwarePath == FromSystemBytes(m_strChosenPath)
            ? m_strChosenPath
            : QFile::encodeName(g_strFirmwarePath).toStdString());
    Draw(m_state.OnFileChecked(result));
    return result.nResult;
}

int CTarnwickDlg::OnCheckFileRequest(qintptr wParam, qintptr /*lParam*/) {
    if (wParam == 1) {
        CheckFirmwareFile();
    }
    return 0;
}

void CTarnwickDlg::OnBnClickedOpen() {
    const QString strChosen = AskFirmwareFileName();
    if (!strChosen.isEmpty()) {
        OpenFirmwareFile(strChosen);
    }
}

void CTarnwickDlg::OpenFirmwareFile(const std::string& strSystemPath) {
    if (!m_state.MayChangePath()) {
        return;
    }
    m_strChosenPath = strSystemPath;
    OpenFirmwareFile(FromSystemBytes(strSystemPath));
}

void CTarnwickDlg::OpenFirmwareFile(const QString& strChosen) {
    if (!m_state.MayChangePath()) {
        return; // the path being copied stays in the box
    }
    if (FromSystemBytes(m_strChosenPath) != strChosen) {
        m_strChosenPath.clear();
    }
    g_strFirmwarePath = strChosen;
    if (m_editFilePath->text() == strChosen) {
        OnEnChangeFilePath(); // the same text again: the box reports no change, yet it is a choice
    } else {
        m_editFilePath->setText(strChosen);
    }
}

void CTarnwickDlg::OnEnChangeFilePath() {
    g_strFirmwarePath = m_editFilePath->text();
    // Typing turns the box into another path; until then it stands for the one opened.
    if (!m_strChosenPath.empty() && g_strFirmwarePath == FromSystemBytes(m_strChosenPath)) {
        g_szFirmwarePathA = m_strChosenPath;
    } else {
        m_strChosenPath.clear();
        g_szFirmwarePathA = QFile::encodeName(g_strFirmwarePath).toStdString();
    }
    if (g_szFirmwarePathA.empty()) {
        m_state.OnPathCleared();
        Draw();
        return;
    }
    Draw(m_state.OnPathChecked(tarnwick::CheckFirmwareFile(g_szFirmwarePathA)));
}

int CTarnwickDlg::ShowGamepadDrives(const std::vector<tarnwick::GamepadDrive>& drives) {
    // Drives come in order of their mount points; the last one stays on show.
    const int nResult = m_state.OnDrivesScanned(drives);
    Draw();
    return nResult;
}

int CTarnwickDlg::ScanGamepadDrives() {
    return ShowGamepadDrives(m_work.ListDrives());
}

void CTarnwickDlg::OnTimer() {
    m_work.Scan();
}

void CTarnwickDlg::OnBnClickedUpdate() {
    CopyFirmwareToDrives();
}

void CTarnwickDlg::CopyFirmwareToDrives() {
    m_work.Copy(g_szFirmwarePathA, [this](int nResult) { emit CopyFinished(nResult); });
}
