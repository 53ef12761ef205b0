// Helpers for the main window's tests: a window on the virtual receiver, and
// a user who answers every prompt and file dialog that opens.
#pragma once

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QtTest>
#include <deque>
#include <memory>

#include "app/UpdateDlg.h"
#include "controls/ButtonEx.h"
#include "controls/PromptDlg.h"
#include "engine/Session.h"
#include "res/resource.h"
#include "sim/VirtualHidPlatform.h"

// The receiver of these tests stays in update mode after an update, so that
// what the window shows afterwards is the session's own doing.
inline sim::ReceiverKnobs StayingKnobs() {
    sim::ReceiverKnobs knobs;
    knobs.stayInUpdateMode = true;
    return knobs;
}

inline QImage Rgb(const QImage& image) {
    return image.convertToFormat(QImage::Format_RGB32);
}

inline QImage Shown(QWidget* widget) {
    return Rgb(widget->grab().toImage());
}

inline void Click(QWidget* widget) {
    const QPoint inside(widget->width() / 2, widget->height() / 2);
    QTest::mouseMove(widget, inside);
    QTest::mouseClick(widget, Qt::LeftButton, {}, inside);
}

// The window shown on the platform, its first scan and version query done.
inline std::unique_ptr<CUpdateDlg> ShowWindow(std::shared_ptr<HidPlatform> platform) {
    auto dlg = std::make_unique<CUpdateDlg>(std::move(platform));
    dlg->show();
    if (!QTest::qWaitForWindowExposed(dlg.get()))
        return nullptr;
    if (!QTest::qWaitFor([&] { return dlg->WorkersFinished(); }, 5000))
        return nullptr;
    return dlg;
}

inline QString PromptText(CPromptDlg* prompt) {
    return static_cast<QLabel*>(prompt->GetDlgItem(IDC_PROMPT_TEXT))->text();
}

// Types the path into an open file dialog's name field and presses Open.
// (selectFile does not reach the field while it has the focus.)
inline void ChooseInFileDialog(QFileDialog* files, const QString& path) {
    auto* name = files->findChild<QLineEdit*>("fileNameEdit");
    QVERIFY(name != nullptr);
    name->setText(path);
    static_cast<QDialog*>(files)->accept();
}

// Plays the user: answers each prompt (in order from the script, else OK)
// and each file dialog (with the file, or cancels), by clicking as a user
// would. Records the prompts' texts.
class ModalUser : public QObject {
public:
    ModalUser() {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, &ModalUser::Act);
        m_timer.start();
    }
    void Answer(int answer) { m_answers.push_back(answer); }
    void ChooseFile(const QString& path) { m_file = path; }

    QStringList prompts;
    int fileDialogs = 0;

private:
    void Act() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible())
            return;
        if (modal == m_last) {
            if (auto* files = qobject_cast<QFileDialog*>(modal); files && !m_file.isEmpty())
                ChooseInFileDialog(files, m_file); // not taken the first time
            return;
        }
        m_last = modal;
        if (auto* prompt = qobject_cast<CPromptDlg*>(modal)) {
            prompts << PromptText(prompt);
            int answer = CPromptDlg::IDOK;
            if (!m_answers.empty()) {
                answer = m_answers.front();
                m_answers.pop_front();
            }
            Click(prompt->GetDlgItem(answer == CPromptDlg::IDOK ? IDC_BTN_OK : IDC_BTN_CANCEL));
        } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            ++fileDialogs;
            if (m_file.isEmpty()) {
                files->reject();
            } else {
                ChooseInFileDialog(files, m_file);
            }
        }
    }

    QTimer m_timer;
    QPointer<QWidget> m_last;
    std::deque<int> m_answers;
    QString m_file;
};
