/*
 * Each job makes a round trip: a task on m_worker does the slow device access, then posts a
 * closure to m_inbox, which changes m_state and redraws once the window's thread calls RunPosted.
 * That is why neither m_state nor m_bScanPending needs a lock.
 */
#include "core/TarnwickDialogWork.h"

#include <vector>

namespace tarnwick {

// An empty writer falls back to the member m_drives, already filled by then, so m_drives must stay
// declared before m_writer.
CTarnwickDialogWork::CTarnwickDialogWork(CTarnwickDialogState& state, DriveAccess drives,
                                         SecondsClock clock, DriveWriter writer, Window window)
    : m_state(state), m_drives(std::move(drives)), m_clock(std::move(clock)),
      m_writer(writer ? std::move(writer) : m_drives.writer(false)), m_draw(std::move(window.draw)),
      m_inbox(std::move(window.wake)) {}

void CTarnwickDialogWork::Scan() {
    if (m_bScanPending) {
        return;
    }
    m_bScanPending = true;
    m_worker.Post([this] {
        std::vector<GamepadDrive> drives = m_drives.list();
        m_inbox.Post([this, drives = std::move(drives)] {
            m_bScanPending = false;
            m_state.OnDrivesScanned(drives); // drive order: the last one stays on show
            m_draw(std::nullopt);
        });
    });
}

void CTarnwickDialogWork::Copy(const std::string& strSource, std::function<void(int)> finished) {
    // A refused copy ends here: finished is not called for it.
    if (!m_state.OnCopyStarted()) {
        return;
    }
    m_draw(std::nullopt);
    m_worker.Post([this, strSource, finished = std::move(finished)] {
        CStatePostingCopyObserver observer([this](DialogStateTask task) {
            m_inbox.Post([this, task = std::move(task)] { m_draw(task(m_state)); });
        });
        // Lists the drives afresh, so the copy goes to those present now, not to those of the last
        // scan.
        const int nResult =
            CopyFirmwareToDrives(strSource, m_drives.list(), observer, m_clock, m_writer);
        m_inbox.Post([this, nResult, finished] {
            m_state.OnCopyFinished();
            m_draw(std::nullopt);
            if (finished) {
                finished(nResult);
            }
        });
    });
}

} // namespace tarnwick
