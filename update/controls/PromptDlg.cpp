/*
 * Runs a modal message box that is built late: the setters only store position, text and button
 * type, and the first showing makes the buttons and the label from them. A setter called after
 * that changes nothing on screen. Buttons, Enter, Escape and closing all end in done with IDOK or
 * IDCANCEL, which exec hands back to the caller. A left press on the surface moves the window, by
 * the window system if it agrees, else by the mouse handlers through a stored offset.
 */
#include "controls/PromptDlg.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include "common/Trace.h"
#include "controls/ButtonEx.h"
#include "controls/FitText.h"
#include "res/Language.h"
#include "res/SkinResources.h"
#include "res/resource.h"

namespace {
constexpr int kPromptWidth = 300;
constexpr int kPromptHeight = 127;
// The text ends at x 285 and y 80, so it keeps 15 pixels on either side and 10 above the buttons
// at y 90.
const QRect kTextRect(15, 26, 270, 54);
const QRect kOkAloneRect(214, 90, 70, 22);
// The pair spans x 60 to 240, which leaves 60 pixels on both sides of the 300.
const QRect kOkRect(60, 90, 70, 22);
const QRect kCancelRect(170, 90, 70, 22);
// The dialog font: 8 points at 96 dots per inch.
constexpr int kTextPixels = 11;
// A text longer than the box is set smaller, but not below this.
constexpr int kTextFloorPixels = 9;
} // namespace

CPromptDlg::CPromptDlg(QWidget* pParent)
    : QDialog(pParent, Qt::Dialog | Qt::FramelessWindowHint),
      m_back(LoadSkinBitmap(IDB_PROMPT_BACK)) {
    setModal(true);
}

// Deleting a child takes it off its parent's list, so the base destructor does not delete it
// again. In OK-alone mode m_pBtnCancel is null, which delete accepts. The label is left to the
// dialog as its parent.
CPromptDlg::~CPromptDlg() {
    delete m_pBtnCancel;
    delete m_pBtnOK;
    TRACE("CPromptDlg release\n");
}

void CPromptDlg::SetPosition(int x, int y) {
    m_ptPosition = QPoint(x, y);
}

void CPromptDlg::SetText(const QString& text) {
    m_strText = text;
}

void CPromptDlg::SetButtonType(uint32_t buttonType) {
    m_nButtonType = buttonType;
}

// Both exec and show come through here, so the controls exist before the window appears. The flag
// outlasts hiding: a second DoModal shows the same controls again.
void CPromptDlg::setVisible(bool visible) {
    if (visible && !m_bInitDone) {
        OnInitDialog();
    }
    QDialog::setVisible(visible);
}

void CPromptDlg::accept() {
    done(IDOK);
}

// QDialog's own reject would end with 0, which is neither IDOK (1) nor IDCANCEL (2).
void CPromptDlg::reject() {
    done(IDCANCEL);
}

// IDC_BTN_CANCEL stays null after showing too when the prompt has OK alone.
QWidget* CPromptDlg::GetDlgItem(int nID) const {
    switch (nID) {
    case IDC_BTN_OK:
        return m_pBtnOK;
    case IDC_BTN_CANCEL:
        return m_pBtnCancel;
    case IDC_PROMPT_TEXT:
        return m_pText;
    default:
        return nullptr;
    }
}

CButtonEx* CPromptDlg::MakeButton(const QRect& rect, int normal, int hover, int nID) {
    auto* button = new CButtonEx;
    button->SetBitmaps(GetLangResId(normal), GetLangResId(hover), GetLangResId(normal));
    button->Create(rect, this, nID);
    // The picture carries the word; screen readers need it as text.
    button->setAccessibleName(nID == IDC_BTN_CANCEL ? "Cancel" : "OK");
    return button;
}

void CPromptDlg::OnInitDialog() {
    m_bInitDone = true;
    setGeometry(m_ptPosition.x(), m_ptPosition.y(), kPromptWidth, kPromptHeight);
    // The controls sit at fixed coordinates with no layout, so the size must not change.
    setFixedSize(kPromptWidth, kPromptHeight);

    if (m_nButtonType == PROMPT_OK_CANCEL) {
        m_pBtnOK = MakeButton(kOkRect, SKIN_OK_NORMAL, SKIN_OK_HOVER, IDC_BTN_OK);
        m_pBtnCancel =
            MakeButton(kCancelRect, SKIN_CANCEL_NORMAL, SKIN_CANCEL_HOVER, IDC_BTN_CANCEL);
        connect(m_pBtnCancel, &CButtonEx::clicked, this, &CPromptDlg::OnButtonCancel);
    } else {
        m_pBtnOK = MakeButton(kOkAloneRect, SKIN_OK_NORMAL, SKIN_OK_HOVER, IDC_BTN_OK);
    }
    connect(m_pBtnOK, &CButtonEx::clicked, this, &CPromptDlg::OnButtonOK);

    // White on the panel colour of the picture, so the text shows no box.
    m_pText = new QLabel(this);
    m_pText->setGeometry(kTextRect);
    // Markup in a message is shown as written, and FitText measures the same plain characters.
    m_pText->setTextFormat(Qt::PlainText);
    m_pText->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_pText->setWordWrap(true);
    QFont font = m_pText->font();
    font.setFamilies(LangFont(font.family()).families());
    // FitText shrinks by pixel size. A font set in points reports -1 there, which is below the
    // floor, and would never be made smaller.
    font.setPixelSize(kTextPixels);
    // Each form of the text is tried at 11, 10 and 9 pixels before the next, more compact one.
    const FittedText fitted =
        FitText(font, m_strText, kTextRect.size(), int(m_pText->alignment()), kTextFloorPixels);
    m_pText->setFont(fitted.font);
    QPalette palette = m_pText->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Window, QColor(SKIN_COLOR_PANEL_RGB));
    m_pText->setPalette(palette);
    // Without this the label would not paint its Window colour.
    m_pText->setAutoFillBackground(true);
    m_pText->setText(fitted.text);

    // The first button takes the focus, as the first tab stop would.
    m_pBtnOK->setFocus(Qt::OtherFocusReason);
}

void CPromptDlg::OnButtonOK() {
    TRACE("OnButtonOK call\n");
    done(IDOK);
}

void CPromptDlg::OnButtonCancel() {
    TRACE("OnButtonCancel call\n");
    done(IDCANCEL);
}

void CPromptDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_back.At(devicePixelRatioF()));
}

void CPromptDlg::keyPressEvent(QKeyEvent* event) {
    // Enter ends the prompt with OK in either mode, whichever button has
    // the focus.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        // Key_Enter is the keypad's key and arrives with KeypadModifier, hence the two modifier
        // states let through above.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            accept();
            return;
        }
    }
    QDialog::keyPressEvent(event); // Escape: reject
}

void CPromptDlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QDialog::mousePressEvent(event);
        return;
    }
    TRACE("[updateDlg]OnLButtonDown\n");
    QWindow* window = windowHandle();
    if (window != nullptr && window->startSystemMove()) {
        return;
    }
    m_bDragging = true;
    // Where the corner was gripped: a press at (530, 340) on a window at (500, 300) stores (30,
    // 40), and a move to (600, 400) then puts the corner at (570, 360).
    m_ptDragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void CPromptDlg::mouseMoveEvent(QMouseEvent* event) {
    // The button state is checked as well, so a release that never arrived here does not leave the
    // window following the mouse.
    if (m_bDragging && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - m_ptDragOffset);
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void CPromptDlg::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_bDragging = false;
    }
    QDialog::mouseReleaseEvent(event);
}
