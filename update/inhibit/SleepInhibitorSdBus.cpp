/*
 * Holds a logind inhibitor through a descriptor received over the system bus. Take counts, then
 * asks logind only if no descriptor is held; Release counts down and closes it at zero. The bus
 * connection lasts for one request, and the duplicated descriptor keeps the block alive after it.
 */
#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstring>

#include "common/Trace.h"
#include "inhibit/SleepInhibitor.h"

SleepInhibitor::~SleepInhibitor() {
    std::lock_guard<std::mutex> hold(m_lock);
    CloseLocked();
}

bool SleepInhibitor::Take(const std::string& who, const std::string& why) {
    std::lock_guard<std::mutex> hold(m_lock);
    // Counted even if the request below fails, so that the caller's Release still has its match.
    // The next Take then asks logind again.
    ++m_holds;
    if (m_fd >= 0)
        return true;
    sd_bus* bus = nullptr;
    int r = sd_bus_open_system(&bus);
    if (r < 0) {
        TRACE("no system bus (%s): going on without a sleep inhibitor\n", std::strerror(-r));
        return false;
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    r = sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                           "org.freedesktop.login1.Manager", "Inhibit", &error, &reply, "ssss",
                           "sleep:shutdown", who.c_str(), why.c_str(), "block");
    if (r >= 0) {
        int fd = -1;
        r = sd_bus_message_read(reply, "h", &fd);
        // The descriptor belongs to the message: keep a copy of our own.
        if (r >= 0)
            m_fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    } else {
        TRACE("no logind inhibitor (%s): going on without it\n",
              error.message ? error.message : std::strerror(-r));
    }
    // Freed only after the copy is made, since the message closes its own descriptor.
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return m_fd >= 0;
}

void SleepInhibitor::Release() {
    std::lock_guard<std::mutex> hold(m_lock);
    // After two Takes, the first Release goes from 2 to 1 and returns; the second reaches 0 and
    // closes.
    if (m_holds > 0 && --m_holds > 0)
        return;
    CloseLocked();
}

void SleepInhibitor::CloseLocked() {
    m_holds = 0;
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
}

bool SleepInhibitor::Held() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_fd >= 0;
}
