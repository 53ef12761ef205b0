// A small stand-in for the tool's side, driving a VirtualReceiver report by
// report from an image: request, header, a chunk per data request, the erase
// polled one answer at a time (each answer read that is not "done" sends the
// erase again), boot writes, the end. Written from hand reports only.
#pragma once

#include <algorithm>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "HandReports.h"
#include "sim/VirtualReceiver.h"

namespace hand {

enum class Outcome { Success, Failure, Silent, Gone };

struct HandTool {
    HandTool(sim::VirtualReceiver& receiver, Bytes file) : rx(receiver), image(std::move(file)) {}

    sim::VirtualReceiver& rx;
    Bytes image;
    std::deque<sim::Report> inbox;
    std::vector<Bytes> sent;
    int maxRecvFail = 3;
    int maxErasePolls = 10;

    void Send(const Bytes& r) {
        sent.push_back(r);
        for (const sim::Report& a : rx.OnOutputReport(r.data(), r.size()))
            inbox.push_back(a);
    }

    static uint32_t Word(const uint8_t* p) {
        return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    }

    // The next answer, or false after maxRecvFail silent reads (each one a RECV_FAIL).
    bool Next(sim::Report& out) {
        for (int fails = 0; inbox.empty(); ++fails) {
            if (fails == maxRecvFail || rx.Unplugged())
                return false;
            Send(RecvFail());
        }
        out = inbox.front();
        inbox.pop_front();
        return true;
    }

    Outcome Run() {
        std::size_t pos = 28, sectionEnd = 28 + Word(&image[8]);
        const std::size_t total = image.size(); // only for well-formed test images
        bool at = false, ended = false;
        uint32_t atAddress = 0, atLength = 0;
        Send(UpdateRequest());
        sim::Report r;
        while (Next(r)) {
            if (r[2] != 0x00)
                continue;
            if (IsVerifyOk(r)) {
                Send(Header(image.data()));
                continue;
            }
            if (IsFlashReply32(r) || (IsDataRequest(r) && ended)) {
                Send(End());
                return Outcome::Success;
            }
            if (IsFail(r, 0x15) || IsFail(r, 0x18))
                return Outcome::Failure;
            if (!IsDataRequest(r))
                continue;
            const std::size_t n = std::min<std::size_t>(32, total - pos);
            if (at) {
                Send(BootWrite(atLength, atAddress, &image[pos], n));
                atAddress += 32;
            } else {
                Send(Chunk(&image[pos], n));
            }
            pos += n;
            if (rx.Unplugged())
                return Outcome::Gone;
            if (pos >= total) {
                ended = true;
            } else if (!at && pos >= sectionEnd) {
                at = true;
                atAddress = Word(&image[pos + 4]);
                atLength = Word(&image[pos + 8]);
                pos += 28;
                if (!EraseAt(atAddress, (atLength + 0x7FFF) & ~0x7FFFu))
                    return Outcome::Failure;
            }
        }
        return rx.Unplugged() ? Outcome::Gone : Outcome::Silent;
    }

    // Like the tool: read one answer (none when the read times out), then
    // send the erase again unless it was "done"; a busy answer restarts the count.
    bool EraseAt(uint32_t address, uint32_t rounded) {
        Send(Erase(rounded, address));
        for (int count = 0; count < maxErasePolls; ++count) {
            if (!inbox.empty()) {
                const sim::Report a = inbox.front();
                inbox.pop_front();
                if (IsBootAnswer(a, 0x0000))
                    return true;
                if (IsBootAnswer(a, 0x0010))
                    count = -1;
            } else if (rx.Unplugged()) {
                return false;
            }
            Send(Erase(rounded, address));
        }
        return false;
    }
};

} // namespace hand
