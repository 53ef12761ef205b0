// SIGINT and SIGTERM end the program the way closing its window does: the
// workers stop, the demo's files are removed. Elsewhere than POSIX systems
// the watcher does nothing.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

class StopSignalWatcher : public QObject {
    Q_OBJECT

public:
    // onStop runs on the thread that made the watcher, once per signal.
    explicit StopSignalWatcher(std::function<void()> onStop, QObject* parent = nullptr);
    ~StopSignalWatcher() override;

    // The exit status the signal asks for (130, 143); 0 when none came.
    int ExitStatus() const { return m_status; }

private:
    std::function<void()> m_onStop;
    QSocketNotifier* m_notifier = nullptr;
    int m_status = 0;
};
